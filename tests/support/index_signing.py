"""Keys, signatures and index runs for the end-to-end tests of index acquisition.

`Keyring` is a gpg home of its own holding the test build's built-in keys ("korvex@test.invalid",
RSA-4096, and "korvex-old@test.invalid", DSA-1024, made by tests/support/make-test-keys.sh at build
time) and any key a test makes; it signs with Debian's gpg and prints keys as the s-expression text
of "sexpr-pubkey". `run_index_tool` runs tests/tools/kvx_index_tool.exe (the index loading and the
signature check of the test build) under Wine. `IndexServer` is python's http.server on 127.0.0.1
that records the paths asked of it, in order.
"""

import functools
import http.server
import os
import shutil
import subprocess
import threading
import unittest
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Sequence

import setup_runner

BUILD_KEYS = setup_runner.BUILD_DIR / "tests" / "keys"
INDEX_TOOL = setup_runner.BUILD_DIR / "tests" / "tools" / "kvx_index_tool.exe"
V3SIGN = setup_runner.BUILD_DIR / "tests" / "tools" / "kvx_v3sign.exe"
KEY_SEXPR = setup_runner.SOURCE_DIR / "scripts" / "openpgp-key-sexpr.py"

KORVEX = "korvex@test.invalid"
KORVEX_OLD = "korvex-old@test.invalid"


def wine_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def require_tools():
    """Skips the calling test when the tools or the test build's keys are not built."""
    for needed in (INDEX_TOOL, V3SIGN, BUILD_KEYS / "gnupg"):
        if not Path(needed).exists():
            raise unittest.SkipTest("%s is not built" % needed)
    if not shutil.which("gpg"):
        raise unittest.SkipTest("gpg is not installed")
    setup_runner.ensure_prefix()


class Keyring:
    """A gpg home under `directory`, starting with the test build's keys."""

    def __init__(self, directory: Path):
        self.home = Path(directory) / "gnupg"
        shutil.copytree(BUILD_KEYS / "gnupg", self.home, ignore=shutil.ignore_patterns("S.*", "*.lock", ".#*"))
        os.chmod(self.home, 0o700)
        self.env = dict(os.environ, GNUPGHOME=str(self.home))

    def gpg(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run(["gpg", "--batch", "--quiet", "--yes", "--pinentry-mode", "loopback", "--passphrase", "",
                               *args], env=self.env, capture_output=True, timeout=120, check=check)

    def close(self):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=self.env, capture_output=True, timeout=30)

    def make_key(self, uid: str, algo: str) -> str:
        """A new signing key ("rsa2048", "dsa2048", "ed25519", ...) named by `uid`."""
        self.gpg("--quick-gen-key", uid, algo, "sign", "never")
        return uid

    def sign(self, uid: str, data: Path, out: Path, digest: Optional[str] = None, textmode: bool = False,
             extra: Sequence[str] = (), check: bool = True) -> Path:
        """A detached binary (or, with textmode, canonical-text) v4 signature of `data`. gpg exits
        with 2 after a warning too: `check` False accepts that when the signature was written."""
        args = ["--local-user", uid, "--detach-sign", "--output", str(out)]
        if digest:
            args += ["--digest-algo", digest]
        if textmode:
            args.append("--textmode")
        proc = self.gpg(*args, *extra, str(data), check=check)
        if not Path(out).exists():
            raise AssertionError("gpg wrote no signature: %s" % proc.stderr.decode(errors="replace"))
        return Path(out)

    def sign_v3(self, uid: str, data: Path, out: Path, digest: str) -> Path:
        """A v3 signature, made by tests/tools/kvx_v3sign.exe with the key's secret half."""
        secret = Path(out).with_suffix(".seckey")
        secret.write_bytes(self.gpg("--export-secret-keys", uid).stdout)
        proc = subprocess.run(["wine", str(V3SIGN), wine_path(secret), wine_path(data), wine_path(out), digest],
                              env=setup_runner.wine_environment(), capture_output=True, timeout=120)
        secret.unlink()
        if proc.returncode != 0:
            raise AssertionError("kvx_v3sign failed: %s" % proc.stderr.decode(errors="replace"))
        return Path(out)

    def export(self, uid: str, out: Path) -> Path:
        Path(out).write_bytes(self.gpg("--export", uid).stdout)
        return Path(out)

    def sexpr(self, uid: str) -> str:
        """The key as "sexpr-pubkey" takes it."""
        exported = self.home / ("%s.pub" % uid.split("@")[0])
        self.export(uid, exported)
        text = subprocess.run(["python3", str(KEY_SEXPR), str(exported)], capture_output=True, text=True,
                              check=True, timeout=60).stdout
        return text.strip()


@dataclass
class ToolRun:
    returncode: Optional[int]
    stdout: str
    log: str
    settings: str

    @property
    def result(self) -> str:
        """What the tool printed as its result ("verified", "not verified", "result 1 ...")."""
        for line in reversed(self.stdout.splitlines()):
            if line in ("verified", "not verified") or line.startswith("result "):
                return line
        return ""


def run_index_tool(command: str, cwd: Path, words: Sequence[str] = (), options: Sequence[str] = (),
                   timeout: float = 120) -> ToolRun:
    """One run of kvx_index_tool.exe in `cwd`; its output, its log and its setup.rc afterwards."""
    log = Path(cwd) / "tool.log.full"
    if log.exists():
        log.unlink()
    args = ["wine", str(INDEX_TOOL), command, *words]
    if options:
        args += ["--", *options]
    proc = subprocess.run(args, cwd=cwd, env=setup_runner.wine_environment(), capture_output=True, timeout=timeout)
    text = lambda data: data.decode("utf-8", errors="replace").replace("\r\n", "\n")
    settings = Path(cwd) / "setup.rc"
    # A run that wrote no log ended before its exit (or never started): what Wine and the tool said
    # on the error stream stands in for the log, so a failure shows why.
    log_text = text(log.read_bytes()) if log.exists() else f"(no log; error output: {text(proc.stderr)[-3000:]})"
    return ToolRun(proc.returncode, text(proc.stdout), log_text,
                   settings.read_text(errors="replace") if settings.exists() else "")


class _RecordingHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.requests.append(self.path)
        super().do_GET()


class IndexServer:
    """http.server on 127.0.0.1 serving `root`; `requests` lists the paths asked, in order."""

    def __init__(self, root: Path):
        handler = functools.partial(_RecordingHandler, directory=str(root))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.requests = []
        self.httpd.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    @property
    def requests(self) -> List[str]:
        return list(self.httpd.requests)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)


def index_text(packages: Sequence[str] = ("alpha", "beta"), timestamp: int = 1700000000,
               setup_version: str = "2.941", release: str = "korvex") -> str:
    """A small valid index naming the packages, each with one version."""
    lines = ["release: %s" % release, "arch: x86_64", "setup-timestamp: %d" % timestamp,
             "setup-version: %s" % setup_version, ""]
    for name in packages:
        lines += ["@ %s" % name, 'sdesc: "%s package"' % name, "category: Base", "version: 1.0-1",
                  "install: x86_64/release/%s/%s-1.0-1.tar.xz 1234 %s" % (name, name, "0" * 128), ""]
    return "\n".join(lines) + "\n"
