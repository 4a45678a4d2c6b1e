#!/usr/bin/env python3
"""The servers of the certificate table, each on a loopback port of the
system's choosing (no races with the other servers of a busy machine).

   cert_servers.py http CERT_DIR PORT_FILE RELEASE_FILE
       The revocation server the certificates point to: CERT_DIR/www/NAME
       for GET /NAME (the CRLs), OCSP answers from CERT_DIR/ocsp.txt (an
       openssl ca index) for GET /REQUEST (/ocsp/REQUEST too) and POST, and for
       anything under /stall/ no answer at all until RELEASE_FILE exists.
   cert_servers.py tls CERT_DIR PORT_FILE NAME...
       One TLS listener per certificate CERT_DIR/NAME.pem (its key is
       NAME.key beside it, or server.key); each connection gets "+OK ready"
       after the handshake and is then held until the client goes.

PORT_FILE gets the port ("NAME PORT" lines for tls) once everything listens.
"""
import base64
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def write_port_file(port_file, text):
    with open(port_file + ".tmp", "w") as f:
        f.write(text)
    os.replace(port_file + ".tmp", port_file)


def ocsp_answer(cert_dir, request):
    """openssl answers the request as a responder that is the CA itself.
    Without the responder's certificate and a reason for a revocation:
    those are what Wine's reader of the answers takes."""
    with tempfile.TemporaryDirectory() as tmp:
        req, resp = os.path.join(tmp, "req.der"), os.path.join(tmp, "resp.der")
        with open(req, "wb") as f:
            f.write(request)
        ca = os.path.join(cert_dir, "ca")
        subprocess.run(["openssl", "ocsp", "-index", os.path.join(cert_dir, "ocsp.txt"), "-CA", ca + ".pem",
                        "-rsigner", ca + ".pem", "-rkey", ca + ".key", "-resp_no_certs", "-reqin", req,
                        "-respout", resp], check=True, capture_output=True)
        with open(resp, "rb") as f:
            return f.read()


def serve_http(cert_dir, port_file, release_file):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, body, kind):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = urllib.parse.unquote(self.path)
            if path.startswith("/stall/"):
                while not os.path.exists(release_file):
                    time.sleep(0.1)
                self.close_connection = True
                return
            name = os.path.join(cert_dir, "www", os.path.basename(path))
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    self.answer(f.read(), "application/pkix-crl")
                return
            # Wine asks the responder at the root, whatever path its address has.
            if path.startswith("/ocsp"):
                path = path[len("/ocsp"):]
            try:
                request = base64.b64decode(path.lstrip("/"), validate=True)
            except ValueError:
                self.send_error(404)
                return
            self.answer(ocsp_answer(cert_dir, request), "application/ocsp-response")

        def do_POST(self):
            request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.answer(ocsp_answer(cert_dir, request), "application/ocsp-response")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    write_port_file(port_file, str(server.server_address[1]))
    server.serve_forever()


def hold(context, conn):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            tls.sendall(b"+OK ready\r\n")
            while tls.recv(4096):
                pass
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def listen(context, listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=hold, args=(context, conn), daemon=True).start()


def serve_tls(cert_dir, port_file, names):
    lines = []
    for name in names:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # Weak signatures and short keys are what some of these servers show.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        key = os.path.join(cert_dir, name + ".key")
        if not os.path.exists(key):
            key = os.path.join(cert_dir, "server.key")
        context.load_cert_chain(os.path.join(cert_dir, name + ".pem"), key)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        lines.append("%s %d\n" % (name, listener.getsockname()[1]))
        threading.Thread(target=listen, args=(context, listener), daemon=True).start()
    write_port_file(port_file, "".join(lines))
    while True:
        time.sleep(3600)


def main():
    mode, cert_dir, port_file = sys.argv[1:4]
    if mode == "http":
        serve_http(cert_dir, port_file, sys.argv[4])
    else:
        serve_tls(cert_dir, port_file, sys.argv[4:])


if __name__ == "__main__":
    main()
