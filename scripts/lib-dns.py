#!/usr/bin/env python3
"""Asks a test name server of scripts/test-directory one question over TCP.

Usage: lib-dns.py ADDRESS NAME TYPE   (TYPE: SRV or A)
Prints "records BYTES" (the answer's record count and message size) and exits 0 when the server
answered NOERROR with at least one record; exits 1 otherwise. The script's liveness check: no
dig or host on a fresh machine, and over TCP as the large answer travels.
"""
import random
import socket
import struct
import sys

TYPES = {"A": 1, "SRV": 33}


def query(address, name, qtype):
    ident = random.randrange(1 << 16)
    question = b"".join(bytes([len(label)]) + label.encode() for label in name.rstrip(".").split("."))
    message = struct.pack(">HHHHHH", ident, 0x0100, 1, 0, 0, 0) + question + b"\0" + struct.pack(">HH", TYPES[qtype], 1)
    with socket.create_connection((address, 53), timeout=5) as s:
        s.sendall(struct.pack(">H", len(message)) + message)
        data = b""
        want = 2
        while len(data) < want:
            chunk = s.recv(65536)
            if not chunk:
                return None
            data += chunk
            if want == 2 and len(data) >= 2:
                want = 2 + struct.unpack(">H", data[:2])[0]
    answer = data[2:want]
    if len(answer) < 12:
        return None
    got, flags, _, count = struct.unpack(">HHHH", answer[:8])
    if got != ident or flags & 0x000F:
        return None
    return count, len(answer)


def main():
    address, name, qtype = sys.argv[1:4]
    try:
        result = query(address, name, qtype.upper())
    except OSError:
        result = None
    if not result or result[0] == 0:
        return 1
    print(*result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
