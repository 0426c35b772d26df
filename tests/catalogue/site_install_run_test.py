"""An unattended run of the program that installs from a package site on 127.0.0.1 into a fresh
root: the site serves a zstd index signed by a key of the test build ("pubkey" names the key file
on the site) and real tar.xz archives. The index worker takes the first variant that verifies,
keeps a plain copy of it in the local package directory, "--packages" requests a package with a
dependency, the chooser's first activation and the solver add the "Base" package, and only the
three archives of the plan are fetched and installed.

The run goes through every page before the install (source, root, local directory, connection,
site, chooser, problems, confirmation)."""

import hashlib
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import index_signing
import setup_runner
from setup_runner import site_directory_name
from index_signing import KORVEX, IndexServer, Keyring, wine_path


class SiteInstallRunTest(unittest.TestCase):
    def setUp(self):
        index_signing.require_tools()
        self.work = Path(tempfile.mkdtemp(prefix="kvx-site-install-"))
        self.keys = Keyring(self.work)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.close()
        self.keys.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def archive(self, site: Path, name: str, files: dict) -> str:
        """A tar.xz of `files` (path under the root -> text) on the site; its version lines."""
        tree = self.work / "tree" / name
        for member, text in files.items():
            (tree / member).parent.mkdir(parents=True, exist_ok=True)
            (tree / member).write_text(text)
        relative = f"x86_64/release/{name}/{name}-1.0-1.tar.xz"
        (site / relative).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["tar", "-cJf", str(site / relative), "-C", str(tree), *files], check=True, timeout=60)
        data = (site / relative).read_bytes()
        return f"version: 1.0-1\ninstall: {relative} {len(data)} {hashlib.sha512(data).hexdigest()}\n"

    def test_install_from_a_signed_site(self):
        site = self.work / "site"
        packages = (("base-files", "Base", "", {"etc/kvx-base": "base\n"}),
                    ("tool", "Devel", "lib", {"usr/share/tool/README": "tool 1.0\n"}),
                    ("lib", "Libs", "", {"usr/share/lib/version": "lib 1.0\n"}),
                    ("other", "Utils", "", {"usr/share/other": "other\n"}))
        text = "release: korvex\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n"
        for name, category, requires, files in packages:
            text += (f"@ {name}\nsdesc: \"{name}\"\ncategory: {category}\n"
                     + (f"requires: {requires}\n" if requires else "") + self.archive(site, name, files) + "\n")
        plain = site / "x86_64" / "setup.ini"
        plain.write_text(text)
        zst = plain.with_name("setup.zst")
        subprocess.run(["zstd", "-q", "-f", "--rm", str(plain), "-o", str(zst)], check=True, timeout=60)
        self.keys.sign(KORVEX, zst, zst.with_name("setup.zst.sig"))
        self.keys.export(KORVEX, site / "korvex.gpg")
        self.server = IndexServer(site)
        root, local = self.work / "root", self.work / "local"
        root.mkdir()
        local.mkdir()

        run = setup_runner.run_setup(
            ["--quiet-mode", "--only-site", "--site", self.server.url, "--root", wine_path(root),
             "--local-package-dir", wine_path(local), "--pubkey", self.server.url + "korvex.gpg",
             "--packages", "tool", "--no-desktop", "--no-shortcuts"], self.work, timeout=180)
        self.assertFalse(run.timed_out)
        # The local directory page moves the logs under the root.
        log = setup_runner.read_logs(root / "var" / "log").get("setup.log.full") or run.log() or ""
        self.assertEqual(run.returncode, 0, log)

        fetched = [r for r in self.server.requests if r != "/korvex.gpg"]
        self.assertEqual(fetched[:2], ["/x86_64/setup.zst.sig", "/x86_64/setup.zst"])
        self.assertEqual(sorted(fetched[2:]), sorted(f"/x86_64/release/{n}/{n}-1.0-1.tar.xz"
                                                     for n in ("base-files", "lib", "tool")))
        self.assertEqual((local / site_directory_name(self.server.url) / "x86_64" / "setup.ini").read_text(), text)
        self.assertEqual((root / "etc" / "kvx-base").read_text(), "base\n")
        self.assertEqual((root / "usr" / "share" / "lib" / "version").read_text(), "lib 1.0\n")
        self.assertEqual((root / "usr" / "share" / "tool" / "README").read_text(), "tool 1.0\n")
        self.assertFalse((root / "usr" / "share" / "other").exists())
        db = (root / "etc" / "setup" / "installed.db").read_text()
        for line in ("base-files base-files-1.0-1.tar.bz2 0", "lib lib-1.0-1.tar.bz2 0", "tool tool-1.0-1.tar.bz2 1"):
            self.assertIn(line, db)
        self.assertNotIn("other", db)


if __name__ == "__main__":
    unittest.main()
