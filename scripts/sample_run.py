#!/usr/bin/env python3
"""The main job of scripts/run.sh when it is given no arguments: serves the sample repository
(build/sample-repo/release-1, made by scripts/make-sample-repo.py) from python's http.server on
127.0.0.1, runs the real program unattended against it into a fresh root, then prints what was
installed (from /etc/setup/installed.db and the file lists) and where the logs are.

    sample_run.py [PACKAGES]      (default: kvx-docs,kvx-hello)

Runs under the Wine prefix of the environment (scripts/run.sh sets it up). Everything the run
leaves is in build/sample-run/: the root, the local package directory, and the start directory
the program ran in. The functions that read an installation are shared with the end-to-end tests.
"""

import contextlib
import functools
import gzip
import http.server
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path
from typing import Dict, Iterator, List, NamedTuple, Optional, Sequence

TOP = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("KVX_BUILD_DIR", TOP / "build"))
SAMPLE = BUILD / "sample-repo"
# The key's name on each site; "--pubkey" is given its URL (WinINet under Wine opens no file://
# URL, which a local path would become).
SAMPLE_KEY_NAME = "sample-key.gpg"
DEFAULT_PACKAGES = "kvx-docs,kvx-hello"


def wine_path(path) -> str:
    """The Windows name of a Linux path: drive Z: and backslashes."""
    return "Z:" + str(path).replace("/", "\\")


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


@contextlib.contextmanager
def serve(directory: Path) -> Iterator[str]:
    """python's http.server on 127.0.0.1 serving `directory`; yields the site's URL."""
    handler = functools.partial(_QuietHandler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()
        thread.join(timeout=10)


def unattended_args(root: Path, local_dir: Path, packages: str, key_url: str, site: Optional[str] = None,
                    extra: Sequence[str] = ()) -> List[str]:
    """The program's options for an unattended run of the sample repository: from `site` (a
    URL) when given, else from the local package directory; `key_url` is where the sample key
    is served."""
    args = ["--quiet-mode", "--pubkey", key_url, "--root", wine_path(root),
            "--local-package-dir", wine_path(local_dir)]
    if site:
        args += ["--site", site, "--only-site"]
    else:
        args += ["--local-install"]
    if packages:
        args += ["--packages", packages]
    return args + list(extra)


class Installed(NamedTuple):
    name: str
    version: str
    requested: bool


def installed_packages(root: Path) -> List[Installed]:
    """The records of /etc/setup/installed.db under `root` (none when the file is missing)."""
    path = Path(root) / "etc" / "setup" / "installed.db"
    if not path.is_file():
        return []
    lines = path.read_bytes().decode("utf-8", errors="replace").split("\n")
    records = []
    for line in lines[1:] if lines and lines[0].startswith("INSTALLED.DB") else lines:
        fields = line.split()
        if len(fields) != 3:
            continue
        name, archive, flag = fields
        version = archive[len(name) + 1:] if archive.startswith(name + "-") else archive
        for suffix in (".tar.bz2", ".tar.gz", ".tar.xz", ".tar.zst", ".tar"):
            if version.endswith(suffix):
                version = version[:-len(suffix)]
                break
        records.append(Installed(name, version, flag == "1"))
    return records


def file_list(root: Path, name: str) -> Optional[List[str]]:
    """The lines of the package's file list /etc/setup/<name>.lst.gz, or None without one."""
    path = Path(root) / "etc" / "setup" / (name + ".lst.gz")
    if not path.is_file():
        return None
    with gzip.open(path, "rb") as f:
        return [line for line in f.read().decode("utf-8", errors="replace").split("\n") if line]


def log_files(root: Path, start_dir: Path) -> List[Path]:
    """Where the run left its logs: /var/log under the root once the root was known, else the
    start directory."""
    for directory in (Path(root) / "var" / "log", Path(start_dir)):
        found = [directory / name for name in ("setup.log", "setup.log.full") if (directory / name).is_file()]
        if found:
            return found
    return []


def report(root: Path, start_dir: Path, returncode: int) -> str:
    """What the run installed and where its logs are, as printed after the run."""
    lines = []
    packages = installed_packages(root)
    if packages:
        lines.append("Installed under %s (from /etc/setup/installed.db):" % root)
        for package in packages:
            files = file_list(root, package.name)
            entries = [line for line in files or [] if not line.endswith("/")]
            lines.append("  %s %s%s: %s" % (package.name, package.version, ", requested" if package.requested else "",
                                            "%d files" % len(entries) if files is not None else "no file list"))
            shown = entries if len(entries) <= 12 else entries[:10] + ["... and %d more" % (len(entries) - 10)]
            lines += ["      /" + entry if not entry.startswith("...") else "      " + entry for entry in shown]
    else:
        lines.append("Nothing is recorded as installed under %s." % root)
    sources = Path(root) / "usr" / "src"
    if sources.is_dir() and any(sources.iterdir()):
        lines.append("Source packages under /usr/src: %s" % ", ".join(sorted(p.name for p in sources.iterdir())))
    logs = log_files(root, start_dir)
    lines.append("Logs: %s" % (", ".join(str(p) for p in logs) if logs else "none written"))
    lines.append("The program's exit code: %d" % returncode)
    return "\n".join(lines) + "\n"


def run_program(args: Sequence[str], cwd: Path, timeout: float = 900) -> int:
    """Runs the program under Wine in `cwd`, its output passed through; its exit code."""
    program = BUILD / "setup-x86_64.exe"
    proc = subprocess.run(["wine", str(program), *args], cwd=cwd, stdin=subprocess.DEVNULL, timeout=timeout)
    return proc.returncode


def main(argv: Sequence[str], work: Optional[Path] = None) -> int:
    """The main job; `work` (default build/sample-run) is emptied first and holds the run."""
    packages = argv[1] if len(argv) > 1 else DEFAULT_PACKAGES
    if not (SAMPLE / "stamp").is_file():
        print("sample_run: %s is missing: build the project first (scripts/build.sh)" % SAMPLE, file=sys.stderr)
        return 1
    work = Path(work) if work else BUILD / "sample-run"
    shutil.rmtree(work, ignore_errors=True)
    root, local_dir = work / "root", work / "packages"
    local_dir.mkdir(parents=True)
    with serve(SAMPLE / "release-1") as site:
        args = unattended_args(root, local_dir, packages, site + SAMPLE_KEY_NAME, site=site,
                               extra=["--include-source"])
        print("Serving the sample repository at %s; running setup-x86_64.exe %s" % (site, " ".join(args)),
              flush=True)
        code = run_program(args, work)
        sys.stdout.flush()
    print()
    print(report(root, work, code), end="")
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
