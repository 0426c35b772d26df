"""The sample repository (build/sample-repo, made by scripts/make-sample-repo.py at build time) in
the end-to-end tests of the whole program: its sites served over http, ftp and through tinyproxy
on 127.0.0.1, unattended runs of setup-x86_64.exe against them, and what a run leaves under its
root read back from Linux.

    with HttpSite(sample_site.release("release-1")) as site:
        run = install(root, work, site=site.url, key_url=site.url + KEY_NAME)
        tree = snapshot(root)

The program's options for such a run come from scripts/sample_run.py, the main job of
scripts/run.sh, so the tests run what the README's first command runs.
"""

import functools
import gzip
import hashlib
import http.server
import io
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Callable, Dict, Iterable, List, Optional, Sequence, Tuple

import settings_text
import setup_runner

sys.path.insert(0, str(setup_runner.SOURCE_DIR / "scripts"))
sys.path.insert(0, str(setup_runner.SOURCE_DIR / "tests" / "net"))
import peers  # noqa: E402  (tests/net/peers.py: the FTP server and tinyproxy)
import sample_run  # noqa: E402  (scripts/sample_run.py)

SAMPLE = setup_runner.BUILD_DIR / "sample-repo"
KEY_NAME = sample_run.SAMPLE_KEY_NAME
DEFAULT_PACKAGES = sample_run.DEFAULT_PACKAGES
ARCH = "x86_64"
# What every run of these tests asks for besides the packages: the source packages too, as
# scripts/run.sh does.
EXTRA_OPTIONS = ("--include-source",)

# Where the program's unattended runs put their shortcuts (an administrator installs for all
# users: inside the prefix, never in the Linux home the user's own folders point at).
PREFIX_C = setup_runner.WINEPREFIX / "drive_c"
SHORTCUT_PLACES = (PREFIX_C / "users" / "Public" / "Desktop",
                   PREFIX_C / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Korvex")
SHORTCUT_NAME = "Korvex64 Terminal.lnk"


def require_sample():
    """Skips the calling test when the program or the sample repository is not built."""
    if not setup_runner.SETUP_EXE.is_file():
        raise unittest.SkipTest("%s is not built" % setup_runner.SETUP_EXE)
    if not (SAMPLE / "stamp").is_file():
        raise unittest.SkipTest("%s is not built" % SAMPLE)
    setup_runner.ensure_prefix()


def release(name: str) -> Path:
    return SAMPLE / name


def copy_release(name: str, target: Path) -> Path:
    """A copy of one release's site that a test may change."""
    shutil.copytree(release(name), target, symlinks=True)
    return target


def sign_index(site_dir: Path, text: str):
    """Replaces a site's index by `text`, offered as zstd only and signed with the sample key
    (from a copy of its gpg home), as a site with that content would publish it."""
    arch = Path(site_dir) / ARCH
    for old in arch.glob("setup.*"):
        old.unlink()
    plain = arch / "setup.ini"
    plain.write_text(text, encoding="utf-8")
    subprocess.run(["zstd", "-q", "--rm", str(plain), "-o", str(arch / "setup.zst")], check=True, timeout=60)
    home = Path(tempfile.mkdtemp(prefix="kvx-sign-"))
    try:
        shutil.copytree(SAMPLE / "key" / "gnupg", home / "gnupg", ignore=shutil.ignore_patterns("S.*", "*.lock"))
        os.chmod(home / "gnupg", 0o700)
        env = dict(os.environ, GNUPGHOME=str(home / "gnupg"))
        subprocess.run(["gpg", "--batch", "--quiet", "--yes", "--pinentry-mode", "loopback", "--passphrase", "",
                        "--detach-sign", "--output", str(arch / "setup.zst.sig"), str(arch / "setup.zst")],
                       env=env, check=True, capture_output=True, timeout=120)
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, capture_output=True, timeout=30)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def replace_archive(site_dir: Path, package: str, data: bytes):
    """Puts `data` in place of the package's binary archive and names its size and digest in a
    newly signed index: a site that publishes a broken package consistently."""
    archive = archive_path(site_dir, package)
    relative = archive.relative_to(site_dir).as_posix()
    archive.write_bytes(data)
    lines = []
    for line in (Path(site_dir) / ARCH / "setup.ini").read_text(encoding="utf-8").split("\n"):
        if line.startswith("install: %s " % relative):
            line = "install: %s %d %s" % (relative, len(data), hashlib.sha512(data).hexdigest())
        lines.append(line)
    sign_index(site_dir, "\n".join(lines))


def archive_path(site_dir: Path, package: str) -> Path:
    """The binary archive of `package` on a site (there is one per package)."""
    found = [p for p in (site_dir / ARCH / "release" / package).iterdir() if "-src.tar" not in p.name]
    assert len(found) == 1, found
    return found[0]


# -- Sites -------------------------------------------------------------------------------------

class _SiteHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        site = self.server.site
        site.requests.append(self.path)
        rule = site.cut
        if rule and rule[0](self.path):
            path = Path(self.translate_path(self.path))
            data = path.read_bytes()
            # The whole length is announced, then the connection ends part of the way through.
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:rule[1]])
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()


class HttpSite:
    """python's http.server on 127.0.0.1 serving `directory`; `requests` lists the paths asked.
    `cut(match, keep)` makes every later answer to a path that `match` accepts end after
    `keep` bytes of the file, its full length announced (a site that dies mid-download)."""

    def __init__(self, directory: Path):
        handler = functools.partial(_SiteHandler, directory=str(directory))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.httpd.site = self
        self.requests: List[str] = []
        self.cut: Optional[Tuple[Callable[[str], bool], int]] = None
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def cut_after(self, match: Callable[[str], bool], keep: int):
        self.cut = (match, keep)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class FtpSite:
    """pyftpdlib (anonymous, read-only) on 127.0.0.1 serving `directory`."""

    def __init__(self, directory: Path):
        port, passive = peers.free_port(), peers.free_port()
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", peers.FTP_SCRIPT, str(directory), str(port),
                                      str(passive)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            peers.wait_for_port(port, self.proc, "the FTP server")
        except Exception:
            self.close()
            raise
        self.url = "ftp://127.0.0.1:%d/" % port

    def close(self):
        _stop(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Proxy:
    """tinyproxy on 127.0.0.1; `address` is host:port for "--proxy", `log()` its log."""

    def __init__(self, work: Path):
        self.work = Path(work)
        self.proc, port = peers.start_tinyproxy(self.work, "proxy", False)
        self.address = "127.0.0.1:%d" % port

    def log(self) -> str:
        path = self.work / "proxy.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def close(self):
        _stop(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _stop(proc: subprocess.Popen):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=10)


# -- Runs ----------------------------------------------------------------------------------------

REGISTRY_KEY = "HKLM\\Software\\Korvex\\setup"


def point_registry_at(root: Optional[Path]):
    """Makes the prefix's record of the installation root name `root`, or removes it (None), as
    on a machine where that installation, or none, was made last. The program reads the root's
    settings file through it before it knows the root of the run."""
    env = setup_runner.wine_environment()
    if root is None:
        subprocess.run(["wine", "reg", "delete", REGISTRY_KEY, "/f"], env=env, capture_output=True, timeout=60)
        return
    for key in (REGISTRY_KEY, REGISTRY_KEY + "\\" + ARCH):
        subprocess.run(["wine", "reg", "add", key, "/v", "rootdir", "/d", sample_run.wine_path(root), "/f"], env=env,
                       capture_output=True, timeout=60, check=True)


def install(root: Path, work: Path, key_url: str, site: Optional[Sequence[str]] = None,
            local_dir: Optional[Path] = None, packages: str = DEFAULT_PACKAGES, extra: Sequence[str] = (),
            timeout: float = 240, start_dir: Optional[Path] = None) -> setup_runner.SetupRun:
    """One unattended run of the program: from the sites given (URLs), else from `local_dir`
    as a local package directory. The run starts in `start_dir` (default `work`/start) with
    `work`/packages as its local package directory unless `local_dir` says otherwise. The
    prefix's record of the root names `root` when it holds an installation, else nothing."""
    work = Path(work)
    start = Path(start_dir) if start_dir else work / "start"
    start.mkdir(parents=True, exist_ok=True)
    sites = [site] if isinstance(site, str) else list(site or [])
    if sites:
        cache = Path(local_dir) if local_dir else work / "packages"
        cache.mkdir(parents=True, exist_ok=True)
        args = sample_run.unattended_args(root, cache, packages, key_url, site=sites[0],
                                          extra=[*EXTRA_OPTIONS, *extra])
        for more in sites[1:]:
            args += ["--site", more]
    else:
        args = sample_run.unattended_args(root, Path(local_dir), packages, key_url, extra=[*EXTRA_OPTIONS, *extra])
    point_registry_at(root if (Path(root) / "etc" / "setup").is_dir() else None)
    return setup_runner.run_setup(args, start_dir=start, timeout=timeout)


def run_log(run: setup_runner.SetupRun, root: Path) -> str:
    """The full log of a run: under the root's /var/log once the root was known, else the start
    directory's; "" when neither holds one."""
    for directory in (Path(root) / "var" / "log", run.start_dir):
        logs = setup_runner.read_logs(directory)
        if "setup.log.full" in logs:
            return logs["setup.log.full"]
    return ""


def describe(run: setup_runner.SetupRun, root: Path) -> str:
    """What to show when a run did not do what a test expected."""
    log = run_log(run, root)
    tail = "\n".join(log.splitlines()[-60:])
    return "exit code %s%s\nstdout:\n%s\nstderr:\n%s\nend of setup.log.full:\n%s" % (
        run.returncode, " (timed out)" if run.timed_out else "", run.stdout[-3000:], run.stderr[-2000:], tail)


# -- What a run leaves -----------------------------------------------------------------------------

# Files of a root that differ from run to run by nature: the logs and the scripts' capture files.
VOLATILE = ("var/log/setup.log", "var/log/setup.log.full")


def snapshot(root: Path) -> Dict[str, tuple]:
    """Every entry under `root` by relative path: ("dir",), ("file", digest of the content (of
    the decompressed content for a file list), size, DOS attributes, hard-link group) or
    ("symlink", target). Hard-link groups are named by the first path of the group."""
    root = Path(root)
    entries: Dict[str, tuple] = {}
    inodes: Dict[Tuple[int, int], str] = {}
    for directory, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = Path(directory) / name
            rel = path.relative_to(root).as_posix()
            if rel in VOLATILE or rel.startswith("var/log/setup.log.run"):
                continue
            st = os.lstat(path)
            if os.path.islink(path):
                entries[rel] = ("symlink", os.readlink(path))
            elif path.is_dir():
                entries[rel] = ("dir",)
            else:
                data = path.read_bytes()
                if rel.startswith("etc/setup/") and rel.endswith(".lst.gz"):
                    data = gzip.decompress(data)
                group = inodes.setdefault((st.st_dev, st.st_ino), rel) if st.st_nlink > 1 else ""
                entries[rel] = ("file", hashlib.sha256(data).hexdigest(), len(data), dos_attributes(path), group)
    return entries


def dos_attributes(path: Path) -> str:
    """The DOS attributes Wine keeps beside a file ("" when it keeps none)."""
    try:
        return os.getxattr(path, "user.DOSATTRIB").decode(errors="replace")
    except OSError:
        return ""


def difference(a: Dict[str, tuple], b: Dict[str, tuple]) -> List[str]:
    """Readable lines naming what differs between two snapshots."""
    lines = []
    for rel in sorted(set(a) | set(b)):
        if rel not in b:
            lines.append("only in the first: " + rel)
        elif rel not in a:
            lines.append("only in the second: " + rel)
        elif a[rel] != b[rel]:
            lines.append("differs: %s %s != %s" % (rel, a[rel], b[rel]))
    return lines


def installed(root: Path) -> Dict[str, str]:
    """installed.db under `root`: name -> version."""
    return {p.name: p.version for p in sample_run.installed_packages(root)}


def file_list(root: Path, name: str) -> Optional[List[str]]:
    return sample_run.file_list(root, name)


def on_disk(root: Path, member: str) -> Path:
    """Where an archive member lies under the root: /usr/bin and /usr/lib are mounts of the
    root's bin and lib."""
    for mount, target in (("usr/bin/", "bin/"), ("usr/lib/", "lib/")):
        if member.startswith(mount):
            member = target + member[len(mount):]
    return Path(root) / member


def consistency_problems(root: Path) -> List[str]:
    """What makes installed.db disagree with the file lists and the files: every recorded
    package has a list, and every file its list names exists (symbolic links as their
    stand-in files)."""
    problems = []
    for name in installed(root):
        members = file_list(root, name)
        if members is None:
            problems.append("%s is recorded but has no file list" % name)
            continue
        for member in members:
            path = on_disk(root, member)
            if member.endswith("/") or os.path.lexists(path):
                continue
            # A run-once post-install script that ran carries the ".done" mark instead.
            if member.startswith("etc/postinstall/") and os.path.lexists(str(path) + ".done"):
                continue
            problems.append("%s: %s is missing" % (name, member))
    return problems


def script_log(root: Path) -> List[str]:
    """The lines the sample packages' scripts appended to /var/log/sample-scripts.log."""
    path = Path(root) / "var" / "log" / "sample-scripts.log"
    if not path.exists():
        return []
    return [line.strip() for line in path.read_text(errors="replace").splitlines() if line.strip()]


def shortcut_files() -> List[Path]:
    return [place / SHORTCUT_NAME for place in SHORTCUT_PLACES if (place / SHORTCUT_NAME).exists()]


def remove_shortcuts():
    """Removes the shortcuts an earlier run made, so a run shows that it makes them."""
    for path in shortcut_files():
        path.unlink()


def settings(path: Path) -> Dict[str, str]:
    """The pairs of a setup.rc file, values of several lines joined by newlines."""
    return settings_text.settings_values(Path(path).read_text(errors="replace"))


def wait_for(condition: Callable[[], bool], timeout: float, what: str, interval: float = 0.02):
    """Waits until `condition` holds; fails after `timeout` seconds naming `what`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(interval)
    raise AssertionError("%s did not happen within %.0f s" % (what, timeout))


DECOMPRESSORS = [(b"\x1f\x8b", ["gzip", "-dc"]), (b"BZh", ["bzip2", "-dc"]), (b"\xfd7zXZ\x00", ["xz", "-dc"]),
                 (b"\x28\xb5\x2f\xfd", ["zstd", "-dc"]), (b"\x5d\x00\x00", ["xz", "--format=lzma", "-dc"])]


def tar_entries(archive: Path) -> List[tarfile.TarInfo]:
    """The members of a sample archive, decompressed with Debian's tools and read with tarfile."""
    data = Path(archive).read_bytes()
    for magic, command in DECOMPRESSORS:
        if data.startswith(magic):
            data = subprocess.run(command, input=data, capture_output=True, check=True, timeout=60).stdout
            break
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as tar:
        return tar.getmembers()


def tar_members(archive: Path) -> List[str]:
    """The member names of a sample archive as the archive gives them (directories end in "/")."""
    return [m.name + "/" if m.isdir() else m.name for m in tar_entries(archive)]


def archives_of(site_dir: Path) -> Iterable[Path]:
    return sorted((site_dir / ARCH / "release").rglob("*.tar*"))
