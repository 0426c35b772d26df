"""An unattended download-only run of the program ("--download --quiet-mode") from two sites on
127.0.0.1 that serve the same index, signed by a key of the test build ("pubkey" names the key
file on a site):
"--packages" asks for a package with a dependency (none of the three packages is in "Base", which
a run fetches whether asked for or not). The site an archive is tried at first serves a corrupt
copy of one archive and lacks the other; the other site serves both. (The site page keeps
the chosen sites in key order, which puts "127.0.0.1" before "localhost"; the indexes are read in
that order, and a version seen again on another site puts that site in front.) The run fills the local package
directory with verified archives under the good site's directory, deletes the corrupt copy,
fetches nothing else, and ends with code 0.

The run goes through every page before the download (source, root, local directory, connection,
site, chooser, problems, confirmation)."""

import hashlib
import shutil
import tempfile
import unittest
from pathlib import Path

import index_signing
import setup_runner
from setup_runner import site_directory_name
from index_signing import KORVEX, IndexServer, Keyring, wine_path


class DownloadOnlyRunTest(unittest.TestCase):
    def setUp(self):
        index_signing.require_tools()
        self.work = Path(tempfile.mkdtemp(prefix="kvx-download-only-"))
        self.keys = Keyring(self.work)
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.close()
        self.keys.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def site_tree(self, name: str, index: str, archives: dict) -> Path:
        root = self.work / name
        ini = root / "x86_64" / "setup.ini"
        ini.parent.mkdir(parents=True)
        ini.write_text(index)
        self.keys.sign(KORVEX, ini, ini.with_name("setup.ini.sig"))
        for path, data in archives.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_bytes(data)
        server = IndexServer(root)
        self.servers.append(server)
        return server

    def test_download_only_run_fills_the_local_directory(self):
        data = {name: (name.encode() + b" archive\n") * 5000 for name in ("tool", "lib", "other")}
        paths = {name: f"x86_64/release/{name}/{name}-1.0-1.tar.xz" for name in data}
        blocks = []
        for name, requires in (("tool", "lib"), ("lib", ""), ("other", "")):
            blocks.append(f"@ {name}\nsdesc: \"{name}\"\ncategory: Utils\nversion: 1.0-1\n"
                          + (f"requires: {requires}\n" if requires else "")
                          + f"install: {paths[name]} {len(data[name])} {hashlib.sha512(data[name]).hexdigest()}\n")
        index = ("release: korvex\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n"
                 + "\n".join(blocks))
        corrupt = bytearray(data["tool"])
        corrupt[100] ^= 1
        good = self.site_tree("good", index, {paths[n]: data[n] for n in data})
        spoilt = self.site_tree("spoilt", index, {paths["tool"]: bytes(corrupt)})
        spoilt.url = spoilt.url.replace("127.0.0.1", "localhost")
        self.keys.export(KORVEX, self.work / "good" / "korvex.gpg")
        local = self.work / "local"
        local.mkdir()

        run = setup_runner.run_setup(
            ["--download", "--quiet-mode", "--no-admin", "--only-site", "--site", good.url, "--site", spoilt.url,
             "--local-package-dir", wine_path(local), "--pubkey", good.url + "korvex.gpg", "--packages", "tool"],
            self.work, timeout=180)
        self.assertFalse(run.timed_out)
        log = setup_runner.read_logs(local).get("setup.log.full") or run.log() or ""
        self.assertEqual(run.returncode, 0, log)
        for name in ("tool", "lib"):
            self.assertEqual((local / site_directory_name(good.url) / paths[name]).read_bytes(), data[name], name)
        self.assertFalse((local / site_directory_name(spoilt.url) / paths["tool"]).exists())
        spoilt_copy = f"{wine_path(local)}/{site_directory_name(spoilt.url)}/{paths['tool']}"
        self.assertIn(f"Downloaded file {spoilt_copy} is corrupt; deleting.", log)
        self.assertNotIn("/other/", " ".join(good.requests + spoilt.requests))
        self.assertNotIn("download error", log)


if __name__ == "__main__":
    unittest.main()
