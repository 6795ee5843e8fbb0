"""A UDP peer for the device tests, on 127.0.0.1 (or ::1 when the first argument is -6).

usage: udp_peer.py send PORT HEX...      send one datagram of each HEX to the port, in order
       udp_peer.py sendfile PORT PATH    send the bytes of a file as one datagram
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
    family, host = socket.AF_INET, "127.0.0.1"
    if arguments[0] == "-6":
        family, host = socket.AF_INET6, "::1"
        arguments = arguments[1:]
    peer = socket.socket(family, socket.SOCK_DGRAM)
    peer.bind((host, 0))
    if arguments[0] == "send":
        for payload in arguments[2:]:
            peer.sendto(bytes.fromhex(payload), (host, int(arguments[1])))
            time.sleep(0.01)
        say("sent %d" % (len(arguments) - 2))
    elif arguments[0] == "sendfile":
        with open(arguments[2], "rb") as data:
            peer.sendto(data.read(), (host, int(arguments[1])))
        say("sent 1")
    elif arguments[0] == "receive":
        say("port %d" % peer.getsockname()[1])
        receive(peer, int(arguments[1]), arguments[2])
    elif arguments[0] == "ask":
        peer.sendto(bytes.fromhex(arguments[2]), (host, int(arguments[1])))
        say("sent 1")
        receive(peer, int(arguments[3]), arguments[4])
    else:
        sys.exit("unknown command " + arguments[0])


main(sys.argv[1:])
