"""Runs setup-x86_64.exe under Wine the way a user would, for the end-to-end tests.

A run gets its arguments, a start directory, extra environment variables and a time limit, and
hands back the exit code, the standard output and error (CRLF line ends turned into LF), and the
log files the program left in its start directory.

The program and the Wine prefix come from the environment that CTest and scripts/test.sh set:
KVX_BUILD_DIR (the build directory, default <source>/build) and KVX_WINEPREFIX (default
<build>/wineprefix). A prefix that is not ready yet is made here, set to Windows 10, as
scripts/wine-env.sh does.
"""

import os
import signal
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence

SOURCE_DIR = Path(os.environ.get("KVX_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("KVX_BUILD_DIR", SOURCE_DIR / "build"))
WINEPREFIX = Path(os.environ.get("KVX_WINEPREFIX", BUILD_DIR / "wineprefix"))
SETUP_EXE = BUILD_DIR / "setup-x86_64.exe"

# The names of the program's log files in its start directory.
LOG_NAMES = ("setup.log", "setup.log.full")

DEFAULT_TIMEOUT = 120


@dataclass
class SetupRun:
    """What one run of the program left behind."""

    args: List[str]
    start_dir: Path
    returncode: Optional[int]  # None when the run was stopped at its time limit
    stdout: str
    stderr: str
    timed_out: bool = False
    logs: Dict[str, str] = field(default_factory=dict)  # log file name -> text

    def log(self, name: str = "setup.log.full") -> Optional[str]:
        """Text of one log file, or None when the program did not write it."""
        return self.logs.get(name)


def wine_environment(extra: Optional[Mapping[str, Optional[str]]] = None) -> Dict[str, str]:
    """The environment for a Windows program: ours, the test prefix, and `extra` on top (a value
    of None removes the variable)."""
    env = dict(os.environ)
    env["WINEPREFIX"] = str(WINEPREFIX)
    env.setdefault("WINEDEBUG", "-all")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=d;winemenubuilder.exe=d;winebrowser.exe=d"
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def ensure_prefix(timeout: float = 300) -> None:
    """Makes the Wine prefix (Windows 10) when it is not ready; scripts/test.sh usually has."""
    if (WINEPREFIX / ".kvx-ready").exists():
        return
    env = wine_environment()
    WINEPREFIX.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineboot", "-i"], env=env, timeout=timeout,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", "win10", "/f"],
                   env=env, timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wine", "reg", "add",
                    "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                    "/v", "Tahoma", "/t", "REG_MULTI_SZ", "/d", "wqy-microhei.ttc,WenQuanYi Micro Hei", "/f"],
                   env=env, timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wine", "reg", "add",
                    "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                    "/v", "Arial", "/t", "REG_MULTI_SZ", "/d", "wqy-microhei.ttc,WenQuanYi Micro Hei", "/f"],
                   env=env, timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wineserver", "-w"], env=env, timeout=timeout, check=False)
    (WINEPREFIX / ".kvx-ready").touch()


def read_logs(directory: Path) -> Dict[str, str]:
    """The program's log files found in `directory`, by name."""
    logs = {}
    for name in LOG_NAMES:
        path = Path(directory) / name
        if path.is_file():
            logs[name] = path.read_bytes().decode("utf-8", errors="replace").replace("\r\n", "\n")
    return logs


def _text(data: Optional[bytes]) -> str:
    return (data or b"").decode("utf-8", errors="replace").replace("\r\n", "\n")


def run_setup(args: Sequence[str] = (), start_dir: Optional[os.PathLike] = None,
              env: Optional[Mapping[str, Optional[str]]] = None,
              timeout: float = DEFAULT_TIMEOUT, exe: Optional[os.PathLike] = None,
              stdin: Optional[bytes] = None) -> SetupRun:
    """Runs the program with `args` in `start_dir` (a new temporary directory when None, kept for
    the caller to inspect) and waits at most `timeout` seconds; a run that takes longer is killed
    and reported with timed_out set."""
    ensure_prefix()
    program = Path(exe) if exe else SETUP_EXE
    if not program.is_file():
        raise FileNotFoundError(f"{program} is not built")
    if start_dir is None:
        start_dir = tempfile.mkdtemp(prefix="kvx-run-")
    start_dir = Path(start_dir)
    command = ["wine", str(program), *args]
    # A session of its own, so a run that hangs can be ended with everything it started.
    proc = subprocess.Popen(command, cwd=start_dir, env=wine_environment(env),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    timed_out = False
    try:
        out, err = proc.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = proc.communicate()
    return SetupRun(args=list(args), start_dir=start_dir,
                    returncode=None if timed_out else proc.returncode,
                    stdout=_text(out), stderr=_text(err), timed_out=timed_out,
                    logs=read_logs(start_dir))


def site_directory_name(url: str) -> str:
    """A site URL as the local package directory names its directory: every character but letters,
    digits and "-_.!*()," percent-escaped, in lower-case hex."""
    return "".join(c if c.isalnum() or c in "-_.!*()," else "%%%02x" % ord(c) for c in url)
