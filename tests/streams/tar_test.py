"""Tar archives made by Debian's tar (and Python's tarfile for names tar will not write),
extracted member by member under Wine through the program's detection, tar reader and
archive::extract_member_to (tests/tools/kvx_install_tool.exe extract), and checked from Linux.
"""

import io
import os
import random
import stat
import tarfile
import unittest
from pathlib import Path

import install_tool
from install_tool import run_tool
from test_program import wine_path

LONG_DIR = "d" * 200
NAME_300 = LONG_DIR + "/" + "f" * 99                    # over 100: a GNU 'L' record
NAME_4000 = "/".join(["e" * 194] * 20)                   # 3899 bytes: still read
NAME_5000 = "/".join(["g" * 199] * 25)                   # over 4096: logged and passed over


def tar_bytes(entries, fmt=tarfile.GNU_FORMAT, pax_headers=None):
    """An archive from (TarInfo, data) pairs, written by Python's tarfile."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt, pax_headers=pax_headers or {}) as t:
        for info, data in entries:
            t.addfile(info, io.BytesIO(data) if data is not None else None)
    return buf.getvalue()


def member(name, data=b"", kind=tarfile.REGTYPE, link="", mode=0o644, pax=None):
    info = tarfile.TarInfo(name)
    info.type = kind
    has_data = kind in (tarfile.REGTYPE, tarfile.CONTTYPE)
    info.size = len(data) if has_data else 0
    info.linkname = link
    info.mode = mode
    info.mtime = 1700000000
    if pax:
        info.pax_headers = pax
    return info, (data if has_data else None)


class TarArchives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not install_tool.TOOL.exists():
            raise unittest.SkipTest("kvx_install_tool.exe is not built")
        cls.work = install_tool.fresh_dir("kvx-tar-")

    @classmethod
    def tearDownClass(cls):
        install_tool.remove(cls.work)

    def new_root(self, name):
        # Blanks, an umlaut and CJK in the root: member names become wide long paths.
        root = self.work / ("root Jürgen 日本語 " + name)
        root.mkdir()
        return root

    def extract(self, root, archive, prefix="/"):
        run = run_tool(["extract", wine_path(root), wine_path(archive), prefix], cwd=self.work)
        self.assertEqual(run.returncode, 0, run.stdout)
        return run

    def make_tree(self):
        tree = self.work / "tree"
        if tree.exists():
            return tree
        (tree / "usr/share/doc/p").mkdir(parents=True)
        (tree / "usr/share/doc/p/README").write_text("read me\n")
        (tree / "usr/share/empty").write_bytes(b"")
        (tree / "usr/share/tool").write_bytes(b"#!/bin/sh\n")
        os.chmod(tree / "usr/share/tool", 0o755)
        os.link(tree / "usr/share/doc/p/README", tree / "usr/share/doc/p/HARDLINK")
        os.symlink("README", tree / "usr/share/doc/p/SYMLINK")
        (tree / "usr/share/private").mkdir()
        os.chmod(tree / "usr/share/private", 0o700)
        (tree / "usr/share" / LONG_DIR).mkdir()
        (tree / "usr/share" / NAME_300).write_text("long\n")
        os.mkfifo(tree / "usr/share/fifo")
        return tree

    def test_gnu_archives_of_every_codec(self):
        tree = self.make_tree()
        plain = install_tool.gnu_tar(tree, self.work / "gnu.tar", ["usr"])
        for suffix in install_tool.COMPRESSORS:
            with self.subTest(codec=suffix or "none"):
                archive = install_tool.compress(plain, suffix)
                root = self.new_root("gnu" + suffix)
                run = self.extract(root, archive)
                results = run.members()
                self.assertEqual(run.value("error"), "0", run.stdout)
                self.assertTrue(all(r == 0 for r in results.values()), run.stdout)
                # The FIFO is passed over with a warning, never handed to the caller.
                self.assertNotIn("usr/share/fifo", results)
                self.assertIn("warning: not extracting special file usr/share/fifo", run.log)
                self.assertEqual((root / "usr/share/doc/p/README").read_text(), "read me\n")
                self.assertEqual((root / "usr/share/empty").stat().st_size, 0)
                self.assertEqual((root / "usr/share" / NAME_300).read_text(), "long\n")
                # The hard link shares the file (a link count of 2 from Linux).
                self.assertEqual((root / "usr/share/doc/p/HARDLINK").stat().st_ino,
                                 (root / "usr/share/doc/p/README").stat().st_ino)
                # Under Wine symbolic links become "!<symlink>" system files holding the text.
                link = (root / "usr/share/doc/p/SYMLINK").read_bytes()
                self.assertTrue(link.startswith(b"!<symlink>README"), link)
                # Modes come through the ACL made from the member's mode.
                self.assertEqual(stat.S_IMODE((root / "usr/share/tool").stat().st_mode) & 0o111, 0o111)
                private = stat.S_IMODE((root / "usr/share/private").stat().st_mode)
                self.assertEqual(private & 0o700, 0o700)
                self.assertEqual(private & 0o007, 0)
                self.assertEqual(int((root / "usr/share/doc/p/README").stat().st_mtime),
                                 int((tree / "usr/share/doc/p/README").stat().st_mtime))
                self.assertFalse((root / "usr/share/fifo").exists())

    def test_long_names_pax_records_and_unknown_types(self):
        data = tar_bytes([
            member("usr/"), member("usr/n300/" + NAME_300, b"300"),
            member("usr/n4000/" + NAME_4000, b"4000"),
            member("usr/n5000/" + NAME_5000, b"5000"),
            member("usr/after", b"after"),
            member("usr/contig", b"c", kind=tarfile.CONTTYPE),
        ])
        pax = tar_bytes([member("usr/paxed", b"pax", pax={"comment": "a pax record"})],
                        fmt=tarfile.PAX_FORMAT, pax_headers={"comment": "global"})
        for name, blob in (("gnu", data), ("pax", pax)):
            (self.work / (name + ".tar")).write_bytes(blob)
        root = self.new_root("long")
        run = self.extract(root, self.work / "gnu.tar")
        self.assertEqual(run.value("error"), "0", run.stdout)
        self.assertEqual(run.value("passed_over"), "1")
        self.assertEqual(run.members().get("usr/n4000/" + NAME_4000), 0)
        self.assertIn("error: long file name exceeds 4096 characters", run.log)
        self.assertEqual((root / "usr/n300" / NAME_300).read_bytes(), b"300")
        self.assertEqual((root / "usr/n4000" / NAME_4000).read_bytes(), b"4000")
        self.assertFalse((root / "usr/n5000").exists())
        # The member after the passed-over one is read from the right place.
        self.assertEqual((root / "usr/after").read_bytes(), b"after")
        # Contiguous files ('7') are plain files.
        self.assertEqual((root / "usr/contig").read_bytes(), b"c")

        root = self.new_root("pax")
        run = self.extract(root, self.work / "pax.tar")
        self.assertEqual(run.members(), {"usr/paxed": 0}, run.stdout)
        self.assertEqual((root / "usr/paxed").read_bytes(), b"pax")

    def test_hostile_names_never_leave_the_root(self):
        outside = self.work / "outside"
        outside.mkdir()
        (outside / "target").write_text("secret\n")
        hostile = {
            "../escape": member("../escape", b"x"),
            "a/../../escape": member("a/../../escape", b"x"),
            "/abs-escape": member("/abs-escape", b"x"),
            "C:/escape": member("C:/escape", b"x"),
            "C:escape": member("C:escape", b"x"),
            "..\\escape": member("..\\escape", b"x"),
            "a\\..\\..\\escape": member("a\\..\\..\\escape", b"x"),
            "hard-out": member("hard-out", kind=tarfile.LNKTYPE, link="../outside/target"),
            "hard-abs": member("hard-abs", kind=tarfile.LNKTYPE, link="/etc/passwd"),
            "dir/../../escape-dir/": member("dir/../../escape-dir/", kind=tarfile.DIRTYPE),
        }
        fine = {
            "ok/../inside": member("ok/../inside", b"in"),
            "ok/file": member("ok/file", b"ok"),
        }
        entries = list(fine.values()) + list(hostile.values())
        for prefix in ("/", "/usr/src/"):
            with self.subTest(prefix=prefix):
                (self.work / "hostile.tar").write_bytes(tar_bytes(entries))
                root = self.new_root("hostile" + prefix.replace("/", "_"))
                run = self.extract(root, self.work / "hostile.tar", prefix)
                results = run.members()
                for name in hostile:
                    self.assertEqual(results.get(name), 9, name)
                for name in fine:
                    self.assertEqual(results.get(name), 0, name)
                base = root / prefix.strip("/")
                self.assertEqual((base / "inside").read_bytes(), b"in")
                self.assertEqual(sorted(p.name for p in outside.iterdir()), ["target"])
                self.assertEqual((outside / "target").read_text(), "secret\n")
                for escaped in ("escape", "escape-dir", "abs-escape"):
                    self.assertFalse((self.work / escaped).exists())
                    self.assertFalse((root / escaped).exists())
                self.assertFalse((base / "hard-out").exists())
                self.assertIn("error: not extracting", run.log)

    def test_links_planted_in_the_root_are_not_written_through(self):
        root = self.new_root("planted")
        outside = self.work / "planted-outside"
        outside.mkdir()
        (root / "usr/lib/real").mkdir(parents=True)
        (root / "usr/share").mkdir(parents=True)
        # A link an earlier package left, leading out of the root, and one that stays inside.
        os.symlink(outside, root / "usr/share/out")
        os.symlink("../lib/real", root / "usr/share/in")
        data = tar_bytes([
            member("usr/share/out/evil.dll", b"evil"),
            member("usr/share/out/sub/evil.dll", b"evil"),
            member("usr/share/out/newdir/", kind=tarfile.DIRTYPE),
            member("usr/share/in/good", b"good"),
            member("usr/share/hard", kind=tarfile.LNKTYPE, link="usr/share/out/x"),
            # A symbolic link made by this archive, then a member below it.
            member("usr/share/made", kind=tarfile.SYMTYPE, link=str(outside)),
            member("usr/share/made/evil2", b"evil"),
        ])
        (self.work / "planted.tar").write_bytes(data)
        run = self.extract(root, self.work / "planted.tar")
        results = run.members()
        for name in ("usr/share/out/evil.dll", "usr/share/out/sub/evil.dll", "usr/share/out/newdir/",
                     "usr/share/hard"):
            self.assertEqual(results.get(name), 9, name)
        self.assertEqual(results.get("usr/share/in/good"), 0)
        self.assertEqual((root / "usr/lib/real/good").read_bytes(), b"good")
        self.assertEqual(list(outside.iterdir()), [])
        self.assertIn("is a link that leads out of the installation", run.log)

    def test_truncated_and_corrupted_archives_fail_partway(self):
        rng = random.Random(14)
        entries = [member("usr/"), member("usr/a", rng.randbytes(60000)), member("usr/b", rng.randbytes(60000)),
                   member("usr/c", b"last")]
        (self.work / "whole.tar").write_bytes(tar_bytes(entries))
        for suffix in install_tool.COMPRESSORS:
            archive = install_tool.compress(self.work / "whole.tar", suffix)
            blob = archive.read_bytes()
            cut = self.work / ("cut.tar" + suffix)
            cut.write_bytes(blob[:len(blob) // 2])
            bad = bytearray(blob)
            # Plain data has no checksum of its own: there the second member's header is hit.
            start = 1024 + 60416 + 10 if not suffix else len(bad) // 2
            for i in range(start, start + 64):
                bad[i] ^= 0x5A
            broken = self.work / ("bad.tar" + suffix)
            broken.write_bytes(bytes(bad))
            for kind, path in (("truncated", cut), ("corrupted", broken)):
                with self.subTest(codec=suffix or "none", kind=kind):
                    root = self.new_root(kind + suffix)
                    run = self.extract(root, path)
                    self.assertNotEqual(run.value("error"), "0", run.stdout)

    def test_a_cut_exactly_at_a_header_is_an_error_too(self):
        (self.work / "boundary.tar").write_bytes(tar_bytes([member("usr/a", b"a" * 512)])[:1024])
        root = self.new_root("boundary")
        run = self.extract(root, self.work / "boundary.tar")
        self.assertEqual(run.members(), {"usr/a": 0})
        self.assertNotEqual(run.value("error"), "0")
        self.assertIn("error: tar archive cut short", run.log)


if __name__ == "__main__":
    unittest.main()
