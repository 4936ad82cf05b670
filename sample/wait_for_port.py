#!/usr/bin/env python3
"""Waits until a server answers on a port of 127.0.0.1.

Usage: wait_for_port.py PORT [SECONDS]

Exits 0 as soon as a connection to the port succeeds, or 1 with a message naming
the port when nothing answers within SECONDS (10 by default), so that a script
that starts a server in the background stops there instead of failing later with
a less telling error.
"""
import socket
import sys
import time


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: wait_for_port.py PORT [SECONDS]")
    try:
        port = int(sys.argv[1])
        patience = float(sys.argv[2]) if len(sys.argv) == 3 else 10.0
    except ValueError:
        sys.exit("wait_for_port.py: the port must be a number and SECONDS a number of seconds")
    give_up = time.monotonic() + patience
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            if time.monotonic() >= give_up:
                sys.exit("nothing answers on 127.0.0.1:%d after %g s" % (port, patience))
            time.sleep(0.1)


if __name__ == "__main__":
    main()
