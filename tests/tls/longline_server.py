#!/usr/bin/env python3
"""A TLS server whose greeting is one line without end.

   longline_server.py CERT KEY PORT_FILE

Listens on a loopback port of the system's choosing, writes its number to
PORT_FILE once it listens, and sends every connection 300,000 bytes without
a line end, for as long as it runs. Choosing the port itself and serving any
number of connections keeps it out of races with the other servers of a busy
machine.
"""
import os
import socket
import ssl
import sys
import threading

LINE = b"A" * 300000


def serve(context, conn):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            tls.sendall(LINE)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    cert, key, port_file = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(context, conn), daemon=True).start()


if __name__ == "__main__":
    main()
