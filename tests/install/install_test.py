"""The install run end to end: plans made here are carried out under Wine by
tests/tools/kvx_install_tool.exe (the install run, then the post-install run) into a fresh root,
and what they leave is checked from Linux: the standard directories, installed.db, the file lists
(read with zcat), the scripts' ".done" marks and their order, and the removal by file list.
"""

import gzip
import os
import re
import shutil
import subprocess
import tarfile
import io
import unittest
from pathlib import Path

import install_tool
from install_tool import plan_line, run_tool, write_plan
from test_program import wine_path

STANDARD_DIRECTORIES = [
    "bin", "dev", "dev/mqueue", "dev/shm", "etc", "etc/fstab.d", "home", "lib", "tmp", "usr", "usr/bin",
    "usr/lib", "usr/local", "usr/local/bin", "usr/local/etc", "usr/local/lib", "usr/src", "usr/tmp",
    "var/log", "var/run", "var/tmp",
]
# /usr/bin and /usr/lib are mounts of the root's bin and lib.
ON_DISK = {"usr/bin": "bin", "usr/lib": "lib"}


def write_tree(base: Path, files: dict):
    """files: relative name -> bytes (a file), None (a directory) or ("link", target) / ("hard", name)."""
    for name, content in files.items():
        path = base / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if content is None:
            path.mkdir(exist_ok=True)
        elif isinstance(content, tuple) and content[0] == "link":
            os.symlink(content[1], path)
        elif isinstance(content, tuple) and content[0] == "hard":
            os.link(base / content[1], path)
        else:
            path.write_bytes(content)


def zcat(path: Path) -> list:
    return subprocess.run(["zcat", str(path)], capture_output=True, check=True).stdout.decode().split("\n")


class InstallRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not install_tool.TOOL.exists():
            raise unittest.SkipTest("kvx_install_tool.exe is not built")
        cls.work = install_tool.fresh_dir("kvx-install-")

    @classmethod
    def tearDownClass(cls):
        install_tool.remove(cls.work)

    def make_root(self, name):
        root = self.work / ("root (Jürgen) " + name)
        (root / "bin").mkdir(parents=True)
        # The stand-in shell runs the ".sh" scripts and records what it was given.
        for shell in ("bash", "dash"):
            shutil.copy(install_tool.TOOLS / "standin_shell.exe", root / "bin" / (shell + ".exe"))
        return root

    def package(self, name, files, suffix=".tar.xz", members=None):
        tree = self.work / ("tree-" + name)
        shutil.rmtree(tree, ignore_errors=True)
        tree.mkdir()
        write_tree(tree, files)
        plain = install_tool.gnu_tar(tree, self.work / (name + ".tar"), members or sorted(os.listdir(tree)))
        archive = install_tool.compress(plain, suffix[len(".tar"):])
        final = self.work / (name + suffix)
        if archive != final:
            archive.rename(final)
        return final

    def run_plan(self, root, lines, *options, timeout=240):
        plan = write_plan(self.work / "plan.txt", lines)
        cwd = self.work / "cwd"
        cwd.mkdir(exist_ok=True)
        for log in cwd.glob("setup.log*"):
            log.unlink()
        return run_tool(["run", wine_path(root), wine_path(plan), "-q", "--no-write-registry", *options],
                        cwd=cwd, timeout=timeout)

    def test_two_packages_install_then_uninstall(self):
        root = self.make_root("two")
        alpha = self.package("alpha", {
            "usr/bin/alpha.exe": b"MZ alpha",
            "usr/share/alpha/data.txt": b"alpha data\n",
            "usr/share/alpha/link": ("link", "data.txt"),
            "usr/share/alpha/hard": ("hard", "usr/share/alpha/data.txt"),
            "usr/share/doc/alpha": None,
            "etc/postinstall/0p_alpha.bat": b"@exit /b 0\r\n",
            "etc/postinstall/alpha.cmd": b"@exit /b 0\r\n",
            "etc/postinstall/zr_alpha.sh": b"exit 0\n",
            ".PKGINFO": b"pkgname = alpha\n",
        })
        beta = self.package("beta", {
            "usr/share/beta/readme": b"beta\n",
            "usr/share/beta/dirlink": ("link", "../alpha"),
            "etc/postinstall/beta.bat": b"@exit /b 0\r\n",
            "etc/postinstall/beta-fail.bat": b"@exit /b 3\r\n",
        }, suffix=".tar.zst")
        # Beta needs alpha but comes first in the plan: the scripts follow the dependencies.
        run = self.run_plan(root, [plan_line("beta", "2.0", beta, requires=["alpha"]),
                                   plan_line("alpha", "1.0", alpha)])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.value("reboot_needed"), "0")
        # Unattended and without errors the closing note stays as it was.
        self.assertEqual(run.value("exit_message_id"), "0")

        for directory in STANDARD_DIRECTORIES:
            self.assertTrue((root / ON_DISK.get(directory, directory)).is_dir(), directory)
        self.assertEqual((root / "var/run/utmp").stat().st_size, 0)
        self.assertEqual((root / "etc/setup/installed.db").read_text(),
                         "INSTALLED.DB 3\nalpha alpha-1.0.tar.bz2 0\nbeta beta-2.0.tar.bz2 0\n")

        # The file list: every member but the symbolic links in archive order, then the links;
        # names beginning with '.' are neither listed nor extracted.
        alpha_list = zcat(root / "etc/setup/alpha.lst.gz")
        self.assertEqual(alpha_list, [
            "etc/", "etc/postinstall/", "etc/postinstall/0p_alpha.bat", "etc/postinstall/alpha.cmd",
            "etc/postinstall/zr_alpha.sh", "usr/", "usr/bin/", "usr/bin/alpha.exe", "usr/share/",
            "usr/share/alpha/", "usr/share/alpha/data.txt", "usr/share/alpha/hard", "usr/share/doc/",
            "usr/share/doc/alpha/", "usr/share/alpha/link", ""])
        self.assertFalse((root / ".PKGINFO").exists())
        self.assertEqual((root / "bin/alpha.exe").read_bytes(), b"MZ alpha")
        self.assertEqual((root / "usr/share/alpha/hard").stat().st_ino, (root / "usr/share/alpha/data.txt").stat().st_ino)
        self.assertTrue((root / "usr/share/alpha/link").read_bytes().startswith(b"!<symlink>data.txt"))

        # Scripts: the perpetual one stays, successful run-once ones are marked done, the failing
        # one stays to be run again.
        post = root / "etc/postinstall"
        self.assertTrue((post / "0p_alpha.bat").exists())
        for done in ("alpha.cmd", "zr_alpha.sh", "beta.bat"):
            self.assertTrue((post / (done + ".done")).exists(), done)
            self.assertFalse((post / done).exists(), done)
        self.assertTrue((post / "beta-fail.bat").exists())
        ran = [m.group(1) for m in re.finditer(r"running: .*?postinstall[\\/]([\w.-]+)", run.log)]
        self.assertEqual(ran, ["0p_alpha.bat", "alpha.cmd", "beta-fail.bat", "beta.bat", "zr_alpha.sh"])
        self.assertIn("Package: _/beta\n\tbeta-fail.bat exit code 3\n", run.stdout.replace("\r", ""))
        bash_runs = (root / "bin/bash.exe.record").read_text(encoding="utf-8")
        self.assertIn("arg=/etc/postinstall/zr_alpha.sh", bash_runs)

        # A native directory link where beta's link member stands (what Windows makes with the
        # native symlink type): uninstalling removes the link, not what it leads to.
        (root / "usr/share/beta/dirlink").unlink()
        os.symlink("../alpha", root / "usr/share/beta/dirlink")
        # A file of the user's own keeps its directory.
        (root / "usr/share/alpha/mine.txt").write_text("mine\n")

        run = self.run_plan(root, ["erase\tbeta", "erase\talpha"])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(run.value("packages_uninstalled"), "2")
        self.assertEqual((root / "etc/setup/installed.db").read_text(), "INSTALLED.DB 3\n")
        self.assertFalse((root / "etc/setup/alpha.lst.gz").exists())
        self.assertFalse((root / "etc/setup/beta.lst.gz").exists())
        # The link is removed as a link. Wine opens a Linux directory link as the directory it
        # leads to even when told to open the link itself, so there the delete is refused (145)
        # and the link stays; what it leads to must stay either way.
        self.assertRegex(run.log, r"unlink .*usr/share/beta/dirlink\n")
        self.assertEqual((root / "usr/share/alpha/mine.txt").read_text(), "mine\n")
        for gone in ("bin/alpha.exe", "usr/share/alpha/data.txt", "usr/share/alpha/hard", "usr/share/alpha/link",
                     "usr/share/doc/alpha", "etc/postinstall/alpha.cmd"):
            self.assertFalse(os.path.lexists(root / gone), gone)
        # Parents go only when they are empty.
        self.assertEqual((root / "usr/share/alpha/mine.txt").read_text(), "mine\n")
        self.assertTrue((root / "usr").is_dir())
        # Marks and the failed script are not in the lists: they stay.
        self.assertTrue((post / "alpha.cmd.done").exists())

    def test_edge_cases_are_counted_errors_not_successes(self):
        root = self.make_root("edges")
        source = self.package("alpha-src", {"alpha-1.0/alpha.c": b"int main;\n"}, suffix=".tar.gz")
        empty = self.work / "empty.tar.gz"
        empty.write_bytes(gzip.compress(b"\0" * 1024))
        good = self.package("good", {"usr/share/good/file": b"good\n"})
        # A member that fails (a name that leads out of the root) and one cut short.
        buf = io.BytesIO()
        with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
            for name in ("usr/share/hostile/ok", "usr/../../escape"):
                info = tarfile.TarInfo(name)
                info.size = 2
                t.addfile(info, io.BytesIO(b"ok"))
        hostile = self.work / "hostile.tar"
        hostile.write_bytes(buf.getvalue())
        whole = self.package("cut", {"usr/share/cut/a": os.urandom(50000), "usr/share/cut/b": os.urandom(50000)},
                             suffix=".tar.bz2")
        cut = self.work / "cut-short.tar.bz2"
        cut.write_bytes(whole.read_bytes()[: whole.stat().st_size * 2 // 3])
        missing = self.work / "missing.tar.xz"
        missing.write_bytes(b"x")
        ghost = plan_line("ghost", "1", missing).split("\t")
        ghost[3] = "-"

        lines = [
            plan_line("alpha", "1.0", source, flag="source"),
            plan_line("empty", "1", empty),
            plan_line("good", "1", good),
            plan_line("hostile", "1", hostile),
            plan_line("cut", "1", cut),
            "\t".join(ghost),
            plan_line("orphan", "1", good, flag="orphan"),
        ]
        missing.unlink()
        run = self.run_plan(root, lines)
        self.assertEqual(run.returncode, 0, run.stdout)
        # Errors with members handled: "Installation incomplete", unattended too.
        self.assertEqual(run.value("exit_message_id"), "117")
        self.assertEqual((root / "usr/src/alpha-1.0/alpha.c").read_bytes(), b"int main;\n")
        self.assertFalse((root / "etc/setup/alpha.lst.gz").exists())
        self.assertFalse((root / "etc/setup/empty.lst.gz").exists())
        self.assertEqual((root / "etc/setup/installed.db").read_text(),
                         "INSTALLED.DB 3\nempty empty-1.tar.bz2 0\ngood good-1.tar.bz2 0\n")
        self.assertIn("Can't open  for reading: No such file", run.log)
        self.assertIn("error: no package record for orphan", run.log)
        self.assertIn("Corrupt or truncated archive", run.log)
        self.assertFalse((root.parent / "escape").exists())
        self.assertEqual((root / "usr/share/hostile/ok").read_bytes(), b"ok")
        # Failed members are still in the list, so an uninstall removes what exists of them.
        self.assertIn("usr/../../escape", zcat(root / "etc/setup/hostile.lst.gz"))

    def test_a_long_file_list_line_is_one_name(self):
        root = self.make_root("longline")
        (root / "usr/share").mkdir(parents=True)
        (root / "usr/share/victim").write_text("keep me\n")
        (root / "etc/setup").mkdir(parents=True)
        (root / "etc/setup/installed.db").write_text("INSTALLED.DB 3\nlong long-1.tar.bz2 0\n")
        # A reader that took 4095 bytes at a time would see "usr/share/victim" as a name of its own.
        with gzip.open(root / "etc/setup/long.lst.gz", "wb") as f:
            f.write(b"a" * 4095 + b"usr/share/victim\nusr/share/gone\n")
        (root / "usr/share/gone").write_text("listed\n")
        run = self.run_plan(root, ["erase\tlong"])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual((root / "usr/share/victim").read_text(), "keep me\n")
        self.assertFalse((root / "usr/share/gone").exists())

    def test_list_names_that_leave_the_root_are_not_removed(self):
        root = self.make_root("listescape")
        outside = self.work / "list-outside"
        outside.mkdir(exist_ok=True)
        (outside / "precious").write_text("precious\n")
        (root / "etc/setup").mkdir(parents=True)
        (root / "etc/setup/installed.db").write_text("INSTALLED.DB 3\nbad bad-1.tar.bz2 0\n")
        (root / "usr/share").mkdir(parents=True)
        os.symlink(outside, root / "usr/share/out")
        rel = os.path.relpath(outside / "precious", root)
        with gzip.open(root / "etc/setup/bad.lst.gz", "wb") as f:
            f.write(("%s\n/%s\nusr/share/out/precious\nC:/x\n" % (rel, outside / "precious")).encode())
        run = self.run_plan(root, ["erase\tbad"])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual((outside / "precious").read_text(), "precious\n")
        self.assertIn("error: not removing", run.log)

    def test_a_corrupt_archive_stops_the_run_before_anything_changes(self):
        root = self.make_root("corrupt")
        good = self.package("first", {"usr/share/first/file": b"first\n"})
        bad = self.package("second", {"usr/share/second/file": b"second\n"})
        line = plan_line("second", "1", bad).split("\t")
        line[5] = "0" * 128
        run = self.run_plan(root, [plan_line("first", "1", good), "\t".join(line)])
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("Package second has a corrupt local copy, please remove and retry.", run.log)
        self.assertFalse((root / "usr/share/first").exists())
        self.assertFalse((root / "etc/setup/installed.db").exists())


if __name__ == "__main__":
    unittest.main()
