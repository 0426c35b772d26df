"""Faults on the way of an unattended run of the real program, each of which must end with a clear
message and exit code and lose nothing: a tampered index, an archive with a wrong digest on the
first site (installed from the second), a package that is no tar archive, a site that dies in the
middle of a download, a full disk under the root, and a run killed in the middle of its install
that a second run completes.

The runs that start from an installation start from a copy of one made in setUpClass (the first
release, as the README's command installs it).
"""

import gzip
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import sample_site
import setup_runner
from setup_runner import site_directory_name
from sample_site import KEY_NAME

FIRST = {"kvx-base": "1.0-1", "libkvx1": "1.0-1", "kvx-pager": "1.0-1", "kvx-docs": "1.0-1", "kvx-hello": "1.0-1"}


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample_site.require_sample()
        cls.work = Path(tempfile.mkdtemp(prefix="kvx-e2e-faults-"))
        cls.site = sample_site.HttpSite(sample_site.release("release-1"))
        cls.key_url = cls.site.url + KEY_NAME
        cls.installed_root = cls.work / "installed"
        cls.first_run = sample_site.install(cls.installed_root, cls.work / "first", cls.key_url, site=cls.site.url)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed_copy(self, name: str) -> Path:
        """A copy of the installation made in setUpClass (hard links become copies)."""
        if sample_site.installed(self.installed_root) != FIRST:
            self.fail("the first installation failed: " + sample_site.describe(self.first_run, self.installed_root))
        root = self.work / name / "root"
        shutil.copytree(self.installed_root, root, symlinks=True)
        return root

    def assert_untouched(self, root: Path, before: dict, run):
        """Nothing of the installation changed: files, file lists, installed.db."""
        after = sample_site.snapshot(root)
        # The settings, the logs, and the newest index timestamp seen (recorded once an index
        # is read) may change; nothing else may.
        changed = [line for line in sample_site.difference(before, after)
                   if not any(name in line for name in ("etc/setup/setup.rc", "var/log/setup.log",
                                                          "etc/setup/timestamp"))]
        self.assertEqual(changed, [], sample_site.describe(run, root))
        self.assertEqual(sample_site.installed(root), FIRST)

    def test_tampered_index_is_rejected(self):
        root = self.installed_copy("tampered")
        before = sample_site.snapshot(root)
        site_dir = sample_site.copy_release("release-2", self.work / "tampered" / "site")
        # Every variant of the index changed after signing: a version in its text.
        arch = site_dir / "x86_64"
        text = (arch / "setup.ini").read_text(encoding="utf-8").replace("version: 1.1-1", "version: 1.1-9", 1)
        (arch / "setup.ini").write_text(text, encoding="utf-8")
        for ext, command in (("bz2", ["bzip2", "-9", "-c"]), ("xz", ["xz", "-c"]), ("zst", ["zstd", "-q", "-c"])):
            with open(arch / "setup.ini", "rb") as source, open(arch / ("setup." + ext), "wb") as sink:
                subprocess.run(command, stdin=source, stdout=sink, check=True)
        with sample_site.HttpSite(site_dir) as site:
            run = sample_site.install(root, self.work / "tampered", self.key_url, site=site.url, packages="",
                                      extra=["--upgrade-also"])
        log = sample_site.run_log(run, root)
        self.assertNotEqual(run.returncode, 0, sample_site.describe(run, root))
        self.assertFalse(run.timed_out, sample_site.describe(run, root))
        for ext in ("zst", "xz", "bz2", "ini"):
            self.assertIn("Setup.ini signature %sx86_64/setup.%s.sig from %s failed to verify" % (site.url, ext, site.url),
                          log)
        self.assertNotIn("Downloaded ", log)
        self.assert_untouched(root, before, run)

    def test_wrong_digest_on_the_first_site(self):
        work = self.work / "digest"
        root = work / "root"
        dirs = [sample_site.copy_release("release-1", work / name) for name in ("site-a", "site-b")]
        with sample_site.HttpSite(dirs[0]) as a, sample_site.HttpSite(dirs[1]) as b:
            # The program reads the sites' indexes in the order of their sort keys (for two
            # sites on one host, the order of their URLs), and an archive found in a later index
            # lists that site first: the site read last is tried first and gets the bad archive.
            good, bad = sorted((a, b), key=lambda site: site.url)
            bad_dir = dirs[0] if bad is a else dirs[1]
            archive = sample_site.archive_path(bad_dir, "kvx-hello")
            data = bytearray(archive.read_bytes())
            data[len(data) // 2] ^= 0xFF  # the same size, another digest
            archive.write_bytes(bytes(data))
            run = sample_site.install(root, work, self.key_url, site=[good.url, bad.url])
            bad_requests, good_requests = list(bad.requests), list(good.requests)
        self.assertEqual(run.returncode, 0, sample_site.describe(run, root))
        self.assertEqual(sample_site.installed(root), FIRST, sample_site.describe(run, root))
        relative = archive.relative_to(bad_dir).as_posix()
        self.assertIn("/" + relative, bad_requests, sample_site.describe(run, root))
        self.assertIn("/" + relative, good_requests)
        log = sample_site.run_log(run, root)
        self.assertIn("is corrupt; deleting.", log)
        # The good copy sits in the second site's directory of the local package directory; none
        # is left in the first one's.
        packages = work / "packages"
        self.assertTrue((packages / site_directory_name(good.url) / relative).is_file())
        self.assertFalse((packages / site_directory_name(bad.url) / relative).exists())
        self.assertEqual((root / "bin/kvx-hello.cmd").read_bytes(), b"@echo off\r\necho Hello from Korvex.\r\n")

    def test_broken_package_ends_the_run_incomplete(self):
        work = self.work / "broken"
        root = work / "root"
        site_dir = sample_site.copy_release("release-1", work / "site")
        # kvx-docs as the site lists it, size and digest right, is gzip data that holds no tar.
        sample_site.replace_archive(site_dir, "kvx-docs", gzip.compress(b"not a tar archive\n" * 64, mtime=0))
        with sample_site.HttpSite(site_dir) as site:
            run = sample_site.install(root, work, self.key_url, site=site.url)
        log = sample_site.run_log(run, root)
        self.assertEqual(run.returncode, 1, sample_site.describe(run, root))
        self.assertIn("Invalid or unsupported tar format", log)
        self.assertIn("note: Installation incomplete.  Check ", log)
        # The others are installed and recorded; the broken one is not.
        expected = dict(FIRST)
        del expected["kvx-docs"]
        self.assertEqual(sample_site.installed(root), expected, sample_site.describe(run, root))
        self.assertEqual(sample_site.consistency_problems(root), [])
        self.assertFalse((root / "usr/share/doc/kvx-docs").exists())

    def test_site_dying_mid_download(self):
        root = self.installed_copy("dying")
        before = sample_site.snapshot(root)
        with sample_site.HttpSite(sample_site.release("release-2")) as site:
            target = sample_site.archive_path(sample_site.release("release-2"), "kvx-base")
            path = "/" + target.relative_to(sample_site.release("release-2")).as_posix()
            site.cut_after(lambda asked: asked == path, target.stat().st_size // 2)
            run = sample_site.install(root, self.work / "dying", self.key_url, site=site.url, packages="",
                                      extra=["--upgrade-also"])
            asked = site.requests.count(path)
        log = sample_site.run_log(run, root)
        self.assertEqual(run.returncode, 1, sample_site.describe(run, root))
        # Five attempts in all: four retries, then the end with note 141.
        self.assertEqual(asked, 5, sample_site.describe(run, root))
        for remaining in ("4 retries", "3 retries", "2 retries", "1 retry"):
            self.assertIn("download error in unattended_mode: %s remaining." % remaining, log)
        self.assertIn("download error in unattended_mode: out of retries", log)
        self.assertIn("note: Download incomplete.  Check ", log)
        self.assert_untouched(root, before, run)
        # No partial download is left behind under the final name.
        self.assertEqual([p for p in (self.work / "dying" / "packages").rglob(target.name)], [])

    def test_full_disk_under_the_root(self):
        work = self.work / "full"
        mount = work / "root"
        mount.mkdir(parents=True)
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system for the root needs root")
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1536k,mode=0755", "kvx-e2e-full", str(mount)],
                              capture_output=True, timeout=30)
        if made.returncode != 0:
            self.skipTest("no tmpfs could be mounted: %s" % made.stderr.decode(errors="replace").strip())
        try:
            source = self.installed_copy("full-source")
            for entry in source.iterdir():
                if entry.is_dir() and not entry.is_symlink():
                    shutil.copytree(entry, mount / entry.name, symlinks=True)
                else:
                    shutil.copy2(entry, mount / entry.name, follow_symlinks=False)
            before = sample_site.snapshot(mount)
            db_before = (mount / "etc/setup/installed.db").read_bytes()
            # The manual's 1,500 pages cannot fit in what is left.
            run = sample_site.install(mount, work, self.key_url, site=self.site.url, packages="kvx-manual")
            output = run.stdout + run.stderr + sample_site.run_log(run, mount)
            self.assertFalse(run.timed_out, sample_site.describe(run, mount))
            self.assertNotEqual(run.returncode, 0, sample_site.describe(run, mount))
            # installed.db is whole: the one from before, byte for byte (the manual never got in).
            self.assertEqual((mount / "etc/setup/installed.db").read_bytes(), db_before, output)
            self.assertRegex(output, r"Can't open Package Database for writing|installed\.db left as it was|"
                                     r"Installation incomplete", output)
            # What was installed before is all still there.
            after = sample_site.snapshot(mount)
            lost = [rel for rel in before if rel not in after and not rel.startswith("var/log/")]
            self.assertEqual(lost, [])
        finally:
            for _ in range(20):
                if subprocess.run(["umount", str(mount)], capture_output=True, timeout=30).returncode == 0:
                    break
                time.sleep(0.5)
            else:
                subprocess.run(["umount", "-l", str(mount)], capture_output=True, timeout=30)

    def test_run_killed_mid_install_then_completed(self):
        root = self.installed_copy("killed")
        work = self.work / "killed"
        db_before = (root / "etc/setup/installed.db").read_bytes()
        args = sample_site.sample_run.unattended_args(root, work / "packages", "kvx-manual", self.key_url,
                                                      site=self.site.url, extra=list(sample_site.EXTRA_OPTIONS))
        (work / "packages").mkdir(parents=True)
        (work / "start").mkdir()
        proc = subprocess.Popen(["wine", str(setup_runner.SETUP_EXE), *args], cwd=work / "start",
                                env=setup_runner.wine_environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        pages = root / "usr/share/doc/kvx-manual"
        try:
            # The manual's file list is opened before its first member is written; once a few
            # pages are out, the run is killed.
            sample_site.wait_for(lambda: pages.is_dir() and len(os.listdir(pages)) > 20 or proc.poll() is not None,
                                 180, "the install of kvx-manual")
            self.assertIsNone(proc.poll(), "the run ended before it could be killed")
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(timeout=30)
        written = len(os.listdir(pages))
        self.assertLess(written, 1501, "the run was not killed in the middle of its install")
        # The killed run recorded nothing: installed.db is the old one, whole.
        self.assertEqual((root / "etc/setup/installed.db").read_bytes(), db_before)

        run = sample_site.install(root, work, self.key_url, site=self.site.url, packages="kvx-manual",
                                  start_dir=work / "second")
        self.assertEqual(run.returncode, 0, sample_site.describe(run, root))
        expected = dict(FIRST, **{"kvx-manual": "1.0-1"})
        self.assertEqual(sample_site.installed(root), expected, sample_site.describe(run, root))
        self.assertEqual(sample_site.consistency_problems(root), [])
        self.assertEqual(len([p for p in pages.iterdir() if p.name.startswith("page-")]), 1500)
        self.assertEqual(len(sample_site.file_list(root, "kvx-manual")), 1500 + 1 + 4)


if __name__ == "__main__":
    unittest.main()
