#!/usr/bin/python3
"""A web site that takes every request and never answers it.

  stalled_site.py PORT

Listens on 127.0.0.1:PORT, prints "listening" once it does and "request" for
each request it has read whole, and holds every connection open until the
client hangs up or it is killed.
"""
import selectors
import socket
import sys


def main(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen()
    watched = selectors.DefaultSelector()
    watched.register(server, selectors.EVENT_READ)
    received = {}
    print("listening", flush=True)
    while True:
        for key, _ in watched.select():
            if key.fileobj is server:
                client, _ = server.accept()
                watched.register(client, selectors.EVENT_READ)
                received[client] = b""
                continue
            client = key.fileobj
            data = client.recv(4096)
            if not data:
                watched.unregister(client)
                client.close()
                del received[client]
                print("hang-up", flush=True)
                continue
            before = received[client]
            received[client] = before + data
            if b"\r\n\r\n" in received[client] and b"\r\n\r\n" not in before:
                print("request", flush=True)


if __name__ == "__main__":
    main(int(sys.argv[1]))
