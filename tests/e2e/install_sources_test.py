"""Unattended installs of the sample repository by the real program under Wine, from each kind of
source: an http site (the README's first command, scripts/sample_run.py), a local package
directory, an ftp site and an http site reached through tinyproxy. Each must leave the same tree
under its root (the files with their contents, symbolic-link stand-ins, hard links, long and
non-ASCII names, the scripts' ".done" marks and what the scripts wrote), the same installed.db and
file lists, the two shortcuts and a setup.rc that records the source it used.
"""

import contextlib
import io
import os
import shutil
import tempfile
import unittest
from pathlib import Path

import sample_site
from sample_site import KEY_NAME

# What `--packages kvx-docs,kvx-hello` brings in: kvx-base (the Base category), libkvx1 (required
# by kvx-pager and kvx-hello) and kvx-pager (it provides text-viewer, which kvx-docs requires).
EXPECTED = {"kvx-base": "1.0-1", "libkvx1": "1.0-1", "kvx-pager": "1.0-1", "kvx-docs": "1.0-1",
            "kvx-hello": "1.0-1"}
LONG_NAME = ("usr/share/doc/kvx-docs/reference/installing-packages-from-a-local-directory-or-a-mirror/"
             "chapter-01-choosing-where-the-packages-come-from.txt")
DEEP_DIR = "usr/share/doc/kvx-docs/reference/a-directory-name-of-sixty-characters-to-make-the-path-long"


def setup_rc(run, root):
    """The settings file a run left: in its start directory when one was there, else inside
    the installation."""
    for path in (run.start_dir / "setup.rc", Path(root) / "etc" / "setup" / "setup.rc"):
        if path.is_file():
            return path
    return None


def setup_rc_of_reference(work):
    return Path(work) / "root" / "etc" / "setup" / "setup.rc"


# The settings that name where the packages came from and how.
SOURCE_SETTINGS = ("last-cache", "last-mirror", "last-action", "net-method", "net-proxy-host", "net-proxy-port")


def without_source(pairs):
    return {name: value for name, value in pairs.items() if name not in SOURCE_SETTINGS}


class InstallSources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample_site.require_sample()
        cls.work = Path(tempfile.mkdtemp(prefix="kvx-e2e-sources-"))
        # The reference: the main job of scripts/run.sh, on its own http site.
        sample_site.remove_shortcuts()
        sample_site.point_registry_at(None)
        cls.reference_work = cls.work / "reference"
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            cls.reference_code = sample_site.sample_run.main(["sample_run.py"], work=cls.reference_work)
        cls.reference_output = out.getvalue()
        cls.reference_root = cls.reference_work / "root"
        cls.reference_shortcuts = sample_site.shortcut_files()
        cls.reference = sample_site.snapshot(cls.reference_root)
        # One http site serves the key to the runs from other sources (WinINet under Wine opens
        # no local file as a key).
        cls.key_site = sample_site.HttpSite(sample_site.release("release-1"))
        cls.key_url = cls.key_site.url + KEY_NAME

    @classmethod
    def tearDownClass(cls):
        cls.key_site.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def assert_same_as_reference(self, run, root, name):
        self.assertEqual(run.returncode, 0, sample_site.describe(run, root))
        self.assertEqual(sample_site.installed(root), EXPECTED, sample_site.describe(run, root))
        tree = sample_site.snapshot(root)
        tree.pop("etc/setup/setup.rc", None)
        reference = dict(self.reference)
        reference.pop("etc/setup/setup.rc", None)
        self.assertEqual(sample_site.difference(reference, tree), [], "%s: the tree differs from the http run's" % name)
        self.assertEqual((root / "etc/setup/installed.db").read_bytes(),
                         (self.reference_root / "etc/setup/installed.db").read_bytes())
        self.assertEqual(len(sample_site.shortcut_files()), 2, "%s: the shortcuts were not made" % name)
        # The settings file: the same but for what names the source of the run.
        rc, reference_rc = setup_rc(run, root), setup_rc_of_reference(self.reference_work)
        self.assertIsNotNone(rc, "%s: no setup.rc was written" % name)
        self.assertEqual(without_source(sample_site.settings(rc)), without_source(sample_site.settings(reference_rc)))

    def fresh(self, name):
        sample_site.remove_shortcuts()
        work = self.work / name
        return work, work / "root"

    def test_http_site_the_main_command(self):
        out, root = self.reference_output, self.reference_root
        self.assertEqual(self.reference_code, 0, out)
        self.assertEqual(sample_site.installed(root), EXPECTED, out)
        self.assertEqual(sample_site.consistency_problems(root), [])
        for name, version in EXPECTED.items():
            self.assertIn("  %s %s" % (name, version), out)
        self.assertIn("Logs: %s" % (root / "var" / "log" / "setup.log"), out)
        self.assertIn("Source packages under /usr/src: kvx-hello-1.0-1", out)
        self.assertEqual(len(self.reference_shortcuts), 2, "the desktop and start-menu shortcuts")
        pairs = sample_site.settings(setup_rc_of_reference(self.reference_work))
        self.assertEqual(pairs.get("last-mirror"), out.split("Serving the sample repository at ")[1].split(";")[0])
        self.assertEqual(pairs.get("last-action"), "Download,Install")
        self.assertIn("(public-key (rsa", pairs.get("extrakeys", ""))  # the sample key, saved

        # Links: a symbolic link is a "!<symlink>" file (the default symlink type), a hard link
        # one file under two names.
        self.assertEqual((root / "lib/kvx/libkvx.txt").read_bytes(), b"!<symlink>libkvx-1.txt\0")
        self.assertEqual((root / "bin/kvx-view").read_bytes(), b"!<symlink>kvx-pager.cmd\0")
        self.assertTrue(os.path.samefile(root / "lib/kvx/libkvx-current.txt", root / "lib/kvx/libkvx-1.txt"))
        self.assertTrue(os.path.samefile(root / "bin/kvx-hi.cmd", root / "bin/kvx-hello.cmd"))
        # Long and non-ASCII names.
        self.assertTrue((root / LONG_NAME).is_file())
        deep = [p for p in (root / DEEP_DIR).rglob("*.txt")]
        self.assertEqual(len(deep), 1)
        self.assertGreater(len(str(deep[0].relative_to(root))), 260)
        self.assertTrue((root / "usr/share/doc/kvx-docs/Jürgen’s notes.txt").is_file())
        self.assertEqual((root / "usr/share/doc/kvx-docs/日本語 ディレクトリ/説明.txt").read_text(encoding="utf-8"),
                         "Korvex の説明書です。\n")
        # The source package, under /usr/src and without an entry in installed.db.
        self.assertTrue((root / "usr/src/kvx-hello-1.0-1/build.cmd").is_file())
        # The scripts: run-once ones ran once and carry ".done"; the perpetual one keeps its name.
        postinstall = root / "etc" / "postinstall"
        self.assertEqual(sorted(p.name for p in postinstall.iterdir()),
                         ["0p_kvx-base-motd.cmd", "kvx-base.bat.done", "kvx-hello.bat.done", "zr_libkvx1.cmd.done"])
        self.assertEqual(sample_site.script_log(root),
                         ["perpetual kvx-base 1.0-1", "postinstall kvx-base 1.0-1", "postinstall kvx-hello 1.0-1",
                          "postinstall libkvx1 1.0-1"])
        self.assertEqual((root / "etc/motd").read_text(), "Korvex 1.0 (sample repository, release 1)\n")
        self.assertTrue((root / "etc/kvx-base.conf").is_file())
        # The file lists hold the members as the archives name them.
        members = sample_site.tar_members(sample_site.archive_path(sample_site.release("release-1"), "kvx-docs"))
        self.assertEqual(sample_site.file_list(root, "kvx-docs"), [m for m in members])

    def test_local_package_directory(self):
        work, root = self.fresh("local")
        local = sample_site.copy_release("release-1", work / "local-packages")
        run = sample_site.install(root, work, self.key_url, local_dir=local)
        self.assert_same_as_reference(run, root, "local directory")
        rc = setup_rc(run, root)
        self.assertIsNotNone(rc, "no setup.rc was written")
        pairs = sample_site.settings(rc)
        self.assertEqual(pairs.get("last-action"), "Install")
        self.assertEqual(pairs.get("last-cache"), sample_site.sample_run.wine_path(local))
        # The local directory is only read.
        self.assertEqual(sample_site.snapshot(local), sample_site.snapshot(sample_site.release("release-1")))

    def test_ftp_site(self):
        work, root = self.fresh("ftp")
        with sample_site.FtpSite(sample_site.release("release-1")) as ftp:
            run = sample_site.install(root, work, self.key_url, site=ftp.url)
        self.assert_same_as_reference(run, root, "ftp")
        pairs = sample_site.settings(setup_rc(run, root))
        self.assertEqual(pairs.get("last-mirror"), ftp.url)
        self.assertEqual(pairs.get("last-action"), "Download,Install")

    def test_http_site_through_tinyproxy(self):
        work, root = self.fresh("proxy")
        (work / "proxy").mkdir(parents=True)
        with sample_site.HttpSite(sample_site.release("release-1")) as site, sample_site.Proxy(work / "proxy") as proxy:
            run = sample_site.install(root, work, site.url + KEY_NAME, site=site.url,
                                      extra=["--proxy", proxy.address])
            proxy_log = proxy.log()
            requests = list(site.requests)
        self.assert_same_as_reference(run, root, "proxy")
        # Everything went through the proxy: the key, the index and every archive.
        for path in ["/" + KEY_NAME, "/x86_64/setup.zst", "/x86_64/setup.zst.sig"] + [
                "/" + p.relative_to(sample_site.release("release-1")).as_posix()
                for p in sample_site.archives_of(sample_site.release("release-1"))
                if p.parent.name in EXPECTED]:
            self.assertIn(site.url.rstrip("/") + path, proxy_log, "the proxy did not pass on " + path)
        self.assertTrue(requests)
        pairs = sample_site.settings(setup_rc(run, root))
        self.assertEqual(pairs.get("net-method"), "Proxy")
        self.assertEqual("%s:%s" % (pairs.get("net-proxy-host"), pairs.get("net-proxy-port")), proxy.address)


if __name__ == "__main__":
    unittest.main()
