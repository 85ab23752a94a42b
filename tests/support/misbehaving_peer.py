#!/usr/bin/python3
"""An HTTP peer on loopback that misbehaves on purpose, for the HTTP client's tests.

misbehaving_peer.py DIR LIFETIME MODE [FILE]: listens on a free loopback port, writes "PORT PID" to
DIR/peer (complete once it is there), and exits by itself after LIFETIME seconds whatever happens.
Modes, for any request:
  drip     200 with a length of 100000 bytes, then one byte every quarter of a second
  endless  200 without a length, then bytes as fast as the client takes them
  short    200 with a length of 1000 bytes, 400 bytes, then the connection closes
  package  ranges of FILE as 206; a range that starts past its end is answered 206 and never ends
  package-drip  the same, but a range past the end drips as in drip
  wrong-range   FILE whole for any request: 200 without a range, 206 from byte 0 (whatever was asked) with one
"""
import os
import socket
import sys
import threading
import time


def answer(connection, mode, data):
    request = b""
    while b"\r\n\r\n" not in request:
        piece = connection.recv(4096)
        if not piece:
            return
        request += piece
    head = request.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    if mode == "drip":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        while True:
            connection.sendall(b"x")
            time.sleep(0.25)
    if mode == "endless":
        connection.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{")
        block = b" " * 65536
        while True:
            connection.sendall(block)
    if mode == "short":
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"s" * 400)
        return
    if mode == "wrong-range":
        ranged = any(line.lower().startswith("range:") for line in head.split("\r\n"))
        status = "206 Partial Content" if ranged else "200 OK"
        extra = "Content-Range: bytes 0-%d/%d\r\n" % (len(data) - 1, len(data)) if ranged else ""
        connection.sendall(("HTTP/1.1 %s\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n" % (status, len(data), extra)).encode()
                           + data)
        return
    first, last = 0, len(data) - 1
    for line in head.split("\r\n"):
        if line.lower().startswith("range: bytes="):
            low, high = line.split("=", 1)[1].split("-")
            first, last = int(low), int(high)
    size = last - first + 1
    connection.sendall(("HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes %d-%d/*\r\n\r\n"
                        % (size, first, last)).encode())
    if first < len(data):
        connection.sendall(data[first:last + 1])
        return
    block = bytes(range(256)) * 256
    while True:
        if mode == "package-drip":
            connection.sendall(b"x")
            time.sleep(0.25)
        else:
            connection.sendall(block)


def serve(connection, mode, data):
    try:
        answer(connection, mode, data)
    except OSError:
        pass
    finally:
        connection.close()


def main():
    folder, lifetime, mode = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    data = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""
    threading.Timer(lifetime, lambda: os._exit(0)).start()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(os.path.join(folder, "peer.tmp"), "w") as out:
        out.write("%d %d\n" % (listener.getsockname()[1], os.getpid()))
    os.rename(os.path.join(folder, "peer.tmp"), os.path.join(folder, "peer"))
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, mode, data), daemon=True).start()


main()
