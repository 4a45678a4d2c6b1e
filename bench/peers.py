#!/usr/bin/env python3
"""The Python POP3 clients of the benchmark, each one connection.

    peers.py poplib PORT USER PASSWORD
        Python's poplib as a plain check would use it: USER, PASS, UIDL, QUIT,
        each waiting for its answer. Prints the number of ids listed.
    peers.py pipelined PORT USER PASSWORD COUNT all-new|nothing-new
        The floor: after the greeting every command goes out at once, as
        though the client knew beforehand what it will need: the logon, STAT,
        UIDL and, for all-new, LIST and "TOP n 0" for all COUNT messages,
        then QUIT. Replies are read as they come and counted at the end.
        Prints the number of multi-line replies.
"""
import poplib
import socket
import sys
import threading


def run_poplib(port, user, password):
    client = poplib.POP3("127.0.0.1", port, timeout=600)
    client.user(user)
    client.pass_(password)
    ids = client.uidl()[1]
    client.quit()
    print(len(ids))


def run_pipelined(port, user, password, count, check):
    sock = socket.create_connection(("127.0.0.1", port), timeout=600)
    greeting = b""
    while not greeting.endswith(b"\r\n"):
        chunk = sock.recv(4096)
        if not chunk:
            sys.exit("no greeting")
        greeting += chunk
    commands = ["USER " + user, "PASS " + password, "STAT", "UIDL"]
    if check == "all-new":
        commands.append("LIST")
        commands += ["TOP %d 0" % n for n in range(1, count + 1)]
    commands.append("QUIT")
    text = ("\r\n".join(commands) + "\r\n").encode()
    # Written from a thread of its own while this one reads, so that neither
    # side's buffers can fill up and stop the other.
    writer = threading.Thread(target=sock.sendall, args=(text,))
    writer.start()
    pieces = []
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        pieces.append(chunk)
    writer.join()
    sock.close()
    replies = b"".join(pieces)
    blocks = replies.count(b"\r\n.\r\n")
    expected = 1 + (1 + count if check == "all-new" else 0)
    if blocks < expected or b"-ERR" in replies[:200]:
        sys.exit("pipelined client: %d multi-line replies of %d" % (blocks, expected))
    print(blocks)


def main():
    mode, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if mode == "poplib":
        run_poplib(port, user, password)
    else:
        run_pipelined(port, user, password, int(sys.argv[5]), sys.argv[6])


if __name__ == "__main__":
    main()
