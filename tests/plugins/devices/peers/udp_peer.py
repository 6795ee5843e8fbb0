"""A UDP peer for the device tests, on 127.0.0.1 only.

usage: udp_peer.py send PORT HEX...      send one datagram of each HEX to the port, in order
       udp_peer.py receive COUNT PATH    bind a free port, print "port N", receive COUNT
                                         datagrams and write each as a line of hex to PATH
       udp_peer.py ask PORT HEX COUNT PATH  send one datagram from a free port, then receive
                                         COUNT datagrams back on that port, as receive does
Every wait is bounded: the whole peer ends itself after 60 seconds.
"""
import signal
import socket
import sys
import time

signal.alarm(60)


def say(text):
    print(text, flush=True)


def receive(peer, count, path):
    peer.settimeout(30)
    with open(path, "w") as out:
        for _ in range(count):
            datagram, _ = peer.recvfrom(65536)
            out.write(datagram.hex() + "\n")
    say("received %d" % count)


def main(arguments):
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    if arguments[0] == "send":
        for payload in arguments[2:]:
            peer.sendto(bytes.fromhex(payload), ("127.0.0.1", int(arguments[1])))
            time.sleep(0.01)
        say("sent %d" % (len(arguments) - 2))
    elif arguments[0] == "receive":
        say("port %d" % peer.getsockname()[1])
        receive(peer, int(arguments[1]), arguments[2])
    elif arguments[0] == "ask":
        peer.sendto(bytes.fromhex(arguments[2]), ("127.0.0.1", int(arguments[1])))
        say("sent 1")
        receive(peer, int(arguments[3]), arguments[4])
    else:
        sys.exit("unknown command " + arguments[0])


main(sys.argv[1:])
