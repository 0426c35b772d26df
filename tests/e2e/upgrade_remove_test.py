"""An installation of the sample repository's first release, upgraded by the real program to the
second release (changed files replaced, removed files gone, the obsoleted kvx-hello replaced by
kvx-greet, the scripts run again), then a package removed with "--remove-packages" (its files,
its file list and its emptied directories gone, installed.db updated). The three runs share one
root, in order.
"""

import shutil
import tempfile
import unittest
from pathlib import Path

import sample_site
from sample_site import KEY_NAME

FIRST = {"kvx-base": "1.0-1", "libkvx1": "1.0-1", "kvx-pager": "1.0-1", "kvx-docs": "1.0-1", "kvx-hello": "1.0-1"}
UPGRADED = {"kvx-base": "1.1-1", "libkvx1": "1.0-2", "kvx-pager": "1.0-1", "kvx-docs": "1.0-1", "kvx-greet": "2.0-1"}


class UpgradeAndRemoval(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample_site.require_sample()
        cls.work = Path(tempfile.mkdtemp(prefix="kvx-e2e-upgrade-"))
        cls.root = cls.work / "root"
        cls.first = sample_site.HttpSite(sample_site.release("release-1"))
        cls.second = sample_site.HttpSite(sample_site.release("release-2"))
        cls.first_run = sample_site.install(cls.root, cls.work / "first", cls.first.url + KEY_NAME, site=cls.first.url)
        cls.before = sample_site.snapshot(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.first.close()
        cls.second.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_1_upgrade_to_the_second_release(self):
        root = self.root
        self.assertEqual(sample_site.installed(root), FIRST, sample_site.describe(self.first_run, root))
        scripts_before = len(sample_site.script_log(root))
        run = sample_site.install(root, self.work / "upgrade", self.second.url + KEY_NAME, site=self.second.url,
                                  packages="", extra=["--upgrade-also"])
        self.assertEqual(run.returncode, 0, sample_site.describe(run, root))
        self.assertEqual(sample_site.installed(root), UPGRADED, sample_site.describe(run, root))
        self.assertEqual(sample_site.consistency_problems(root), [])
        after = sample_site.snapshot(root)

        # Changed files replaced (a hard link keeps its partner), removed ones gone, new ones there.
        self.assertEqual((root / "etc/kvx-release").read_text(), "Korvex 1.1 (sample repository, release 2)\n")
        self.assertIn("revision 1", (root / "lib/kvx/libkvx-1.txt").read_text())
        self.assertTrue(Path(root / "lib/kvx/libkvx-current.txt").samefile(root / "lib/kvx/libkvx-1.txt"))
        self.assertFalse((root / "usr/share/doc/kvx-base/CHANGES").exists())
        self.assertTrue((root / "usr/share/doc/kvx-base/NEWS").is_file())
        # kvx-greet obsoletes kvx-hello: kvx-hello's files, list and directories are gone.
        for gone in ("bin/kvx-hello.cmd", "bin/kvx-hi.cmd", "usr/share/doc/kvx-hello", "etc/preremove/kvx-hello.cmd",
                     "etc/setup/kvx-hello.lst.gz"):
            self.assertFalse((root / gone).exists(), gone + " is still there")
        self.assertTrue((root / "bin/kvx-greet.cmd").is_file())
        self.assertIn("usr/share/doc/kvx-base/NEWS", sample_site.file_list(root, "kvx-base"))
        self.assertNotIn("usr/share/doc/kvx-base/CHANGES", sample_site.file_list(root, "kvx-base"))
        # Packages the second release did not change were left alone.
        for rel in ("bin/kvx-pager.cmd", "usr/share/doc/kvx-docs/index.txt", "etc/setup/kvx-docs.lst.gz"):
            self.assertEqual(after[rel], self.before[rel], rel)
        # What the first release's script made from the defaults stays; the message of the day,
        # made by a perpetual script, follows the new release.
        self.assertEqual((root / "etc/kvx-base.conf").read_text(), (root / "etc/defaults/kvx-base.conf").read_text()
                         .replace("history=500\n", ""))
        self.assertEqual((root / "etc/motd").read_text(), "Korvex 1.1 (sample repository, release 2)\n")

        # The scripts: the preremove scripts of the replaced versions, then the perpetual one and
        # the new versions' run-once scripts again.
        new = sample_site.script_log(root)[scripts_before:]
        self.assertEqual(sorted(line for line in new if line.startswith("preremove")),
                         ["preremove kvx-base 1.0-1", "preremove kvx-hello 1.0-1"], new)
        self.assertEqual([line for line in new if not line.startswith("preremove")],
                         ["perpetual kvx-base 1.1-1", "postinstall kvx-base 1.1-1", "postinstall kvx-greet 2.0-1",
                          "postinstall libkvx1 1.0-2"])
        self.assertLess(max(new.index(line) for line in new if line.startswith("preremove")),
                        new.index("perpetual kvx-base 1.1-1"))
        self.assertTrue((root / "etc/postinstall/kvx-greet.bat.done").is_file())
        self.assertFalse((root / "etc/postinstall/kvx-base.bat").exists())

    def test_2_removal(self):
        root = self.root
        if sample_site.installed(root) != UPGRADED:
            self.skipTest("the upgrade did not leave its packages")
        before = sample_site.snapshot(root)
        docs = [m for m in sample_site.file_list(root, "kvx-docs")]
        run = sample_site.install(root, self.work / "removal", self.second.url + KEY_NAME, site=self.second.url,
                                  packages="", extra=["--remove-packages", "kvx-docs"])
        self.assertEqual(run.returncode, 0, sample_site.describe(run, root))
        expected = dict(UPGRADED)
        del expected["kvx-docs"]
        self.assertEqual(sample_site.installed(root), expected, sample_site.describe(run, root))
        self.assertEqual(sample_site.consistency_problems(root), [])
        # Every file and directory of the list is gone (the directories that others still use,
        # such as usr/share/doc, stay), and so is the list.
        for member in docs:
            path = sample_site.on_disk(root, member.rstrip("/"))
            if member.startswith("usr/share/doc/kvx-docs") or member.startswith("etc/preremove/kvx-docs"):
                self.assertFalse(path.exists(), member + " is still there")
        self.assertFalse((root / "usr/share/doc/kvx-docs").exists())
        self.assertTrue((root / "usr/share/doc/kvx-base").is_dir())
        self.assertTrue((root / "etc/preremove").is_dir())
        self.assertFalse((root / "etc/setup/kvx-docs.lst.gz").exists())
        self.assertIn("preremove kvx-docs 1.0-1", sample_site.script_log(root))
        # Nothing else changed, but for the scripts' own traces.
        after = sample_site.snapshot(root)
        changed = [line for line in sample_site.difference(before, after)
                   if not any(word in line for word in ("kvx-docs", "sample-scripts.log", "etc/setup/installed.db",
                                                       "etc/setup/setup.rc"))]
        self.assertEqual(changed, [])


if __name__ == "__main__":
    unittest.main()
