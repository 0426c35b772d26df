"""Runs tests/tools/kvx_install_tool.exe (the installation engine's test driver) under Wine, and
builds the package archives and plans the end-to-end tests hand it.

Archives are made with Debian's tar and compressors (or Python's tarfile where a test needs names
that tar would not write); plans are the tool's tab-separated plan files.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence

import setup_runner
from test_program import wine_path

TOOLS = setup_runner.BUILD_DIR / "tests" / "tools"
TOOL = TOOLS / "kvx_install_tool.exe"

COMPRESSORS = {
    "": None,
    ".gz": ["gzip", "-9", "-c", "-n"],
    ".bz2": ["bzip2", "-9", "-c"],
    ".xz": ["xz", "-6", "-c"],
    ".lzma": ["xz", "--format=lzma", "-c"],
    ".zst": ["zstd", "-q", "-19", "-c"],
}


@dataclass
class ToolRun:
    returncode: Optional[int]
    stdout: str
    log: str = ""  # setup.log.full left in the working directory
    lines: List[str] = field(default_factory=list)

    def members(self) -> Dict[str, int]:
        """name -> result of the "member" lines of an extract run."""
        out = {}
        for line in self.lines:
            if line.startswith("member "):
                _, result, _type, name = line.split(" ", 3)
                out[name] = int(result)
        return out

    def value(self, key: str) -> str:
        """A key=value field of the tool's lines ("end error=0 ...", the counters)."""
        for line in self.lines:
            for word in line.split():
                if word.startswith(key + "="):
                    return word[len(key) + 1:]
        raise KeyError(key)


def run_tool(args: Sequence[str], cwd: Path, timeout: float = 240) -> ToolRun:
    """Runs the tool with `args` in `cwd` and collects its output and full log."""
    if not TOOL.exists():
        raise FileNotFoundError(f"{TOOL} is not built")
    setup_runner.ensure_prefix()
    proc = subprocess.run(["wine", str(TOOL), *args], cwd=cwd, env=setup_runner.wine_environment(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout)
    text = proc.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    log_path = Path(cwd) / "setup.log.full"
    log = log_path.read_bytes().decode("utf-8", errors="replace").replace("\r\n", "\n") if log_path.exists() else ""
    return ToolRun(proc.returncode, text, log, text.splitlines())


def compress(path: Path, suffix: str) -> Path:
    """Compresses the tar file `path` into path + suffix with Debian's tool; the plain file stays."""
    if not suffix:
        return path
    out = Path(str(path) + suffix)
    with open(path, "rb") as src, open(out, "wb") as dst:
        subprocess.run(COMPRESSORS[suffix], stdin=src, stdout=dst, check=True)
    return out


def gnu_tar(tree: Path, out: Path, members: Sequence[str] = (".",), extra: Sequence[str] = ()) -> Path:
    """A GNU-format tar of `members` below `tree` (owner and group 0, sorted names)."""
    subprocess.run(["tar", "--format=gnu", "--owner=0", "--group=0", "--sort=name", *extra,
                    "-cf", str(out), "-C", str(tree), *members], check=True)
    return out


def sha512(path: Path) -> str:
    return hashlib.sha512(Path(path).read_bytes()).hexdigest()


def plan_line(name: str, version: str, archive: Path, requires: Sequence[str] = (), flag: str = "",
              digest: bool = True) -> str:
    """One install step of a plan file."""
    fields = ["install", name, version, wine_path(archive), str(Path(archive).stat().st_size),
              sha512(archive) if digest else "-", ",".join(requires) if requires else "-"]
    if flag:
        fields.append(flag)
    return "\t".join(fields)


def write_plan(path: Path, lines: Sequence[str]) -> Path:
    Path(path).write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    return path


def fresh_dir(prefix: str) -> Path:
    return Path(tempfile.mkdtemp(prefix=prefix))


def remove(path: Path) -> None:
    shutil.rmtree(path, ignore_errors=True)
