"""An unattended run of the program from a local package directory: the index written here is
loaded, "--packages" requests a package, the solver worker solves the picks and the plan is logged
("Augmented Transaction List:") with the requested package and its dependency. The run goes
through every page before the solver (source, root, local directory, chooser)."""

import hashlib
import tempfile
import unittest
from pathlib import Path

import setup_runner


def block(local, name, version, extra=""):
    """A version block whose archive is in the local directory (installing from a local directory
    drops the versions without one)."""
    path = f"x86_64/release/{name}/{name}-{version}.tar.xz"
    archive = local / path
    archive.parent.mkdir(parents=True, exist_ok=True)
    data = f"{name} {version}\n".encode() * 10
    archive.write_bytes(data)
    return f"version: {version}\ninstall: {path} {len(data)} {hashlib.md5(data).hexdigest()}\n{extra}"


def index(local):
    return ("release: korvex\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n"
            "@ base-files\ncategory: Base\n" + block(local, "base-files", "1") +
            "@ tool\ncategory: Devel\n" + block(local, "tool", "3", "requires: lib\n") +
            "@ lib\ncategory: Libs\n" + block(local, "lib", "1") +
            "@ other\ncategory: Utils\n" + block(local, "other", "2"))


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class UnattendedSolveTest(unittest.TestCase):
    def test_packages_option_is_solved_and_the_plan_logged(self):
        work = Path(tempfile.mkdtemp(prefix="kvx-solve-run-"))
        local, root = work / "local", work / "root"
        (local / "x86_64").mkdir(parents=True)
        (local / "x86_64" / "setup.ini").write_text(index(local))
        root.mkdir()
        run = setup_runner.run_setup(["--quiet-mode", "--local-install", "--local-package-dir", windows_path(local),
                                      "--root", windows_path(root), "--packages", "tool", "--no-desktop",
                                      "--no-shortcuts"], work, timeout=180)
        self.assertFalse(run.timed_out)
        # The local directory page moves the logs under the root.
        moved = setup_runner.read_logs(root / "var" / "log")
        log = moved.get("setup.log.full") or run.log() or ""
        self.assertIn("Added manual package tool", log)
        plan = log[log.rindex("Augmented Transaction List:"):]
        self.assertRegex(plan, r"install base-files +1 ")
        self.assertRegex(plan, r"install lib +1 ")
        self.assertRegex(plan, r"install tool +3 ")
        self.assertNotIn("other", plan)


if __name__ == "__main__":
    unittest.main()
