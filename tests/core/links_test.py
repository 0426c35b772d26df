"""Links, hard links, shortcuts and directories made under Wine, inspected from Linux: the bytes
and DOS attribute of "!<symlink>" files, link counts, the shortcut as lnkinfo reads it, and that
make_dirs comes back from broken directory links in its path."""
import os
import shutil
import subprocess
import unittest

from test_program import BUILD, run_test_program, test_program, wine_path

FILE_ATTRIBUTE_SYSTEM = 0x4


def dos_attributes(path):
    """Wine keeps the DOS attributes as hexadecimal text in the xattr user.DOSATTRIB."""
    try:
        value = os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False)
    except OSError:
        return 0
    return int(value.split(b"\0")[0].decode(), 16)


class LinksSeenFromLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        test_program("core_tests")
        cls.dir = os.path.join(BUILD, "links-on-disk")
        shutil.rmtree(cls.dir, ignore_errors=True)
        broken = os.path.join(cls.dir, "BrokenLinks")
        os.makedirs(broken)
        os.symlink("/nonexistent-kvx-target", os.path.join(broken, "dangling"))
        os.symlink("loop", os.path.join(broken, "loop"))
        os.symlink("no-such-file", os.path.join(broken, "to-file"))
        cls.run_result = run_test_program(
            "core_tests", "LinksOnDisk.*:Shortcut.*:MakeDirs.BrokenLinkInThePathEnds",
            {"KVX_LINKS_DIR": wine_path(cls.dir)})

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def test_windows_side_passed(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout + self.run_result.stderr)

    def test_cookie_files(self):
        cases = [
            (("SysAndLnkModesWriteCookieFiles", "libz.so"), b"libz.so.1"),
            (("SysAndLnkModesWriteCookieFiles", "up"), b"../lib/x"),
            (("SysAndLnkModesWriteCookieFiles", "lnk-mode"), b"libz.so.1"),
            (("WslModeAlwaysMakesALink", "wsl-rel"), b"target/file"),
            (("WslModeAlwaysMakesALink", "wsl-kvxdrive"), b"/kvxdrive/c/x"),
            (("NativeModeFallsBackForDanglingTargets", "dangling"), b"missing"),
        ]
        for parts, target in cases:
            with self.subTest(path="/".join(parts)):
                p = self.path(*parts)
                self.assertFalse(os.path.islink(p))
                with open(p, "rb") as f:
                    self.assertEqual(f.read(), b"!<symlink>" + target + b"\0")
                self.assertTrue(dos_attributes(p) & FILE_ATTRIBUTE_SYSTEM)
        self.assertEqual(os.path.getsize(self.path("SysAndLnkModesWriteCookieFiles", "libz.so")), 20)

    def test_failed_wsl_link_leaves_no_empty_file(self):
        # Wine refuses the reparse point; the file made for it must be gone.
        self.assertEqual(os.listdir(self.path("FailedWslLinkLeavesNothingBehind")), [])

    def test_hard_links(self):
        stats = [os.stat(self.path("HardLinksShareTheFile", n)) for n in ("original", "second", "replaced")]
        for st in stats:
            self.assertEqual(st.st_nlink, 3)
            self.assertEqual(st.st_ino, stats[0].st_ino)
        self.assertFalse(os.path.lexists(self.path("HardLinksShareTheFile", "from-nothing")))

    def test_directories(self):
        base = self.path("DirectoriesForTheTree")
        for rel in ("usr/share/doc", "tmp", "etc/setup", "var/log", "odd/a\uf03ab\uf03fc"):
            with self.subTest(rel=rel):
                self.assertTrue(os.path.isdir(os.path.join(base, rel)))
        self.assertFalse(os.path.exists(os.path.join(base, "var/log/setup.log")))

    def test_shortcut_read_by_lnkinfo(self):
        if not shutil.which("lnkinfo"):
            self.skipTest("lnkinfo (liblnk-utils) not installed")
        lnk = self.path("SavesTargetArgumentsAndIcon", "Korvex Terminal.lnk")
        out = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertIn("kvxterm.exe", out.stdout)
        self.assertIn("-i /Korvex-Terminal.ico -", out.stdout)
        self.assertIn("Korvex-Terminal.ico", out.stdout)
        # Names with non-ASCII letters: the shortcut file carries its UTF-8 name on disk, and its
        # target, arguments and icon are stored intact.
        japanese = "日本語 ディレクトリ"
        lnk = self.path("SavesTargetArgumentsAndIcon", f"Korvex {japanese}.lnk")
        self.assertTrue(os.path.isfile(lnk), os.listdir(self.path("SavesTargetArgumentsAndIcon")))
        out = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertIn("J\u00fcrgen\\korvex64\\bin\\kvxterm.exe", out.stdout)
        self.assertIn(f"-i /{japanese}.ico -", out.stdout)
        self.assertFalse(os.path.exists(self.path("NothingWithoutTheShellLinkObject", "none.lnk")))


if __name__ == "__main__":
    unittest.main()
