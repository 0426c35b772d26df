"""Real network peers on 127.0.0.1 for the network tests, around one command.

    python3 peers.py [--files DIR] -- COMMAND ARGS...

Starts, each on a free loopback port: an HTTP server of python's http.server with small handlers
of its own (a second one reached as "localhost"), the same server wrapped in TLS with a
certificate for "localhost" from a test CA made here, an FTP server (pyftpdlib, anonymous, with a
file whose download answers 451 and one, "cut.bin", whose data connection ends after 1000 bytes),
tinyproxy without and with BasicAuth, and a port where nobody listens. Runs COMMAND with the peers named in the environment (KVX_PEER_*, Windows paths on Wine's
Z: drive), stops everything and exits with the command's code. The command is stopped after
KVX_PEER_TIMEOUT seconds (default 240). Python tests start the same peers in their own process
with running_peers().

Handlers (every server): /files/NAME the served file; /status/N answers N; /headers answers the
request's headers as the body; /auth/NAME the file for user "tester" with password "s3cret"
(Basic), else 401; /auth2/NAME the same in another realm; /auth-redirect/URL 302 to URL once authorized; /redirect/URL 302 to URL;
/short announces 100000 bytes and sends 1000; /big "served.bin" ten times over, /big-unsized the same
without a length (the connection ends it); /nul "abc", a NUL and "def"; /empty no body; /partial
206 with the first 10 bytes of "served.bin"; /tree/PATH the file at PATH below the served directory
(subdirectories allowed, ".." refused), so a directory there serves as a download site; /slow/PATH
the same file sent in 4 KiB blocks at 64 KiB/s, after which "PORT SENT /slow/PATH BYTES" tells how
much went out before the transfer ended or the client went away. Every request's line and
Authorization header are appended to requests.log.
"""

import base64
import contextlib
import http.server
import os
import random
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

USER, PASSWORD = "tester", "s3cret"
PROXY_USER, PROXY_PASSWORD = "proxyuser", "proxypw"
REQUEST_LOG_LOCK = threading.Lock()
# The pace of /slow/: 4 KiB blocks, 64 KiB a second.
SLOW_BLOCK, SLOW_RATE = 4096, 65536


def windows_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files: Path = Path(".")
    request_log: Path = Path("requests.log")

    def log_message(self, *args):
        pass

    def _note(self):
        with REQUEST_LOG_LOCK, open(self.request_log, "a") as log:
            log.write(f"{self.server.server_port} {self.command} {self.path} "
                      f"auth={self.headers.get('Authorization', '-')}\n")

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _authorized(self, realm="korvex"):
        expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        if self.headers.get("Authorization") == expected:
            return True
        self._send(401, b"authorization required\n", [("WWW-Authenticate", f'Basic realm="{realm}"')])
        return False

    def _tree_path(self, rel):
        parts = rel.split("/")
        if not rel or any(p in ("", ".", "..") for p in parts):
            return None
        path = self.files.joinpath(*parts)
        return path if path.is_file() else None

    def _slow(self, rel):
        path = self._tree_path(rel)
        if not path:
            return self._send(404, b"not found\n")
        data = path.read_bytes()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        sent = 0
        try:
            while sent < len(data):
                block = data[sent:sent + SLOW_BLOCK]
                self.wfile.write(block)
                self.wfile.flush()
                sent += len(block)
                time.sleep(SLOW_BLOCK / SLOW_RATE)
        except OSError:
            self.close_connection = True
        with REQUEST_LOG_LOCK, open(self.request_log, "a") as log:
            log.write(f"{self.server.server_port} SENT /slow/{rel} {sent}\n")

    def _file(self, name):
        path = self.files / name
        return self._send_path(None if "/" in name or not path.is_file() else path)

    def _send_path(self, path):
        if not path:
            return self._send(404, b"not found\n")
        size = path.stat().st_size
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 20)

    def do_GET(self):
        self._note()
        path = self.path
        path = path.split("?")[0]
        # A proxy may pass the absolute form on.
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if path.startswith("/files/"):
            return self._file(path[len("/files/"):])
        if path.startswith("/tree/"):
            return self._send_path(self._tree_path(path[len("/tree/"):]))
        if path.startswith("/slow/"):
            return self._slow(path[len("/slow/"):])
        if path.startswith("/status/"):
            return self._send(int(path[len("/status/"):]), b"status body\n")
        if path == "/headers":
            return self._send(200, str(self.headers).encode())
        if path.startswith("/auth/"):
            if self._authorized():
                self._file(path[len("/auth/"):])
            return
        if path.startswith("/auth2/"):
            if self._authorized("korvex-two"):
                self._file(path[len("/auth2/"):])
            return
        if path.startswith("/auth-redirect/"):
            if self._authorized():
                self._send(302, b"", [("Location", path[len("/auth-redirect/"):])])
            return
        if path.startswith("/redirect/"):
            return self._send(302, b"", [("Location", path[len("/redirect/"):])])
        if path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.close_connection = True
            return
        if path in ("/big", "/big-unsized"):
            body = (self.files / "served.bin").read_bytes() * 10
            if path == "/big":
                return self._send(200, body)
            # No length: the body ends when the connection does.
            self.send_response(200)
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/nul":
            return self._send(200, b"abc\0def")
        if path == "/empty":
            return self._send(200, b"")
        if path == "/partial":
            data = (self.files / "served.bin").read_bytes()[:10]
            return self._send(206, data, [("Content-Range", "bytes 0-9/*")])
        return self._send(404, b"not found\n")


def serve(server):
    # A short poll, so that stopping the servers at the end takes no noticeable time.
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    return server


def http_server(files, request_log, tls=None):
    handler = type("PeerHandler", (Handler,), {"files": files, "request_log": request_log})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if tls:
        server.socket = tls.wrap_socket(server.socket, server_side=True)
    return serve(server)


def make_ca(work: Path, crl_url: str, crl_path: Path):
    """A test CA, a certificate for "localhost" signed by it and the CA's (empty) revocation list,
    which WinINet fetches from `crl_url` to check the certificate."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    (work / "index.txt").write_text("")
    (work / "crlnumber").write_text("01\n")
    (work / "ca.cnf").write_text(
        "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\ncrlnumber = crlnumber\n"
        "default_md = sha256\ndefault_crl_days = 2\n")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Korvex Setup test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("x509", "-in", "ca.pem", "-outform", "der", "-out", "ca.der")
    run("ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.pem", "-out", "ca.crl.pem")
    run("crl", "-in", "ca.crl.pem", "-outform", "der", "-out", str(crl_path))
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    (work / "ext.cnf").write_text("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n"
                                  f"basicConstraints=CA:FALSE\ncrlDistributionPoints=URI:{crl_url}\n"
                                  "authorityKeyIdentifier=keyid\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(work / "server.pem", work / "server.key")
    return context


FTP_SCRIPT = r'''
import io
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FileProducer, FTPHandler
from pyftpdlib.servers import FTPServer

class Handler(FTPHandler):
    def ftp_RETR(self, file):
        if file.endswith("broken451.bin"):
            self.respond("451 Requested action aborted: local error in processing.")
            return
        if file.endswith("cut.bin"):
            # The data connection ends after 1000 bytes; SIZE still tells the whole file's size.
            with open(file, "rb") as f:
                head = io.BytesIO(f.read(1000))
            head.name = file
            self.push_dtp_data(FileProducer(head, self._current_type), isproducer=True, file=head, cmd="RETR")
            return file
        return super().ftp_RETR(file)

authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1])
Handler.authorizer = authorizer
Handler.passive_ports = range(int(sys.argv[3]), int(sys.argv[3]) + 20)
server = FTPServer(("127.0.0.1", int(sys.argv[2])), Handler)
print("ready", flush=True)
server.serve_forever()
'''


def wait_for_port(port, proc, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{what} ended at start (code {proc.returncode})")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"{what} did not listen on port {port} within {timeout} s")


def start_tinyproxy(work: Path, name: str, auth: bool):
    port = free_port()
    conf = work / f"{name}.conf"
    lines = [f"Port {port}", "Listen 127.0.0.1", "Timeout 30", "Allow 127.0.0.1", "MaxClients 50",
             f"LogFile \"{work / (name + '.log')}\"", "LogLevel Info", f"PidFile \"{work / (name + '.pid')}\"",
             "DisableViaHeader Yes"]
    if auth:
        lines.append(f"BasicAuth {PROXY_USER} {PROXY_PASSWORD}")
    conf.write_text("\n".join(lines) + "\n")
    proc = subprocess.Popen(["tinyproxy", "-d", "-c", str(conf)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for_port(port, proc, f"tinyproxy ({name})")
    return proc, port


@contextlib.contextmanager
def running_peers(files=None, keep=False):
    """Starts every peer and yields the KVX_PEER_* values; stops them all at the end. Files are
    served from `files` (a new directory when None); `keep` leaves the work directory behind."""
    work = Path(tempfile.mkdtemp(prefix="kvx-peers-"))
    files = Path(files) if files else work / "files"
    files.mkdir(exist_ok=True)
    rng = random.Random(12)
    (files / "served.bin").write_bytes(bytes(rng.getrandbits(8) for _ in range(300000)))
    (files / "broken451.bin").write_bytes(b"never sent\n")
    shutil.copyfile(files / "served.bin", files / "cut.bin")
    request_log = work / "requests.log"
    request_log.touch()
    children, servers = [], []
    try:
        plain = http_server(files, request_log)
        other = http_server(files, request_log)
        proxied = http_server(files, request_log)
        servers += [plain, other, proxied]
        tls = make_ca(work, f"http://127.0.0.1:{plain.server_port}/files/ca.crl", files / "ca.crl")
        secure = http_server(files, request_log, tls)
        servers.append(secure)
        ftp_port, passive = free_port(), free_port()
        ftp = subprocess.Popen(["/usr/bin/python3", "-c", FTP_SCRIPT, str(files), str(ftp_port), str(passive)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        children.append(ftp)
        wait_for_port(ftp_port, ftp, "the FTP server")
        proxy, proxy_port = start_tinyproxy(work, "proxy", False)
        children.append(proxy)
        auth_proxy, auth_proxy_port = start_tinyproxy(work, "authproxy", True)
        children.append(auth_proxy)
        yield {
            "KVX_PEER_HTTP": f"http://127.0.0.1:{plain.server_port}",
            "KVX_PEER_HTTP_OTHER": f"http://localhost:{other.server_port}",
            # Reached through the proxies only (WinINet may reuse a direct connection otherwise).
            "KVX_PEER_HTTP_PROXIED": f"http://127.0.0.1:{proxied.server_port}",
            "KVX_PEER_HTTPS": f"https://localhost:{secure.server_port}",
            "KVX_PEER_FTP": f"ftp://127.0.0.1:{ftp_port}",
            "KVX_PEER_PROXY": f"127.0.0.1:{proxy_port}",
            "KVX_PEER_AUTH_PROXY": f"127.0.0.1:{auth_proxy_port}",
            "KVX_PEER_REFUSED": f"http://127.0.0.1:{free_port()}",
            "KVX_PEER_FILES": windows_path(files),
            "KVX_PEER_CA": windows_path(work / "ca.der"),
            "KVX_PEER_REQUESTS": windows_path(request_log),
        }
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()
        for child in children:
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    files = options[options.index("--files") + 1] if "--files" in options else None
    with running_peers(files, "--keep" in options) as peers:
        env = dict(os.environ)
        env.update(peers)
        timeout = float(os.environ.get("KVX_PEER_TIMEOUT", "240"))
        proc = subprocess.Popen(command, env=env, start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"peers: {command[0]} still running after {timeout:.0f} s; stopped", file=sys.stderr)
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
