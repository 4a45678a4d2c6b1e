#!/usr/bin/env python3
"""Starts the servers that the real program talks to in the end-to-end tests and
the demo, runs one command with their ports in its environment, and stops every
server again by process id when the command ends or this script is interrupted.

Servers, all on 127.0.0.1 and on ports that were free when they started:
  MAILVANE_POP3_PORT    Dovecot (POP3), with the mailboxes made over the control port
  MAILVANE_IMAP_PORT    the same Dovecot and mailbox over IMAP
  MAILVANE_GATE_PORT    a relay to Dovecot that can stop Dovecot when the client
                        sends a given command, i.e. in the middle of a check
  MAILVANE_IMAP_GATE_PORT  the same relay to Dovecot's IMAP port
  MAILVANE_SILENT_PORT  accepts connections and never answers
  MAILVANE_STLS_PORT    a POP3 server in plain text that offers STLS, keeps every byte
                        it receives and never encrypts
  MAILVANE_HTTP_PORT    the publisher's web site: files and Last-Modified set over
                        the control port
  MAILVANE_CONTROL_PORT one command a line, one reply line "OK ..." or "ERR ..."

Control commands:
  user NAME PASSWORD         the mailbox's login; starts Dovecot
  add KEY HEX                a message (hex of its bytes) delivered into the mailbox
  delete KEY                 removes that message from the mailbox
  ids                        the mailbox's unique ids in server order, joined by "|"
  stop-dovecot | start-dovecot
  stop-dovecot-on TEXT       stops Dovecot when a client line through the relay begins with TEXT
  relay-lines                the client lines seen by the relay so far, joined by "|"
  imap-relay-lines           the commands (without tag and arguments) seen by the IMAP relay, joined by "|"
  publish PATH MTIME HEX     serves PATH with Last-Modified MTIME (seconds since 1970, UTC)
  requests PATH              how many GET requests PATH had
  referers PATH              the Referer headers of those requests, joined by "|"
  silent-connections         how many connections the silent server accepted
  stls-received              what the STLS-offering server received, in hex
  find-secret HEX PATH...    looks for the bytes HEX in what the STLS-offering server received
                             and in every file below each PATH (symbolic links not followed):
                             as they are, in UTF-16LE, and each of those written in hexadecimal
                             (contiguous or as the registry files write it, "61,62", lines
                             joined); replies "files=N bytes=N found=PLACE:FORM|..."
  screenshot FILE [X Y W H]  ImageMagick's picture of the X display (or a part of it)
"""

import argparse
import email.utils
import http.server
import os
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dovecot:
    """The project's private Dovecot (tests/dovecot) with one mailbox, on a port chosen up front."""

    def __init__(self, root, scripts):
        self.root = root
        self.scripts = scripts
        self.port = free_port()
        self.imap_port = free_port()
        self.user = None
        self.proc = None
        self.lock = threading.Lock()

    @property
    def maildir(self):
        return os.path.join(self.root, "Maildir")

    def start(self, user=None, password=None):
        with self.lock:
            if user is not None:
                self.user = (user, password)
            if self.user is None:
                raise RuntimeError("no mailbox yet")
            if self.proc is not None:
                return
            subprocess.run([os.path.join(self.scripts, "start-dovecot.sh"), self.root, str(self.port), *self.user],
                           check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, MAILVANE_DOVECOT_IMAP_PORT=str(self.imap_port)))
            with open(os.path.join(self.root, "dovecot.pid")) as f:
                self.proc = int(f.read())

    def stop(self):
        # The relay stops Dovecot from its own thread.
        with self.lock:
            if self.proc is None:
                return
            group, self.proc = self.proc, None
            subprocess.run([os.path.join(self.scripts, "stop-dovecot.sh"), self.root], check=False)
            # The master daemon leads a process group of its own; its POP3
            # sessions outlive it otherwise, and a stopped server must drop them.
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def add_message(self, key, data):
        owner = os.stat(self.maildir)
        tmp = os.path.join(self.maildir, "tmp", key)
        with open(tmp, "wb") as f:
            f.write(data)
        os.chown(tmp, owner.st_uid, owner.st_gid)
        os.rename(tmp, os.path.join(self.maildir, "new", key))

    def delete_message(self, key):
        found = 0
        for sub in ("new", "cur"):
            for entry in os.listdir(os.path.join(self.maildir, sub)):
                if entry == key or entry.startswith(key + ":"):
                    os.remove(os.path.join(self.maildir, sub, entry))
                    found += 1
        return found

    def unique_ids(self):
        """The ids in server order, asked of Dovecot itself."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s, s.makefile("rb") as f:
            f.readline()
            for line in (b"USER " + self.user[0].encode(), b"PASS " + self.user[1].encode(), b"UIDL"):
                s.sendall(line + b"\r\n")
                if not f.readline().startswith(b"+OK"):
                    raise RuntimeError("Dovecot refuses " + line.split(b" ")[0].decode())
            ids = []
            for line in iter(f.readline, b".\r\n"):
                if not line:
                    raise RuntimeError("Dovecot ends the UIDL list early")
                ids.append(line.split()[1].decode("latin-1"))
            s.sendall(b"QUIT\r\n")
            return ids


class Listener:
    """A loopback listener on a free port; take() gets each connection, by default serving it on a thread of its own."""

    def __init__(self, backlog):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(backlog)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.take(client)

    def take(self, client):
        threading.Thread(target=self.serve, args=(client,), daemon=True).start()


def pop3_line(text):
    # Passwords stay out of what the tests may print.
    return "PASS ..." if text.upper().startswith("PASS ") else text


def imap_command(text):
    # The command alone: its arguments may hold the login, a line without a
    # tag is a continuation (the credentials of AUTHENTICATE among them).
    words = text.split(" ")
    return words[1].upper() if len(words) > 1 else ""


class Relay(Listener):
    """Passes POP3 (or IMAP) connections on to Dovecot; can stop Dovecot at a given client line."""

    def __init__(self, dovecot, imap=False):
        self.dovecot = dovecot
        self.imap = imap
        self.trigger = None
        self.lines = []
        self.lock = threading.Lock()
        super().__init__(8)

    def serve(self, client):
        try:
            server = socket.create_connection(("127.0.0.1", self.dovecot.imap_port if self.imap else self.dovecot.port))
        except OSError:
            client.close()
            return
        threading.Thread(target=self.pump, args=(server, client), daemon=True).start()
        pending = b""
        try:
            while True:
                data = client.recv(4096)
                if not data:
                    break
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    text = line.rstrip(b"\r").decode("latin-1")
                    with self.lock:
                        self.lines.append(imap_command(text) if self.imap else pop3_line(text))
                        fire = self.trigger is not None and text.startswith(self.trigger)
                        if fire:
                            self.trigger = None
                    if fire:
                        self.dovecot.stop()
                server.sendall(data)
        except OSError:
            pass
        finally:
            for s in (client, server):
                try:
                    s.close()
                except OSError:
                    pass

    @staticmethod
    def pump(source, target):
        try:
            while True:
                data = source.recv(4096)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class Silent(Listener):
    """Accepts connections and holds them open without a word."""

    def __init__(self):
        self.connections = []
        super().__init__(8)

    def take(self, client):
        self.connections.append(client)


class StlsOffer(Listener):
    """POP3 in plain text that offers STLS and never encrypts: what a client sends after
    the offer shows whether it would have logged on in the clear."""

    def __init__(self):
        self.received = bytearray()
        self.lock = threading.Lock()
        super().__init__(8)

    def serve(self, client):
        with client:
            try:
                client.sendall(b"+OK ready\r\n")
                pending = b""
                while True:
                    data = client.recv(4096)
                    if not data:
                        return
                    with self.lock:
                        self.received += data
                    pending += data
                    while b"\n" in pending:
                        line, pending = pending.split(b"\n", 1)
                        verb = line.strip().upper()
                        if verb == b"CAPA":
                            client.sendall(b"+OK\r\nSTLS\r\nUSER\r\nUIDL\r\n.\r\n")
                        elif verb == b"STLS":
                            # Whatever comes now is the client's handshake; it gets no answer
                            # in kind, only the end of the connection once it has spoken.
                            client.sendall(b"+OK begin\r\n")
                            client.settimeout(10)
                            more = client.recv(65536)
                            with self.lock:
                                self.received += more
                            return
                        elif verb == b"QUIT":
                            client.sendall(b"+OK bye\r\n")
                            return
                        else:
                            client.sendall(b"-ERR encrypt first\r\n")
            except OSError:
                pass


def secret_forms(secret):
    """The spellings of secret that a careless program might leave behind."""
    forms = {"ASCII": secret, "UTF-16LE": secret.decode("latin-1").encode("utf-16-le")}
    for name, raw in list(forms.items()):
        forms[name + " hex"] = raw.hex().encode()
        forms[name + " registry hex"] = ",".join("%02x" % b for b in raw).encode()
    return forms


def find_secret(secret, received, paths):
    forms = secret_forms(secret)
    found, files, size = [], 0, 0

    def look(place, data):
        # Hex is compared without regard to case, and the registry files break
        # long values into lines ending in a backslash.
        folded = data.lower().replace(b"\\\r\n", b"\\\n")
        while b"\\\n " in folded:
            folded = folded.replace(b"\\\n ", b"\\\n")
        folded = folded.replace(b"\\\n", b"")
        for name, form in forms.items():
            if form in data or ("hex" in name and form in folded):
                found.append(place + ":" + name)

    look("stls-server", bytes(received))
    for top in paths:
        for folder, dirs, names in os.walk(top):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                files += 1
                size += len(data)
                look(path, data)
    return "files=%d bytes=%d found=%s" % (files, size, "|".join(found))


class Rotating(Listener):
    """Each connection gets the next of: Dovecot through the relay, a refusal, a hang-up, silence."""

    MODES = ("good", "refusal", "disconnect", "silence")

    def __init__(self, relay):
        self.relay = relay
        self.served = []
        self.held = []
        self.lock = threading.Lock()
        super().__init__(8)

    def take(self, client):
        with self.lock:
            mode = self.MODES[len(self.served) % len(self.MODES)]
            self.served.append(mode)
        if mode == "good":
            threading.Thread(target=self.relay.serve, args=(client,), daemon=True).start()
        elif mode == "refusal":
            try:
                client.sendall(b"-ERR [SYS/TEMP] try again later\r\n")
            except OSError:
                pass
            client.close()
        elif mode == "disconnect":
            client.close()
        else:
            with self.lock:
                self.held.append(client)


class Site:
    """The publisher's web site: a few files with the Last-Modified the test chooses."""

    def __init__(self):
        self.files = {}
        self.requests = {}
        self.referers = {}
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self.answer(True)

            def do_HEAD(self):
                self.answer(False)

            def answer(self, body):
                path = self.path.split("?", 1)[0]
                with site.lock:
                    if body:
                        site.requests[path] = site.requests.get(path, 0) + 1
                        site.referers.setdefault(path, []).append(self.headers.get("Referer", ""))
                    entry = site.files.get(path)
                if entry is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                mtime, data = entry
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Last-Modified", email.utils.formatdate(mtime, usegmt=True))
                self.end_headers()
                if body:
                    self.wfile.write(data)

            def log_message(self, *args):
                pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class Control(Listener):
    def __init__(self, servers):
        self.servers = servers
        super().__init__(4)

    def serve(self, client):
        with client, client.makefile("rb") as lines:
            for raw in lines:
                words = raw.decode("latin-1").strip().split(" ")
                try:
                    reply = "OK " + self.servers.command(words)
                except Exception as e:  # the test sees the reason in its reply
                    reply = "ERR " + str(e).replace("\n", " ")
                client.sendall(reply.encode("latin-1") + b"\r\n")


def process_stats(part):
    """Resident set (KB) and open descriptors of the process whose command line holds part, as Linux sees it:
    under Wine the Win32 figures of another process are not kept."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if part.encode("latin-1") not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                rss = next(line.split()[1] for line in f if line.startswith("VmRSS:"))
            return f"{rss} {len(os.listdir(f'/proc/{pid}/fd'))}"
        except (OSError, StopIteration):
            continue
    raise RuntimeError("no process with " + part)


class Servers:
    def __init__(self, root):
        scripts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dovecot")
        self.dovecot = Dovecot(os.path.join(root, "dovecot"), scripts)
        self.relay = Relay(self.dovecot)
        self.imap_relay = Relay(self.dovecot, imap=True)
        self.silent = Silent()
        self.stls = StlsOffer()
        self.rotating = Rotating(self.relay)
        self.site = Site()
        self.control = Control(self)

    def environment(self):
        return {
            "MAILVANE_POP3_PORT": str(self.dovecot.port),
            "MAILVANE_IMAP_PORT": str(self.dovecot.imap_port),
            "MAILVANE_GATE_PORT": str(self.relay.port),
            "MAILVANE_IMAP_GATE_PORT": str(self.imap_relay.port),
            "MAILVANE_SILENT_PORT": str(self.silent.port),
            "MAILVANE_STLS_PORT": str(self.stls.port),
            "MAILVANE_ROTATING_PORT": str(self.rotating.port),
            "MAILVANE_HTTP_PORT": str(self.site.port),
            "MAILVANE_CONTROL_PORT": str(self.control.port),
        }

    def command(self, words):
        name, args = words[0], words[1:]
        if name == "user":
            self.dovecot.start(args[0], args[1])
            return ""
        if name == "add":
            self.dovecot.add_message(args[0], bytes.fromhex(args[1]))
            return ""
        if name == "delete":
            if self.dovecot.delete_message(args[0]) == 0:
                raise RuntimeError("no message " + args[0])
            return ""
        if name == "ids":
            return "|".join(self.dovecot.unique_ids())
        if name == "stop-dovecot":
            self.dovecot.stop()
            return ""
        if name == "start-dovecot":
            self.dovecot.start()
            return ""
        if name == "stop-dovecot-on":
            with self.relay.lock:
                self.relay.trigger = " ".join(args)
            return ""
        if name == "relay-lines":
            with self.relay.lock:
                return "|".join(self.relay.lines)
        if name == "imap-relay-lines":
            with self.imap_relay.lock:
                return "|".join(self.imap_relay.lines)
        if name == "publish":
            with self.site.lock:
                self.site.files[args[0]] = (int(args[1]), bytes.fromhex(args[2]) if len(args) > 2 else b"")
            return ""
        if name == "requests":
            with self.site.lock:
                return str(self.site.requests.get(args[0], 0))
        if name == "referers":
            with self.site.lock:
                return "|".join(self.site.referers.get(args[0], []))
        if name == "stls-received":
            with self.stls.lock:
                return bytes(self.stls.received).hex()
        if name == "find-secret":
            with self.stls.lock:
                received = bytes(self.stls.received)
            return find_secret(bytes.fromhex(args[0]), received, args[1:])
        if name == "silent-connections":
            return str(len(self.silent.connections))
        if name == "process-stats":
            return process_stats(args[0])
        if name == "rotating-served":
            with self.rotating.lock:
                return "|".join(self.rotating.served)
        if name == "chmod":
            # For a test that runs without the right to ignore a folder's mode.
            os.chmod(args[1], int(args[0], 8))
            return ""
        if name == "screenshot":
            os.makedirs(os.path.dirname(os.path.abspath(args[0])), exist_ok=True)
            crop = []
            if len(args) == 5:
                x, y, w, h = (int(a) for a in args[1:])
                crop = ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
            subprocess.run(["import", "-window", "root"] + crop + [args[0]], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return args[0]
        raise RuntimeError("unknown command " + name)

    def stop(self):
        self.dovecot.stop()
        for listener in (self.relay.listener, self.imap_relay.listener, self.silent.listener, self.stls.listener, self.rotating.listener,
                         self.control.listener):
            listener.close()
        for c in self.silent.connections + self.rotating.held:
            c.close()
        self.site.server.shutdown()


def start_xvfb():
    """An X server on a display number that it chooses itself, free of races."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        xvfb.wait()
        raise RuntimeError("Xvfb does not start")
    return xvfb, ":" + number


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--workdir", help="parent of the servers' own directory (default: the temporary one)")
    parser.add_argument("--own-display", action="store_true",
                        help="run the command on an X server of its own (Xvfb), so that the mouse of tests that run "
                             "side by side never meets another test's windows")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- then the command to run")
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command")

    # A proxy setting of the caller must not send the program's loopback
    # requests elsewhere.
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    root = tempfile.mkdtemp(prefix="mailvane-servers.", dir=options.workdir)
    # Dovecot's own users read their configuration and mailboxes below it.
    os.chmod(root, 0o755)
    child = None

    def interrupted(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    servers = None
    xvfb = None
    try:
        if options.own_display:
            xvfb, display = start_xvfb()
            env["DISPLAY"] = os.environ["DISPLAY"] = display
        servers = Servers(root)
        env.update(servers.environment())
        child = subprocess.Popen(command, env=env, start_new_session=True)
        return child.wait()
    finally:
        if child is not None and child.poll() is None:
            # The command's own cleanup (Wine's prefix) runs on SIGTERM.
            os.killpg(child.pid, signal.SIGTERM)
            try:
                child.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
        if servers is not None:
            servers.stop()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        (os.environ.get("MAILVANE_KEEP_SERVERS") or shutil.rmtree(root, ignore_errors=True))


if __name__ == "__main__":
    sys.exit(main())
