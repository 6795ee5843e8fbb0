"""A scripted TCP peer for the device tests, on 127.0.0.1 only.

usage: tcp_peer.py listen ACTION...      listen on a free port, print "port N", accept one peer
       tcp_peer.py connect PORT ACTION... connect to the port

Actions, in order, on the connection:
  send:HEX        send these bytes
  sendfile:PATH   send the bytes of a file
  sleep:SECONDS   wait
  recv:PATH       receive until the other side closes, into PATH; print "received N"
  reset           end the connection with a reset (RST) instead of an orderly close
  close           end the connection in order
  stall:SECONDS   hold the connection without reading or writing
  accept          (listen) accept the next peer
  stamp           print "stamp N", N the monotonic clock's nanoseconds (the host's steady clock
                  on Linux), just before the next action
Every wait is bounded: the whole peer ends itself after 60 seconds.
"""
import signal
import socket
import struct
import sys
import time

signal.alarm(60)


def say(text):
    print(text, flush=True)


def main(arguments):
    listener = None
    if arguments[0] == "listen":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A small receive buffer makes a stalled reader push back on the device at once.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        say("port %d" % listener.getsockname()[1])
        connection, _ = listener.accept()
        actions = arguments[1:]
    else:
        connection = socket.create_connection(("127.0.0.1", int(arguments[1])), timeout=30)
        actions = arguments[2:]
    connection.settimeout(30)
    say("connected")
    for action in actions:
        name, _, value = action.partition(":")
        if name == "send":
            connection.sendall(bytes.fromhex(value))
        elif name == "sendfile":
            with open(value, "rb") as data:
                connection.sendall(data.read())
        elif name == "sleep":
            time.sleep(float(value))
        elif name == "recv":
            received = bytearray()
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                received += chunk
            with open(value, "wb") as out:
                out.write(received)
            say("received %d" % len(received))
        elif name == "reset":
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
        elif name == "close":
            connection.close()
        elif name == "stall":
            time.sleep(float(value))
        elif name == "stamp":
            say("stamp %d" % time.monotonic_ns())
        elif name == "accept":
            connection, _ = listener.accept()
            connection.settimeout(30)
            say("connected")
        else:
            sys.exit("unknown action " + action)
    say("done")


main(sys.argv[1:])
