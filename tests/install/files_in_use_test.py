"""Files in use, end to end under Wine: a helper program of the tests holds a DLL of the root
loaded (the unattended run stops it step by step, up to TerminateProcess, and then writes the file
in place), or holds a file open without sharing (the file is written beside it as ".new" and
replaced at the next reboot, exit code 118; with "-r" it is left alone and the package is not
recorded).
"""

import os
import select
import shutil
import subprocess
import time
import unittest
from pathlib import Path

import install_tool
import setup_runner
from install_tool import plan_line, run_tool, write_plan
from test_program import wine_path

SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"


def start_holder(program: str, path: Path, seconds: int = 120) -> subprocess.Popen:
    """Starts tests/tools/<program>.exe on `path` and waits (bounded) until it says "ready"."""
    proc = subprocess.Popen(["wine", str(install_tool.TOOLS / (program + ".exe")), wine_path(path), str(seconds)],
                            env=setup_runner.wine_environment(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    seen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 1)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 1024)
            if not chunk:
                break
            seen += chunk
            if b"ready" in seen:
                return proc
    proc.kill()
    raise AssertionError(f"{program} did not get hold of {path}: {seen!r}")


def reg_query(value: str) -> str:
    proc = subprocess.run(["wine", "reg", "query", SESSION_MANAGER, "/v", value], env=setup_runner.wine_environment(),
                          capture_output=True, timeout=60)
    return proc.stdout.decode("utf-8", errors="replace")


class FilesInUse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("kvx_install_tool", "hold_module", "hold_file", "standin_kill"):
            if not (install_tool.TOOLS / (tool + ".exe")).exists():
                raise unittest.SkipTest(tool + ".exe is not built")
        cls.work = install_tool.fresh_dir("kvx-inuse-")
        cls.holders = []

    @classmethod
    def tearDownClass(cls):
        for proc in cls.holders:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=30)
        subprocess.run(["wine", "reg", "delete", SESSION_MANAGER, "/v", "PendingFileRenameOperations", "/f"],
                       env=setup_runner.wine_environment(), capture_output=True, timeout=60)
        install_tool.remove(cls.work)

    def package(self, version: str, dll: bytes, data: bytes) -> Path:
        tree = self.work / ("tree-" + version)
        (tree / "usr/bin").mkdir(parents=True)
        (tree / "usr/share/held").mkdir(parents=True)
        (tree / "usr/bin/held.dll").write_bytes(dll)
        (tree / "usr/share/held/data.txt").write_bytes(data)
        plain = install_tool.gnu_tar(tree, self.work / ("held-%s.tar" % version), ["usr"])
        return install_tool.compress(plain, ".xz")

    def run_plan(self, root, lines, *options):
        plan = write_plan(self.work / "plan.txt", lines)
        cwd = self.work / "cwd"
        cwd.mkdir(exist_ok=True)
        for log in cwd.glob("setup.log*"):
            log.unlink()
        return run_tool(["run", wine_path(root), wine_path(plan), "-q", "--no-write-registry", *options], cwd=cwd,
                        timeout=200)

    def installed_db(self, root) -> str:
        return (root / "etc/setup/installed.db").read_text()

    def test_held_module_then_held_file(self):
        dll = (install_tool.TOOLS / "held_module.dll").read_bytes()
        root = self.work / "kvx inuse (root)"
        (root / "bin").mkdir(parents=True)
        shutil.copy(install_tool.TOOLS / "standin_kill.exe", root / "bin/kill.exe")
        v1 = self.package("1", dll, b"one\n")
        run = self.run_plan(root, [plan_line("held", "1", v1)])
        self.assertEqual(run.returncode, 0, run.stdout)

        # A process that has the DLL loaded and ignores -TERM and -KILL (the stand-in kill.exe
        # only records its command line): after the third failure it is terminated, and the
        # fourth attempt writes the file in place.
        holder = start_holder("hold_module", root / "bin/held.dll")
        self.holders.append(holder)
        v2 = self.package("2", dll + b"\0" * 512, b"two\n")
        started = time.monotonic()
        run = self.run_plan(root, ["erase\theld", plan_line("held", "2", v2)])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.value("reboot_needed"), "0")
        self.assertEqual((root / "bin/held.dll").read_bytes(), dll + b"\0" * 512)
        self.assertFalse((root / "bin/held.dll.new").exists())
        holder.wait(timeout=30)  # ended by TerminateProcess
        self.assertIn("TerminateProcess succeeded on pid", run.log)
        pid = run.log.split("TerminateProcess succeeded on pid ")[1].split()[0]
        kill_exe = wine_path(root / "bin/kill.exe")
        self.assertEqual((root / "bin/kill.exe.record").read_text(encoding="utf-8").splitlines(),
                         ['"%s" -TERM -W %s' % (kill_exe, pid), '"%s" -KILL -W %s' % (kill_exe, pid)])
        # The holder is listed by its executable and pid.
        self.assertIn("hold_module.exe (pid %s)" % pid, run.log)
        self.assertIn("held held-2.tar.bz2 0", self.installed_db(root))
        self.assertLess(time.monotonic() - started, 120)

        # A process that holds the file open without sharing: no process has it as a module, so
        # after the attempts the file is written beside it and replaced at the next reboot.
        holder = start_holder("hold_file", root / "usr/share/held/data.txt")
        self.holders.append(holder)
        v3 = self.package("3", dll + b"\0" * 512, b"three\n")
        run = self.run_plan(root, ["erase\theld", plan_line("held", "3", v3)])
        self.assertEqual(run.returncode, 118, run.stdout)
        self.assertEqual(run.value("reboot_needed"), "1")
        self.assertEqual((root / "usr/share/held/data.txt").read_bytes(), b"two\n")
        self.assertEqual((root / "usr/share/held/data.txt.new").read_bytes(), b"three\n")
        self.assertIn("Scheduled reboot replacement of file", run.log)
        self.assertIn("held held-3.tar.bz2 0", self.installed_db(root))
        pending = reg_query("PendingFileRenameOperations")
        self.assertIn("data.txt.new", pending)
        self.assertIn("0x1", reg_query("AllowProtectedRenames"))

        # With "-r" the file is left as it is, an error is counted and the package not recorded.
        v4 = self.package("4", dll + b"\0" * 512, b"four\n")
        run = self.run_plan(root, ["erase\theld", plan_line("held", "4", v4)], "-r")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.value("reboot_needed"), "0")
        self.assertEqual(run.value("exit_message_id"), "117")
        self.assertIn("Not replacing in-use file kvxfile:///usr/share/held/data.txt", run.log)
        self.assertEqual((root / "usr/share/held/data.txt").read_bytes(), b"two\n")
        self.assertNotIn("held ", self.installed_db(root))
        holder.kill()
        holder.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
