"""Index acquisition by the test build (tests/tools/kvx_index_tool.exe, one run of the index loading
per invocation): the local-directory branch with its variants, site directories and signatures,
the index timestamp under the root (string 105) and the setup-version note (string 115); and the
site branch over python's http.server on 127.0.0.1, whose request log shows the fetch order."""

import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import index_signing
from index_signing import KORVEX, IndexServer, Keyring, index_text, run_index_tool, wine_path


def compress(path: Path, tool: str) -> Path:
    """`path` compressed with xz, bzip2 or zstd beside it (the plain file stays)."""
    ext = {"xz": "xz", "bzip2": "bz2", "zstd": "zst"}[tool]
    out = path.with_name(path.name.rsplit(".", 1)[0] + "." + ext)
    with open(path, "rb") as src, open(out, "wb") as dst:
        subprocess.run([tool, "-c"], stdin=src, stdout=dst, check=True, timeout=60)
    return out


def packages_of(run):
    """(name, site) of every version the tool listed."""
    return sorted((m.group(1), m.group(3)) for m in re.finditer(r"^package (\S+) (\S+) (\S+)$", run.stdout, re.M))


class Acquisition(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        index_signing.require_tools()
        cls.dir = Path(tempfile.mkdtemp(prefix="kvx-acq-"))
        cls.keys = Keyring(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.keys.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="run-", dir=self.dir))
        self.local = self.work / "local"

    def write_index(self, rel, text) -> Path:
        path = self.local / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path

    def load_local(self, options=(), root=None):
        words = ["--from-local", "--list", "--local-dir", wine_path(self.local)]
        if root:
            words += ["--root", wine_path(root)]
        return run_index_tool("load", self.work, words, options)

    def test_local_best_variant_without_a_signature(self):
        compress(self.write_index("x86_64/setup.ini", index_text(["alpha", "beta"])), "xz")
        # The plain file beside it is not the one read.
        self.write_index("x86_64/setup.ini", index_text(["zeta"]))
        run = self.load_local()
        self.assertEqual(run.result, "result 1 packages 2 timestamp 1700000000", run.stdout + run.log)
        found = re.findall(r"^found (.*)$", run.stdout, re.M)
        self.assertEqual(found, [wine_path(self.local) + "/x86_64/setup.xz"])
        self.assertEqual(packages_of(run), [("alpha", "-"), ("beta", "-")])
        self.assertIn("Index accepted without a signature: there is no %s/x86_64/setup.xz.sig" % wine_path(self.local),
                      run.log)

    def test_local_site_directories(self):
        one = self.write_index("http%3a%2f%2fone.example%2f/x86_64/setup.ini", index_text(["alpha"]))
        compress(one, "zstd")
        one.unlink()
        two = self.write_index("ftp%3a%2f%2ftwo.example%2fk%2f/x86_64/setup.ini", index_text(["gamma"]))
        compress(two, "bzip2")
        two.unlink()
        run = self.load_local()
        self.assertEqual(run.result, "result 1 packages 2 timestamp 1700000000", run.stdout + run.log)
        self.assertEqual(packages_of(run), [("alpha", "http://one.example/"), ("gamma", "ftp://two.example/k/")])
        # The directory named with its separator: the sites are the same.
        run = run_index_tool("load", self.work, ["--from-local", "--list", "--local-dir", wine_path(self.local) + "\\"])
        self.assertEqual(packages_of(run), [("alpha", "http://one.example/"), ("gamma", "ftp://two.example/k/")])

    def test_local_signatures(self):
        index = self.write_index("x86_64/setup.ini", index_text(["alpha"]))
        self.keys.sign(KORVEX, index, index.with_name("setup.ini.sig"))
        run = self.load_local()
        self.assertEqual(run.result, "result 1 packages 1 timestamp 1700000000", run.stdout + run.log)
        self.assertIn("Signature %s/x86_64/setup.ini.sig verified" % wine_path(self.local), run.log)

        index.write_text(index_text(["alphb"]))
        run = self.load_local()
        self.assertEqual(run.result, "result 0 packages 0 timestamp 0", run.stdout + run.log)
        self.assertIn("mbox note: Mirror Error:  Setup.ini signature %s/x86_64/setup.ini.sig from localdir failed to "
                      "verify." % wine_path(self.local), run.log)
        self.assertIn("mbox note: Unable to get setup from <localdir>", run.log)

    def test_local_other_base_name(self):
        broken = self.local / "x86_64" / "foo.xz"
        broken.parent.mkdir(parents=True)
        broken.write_bytes(compress(self.write_index("x86_64/foo.ini", index_text(["alpha"])), "xz").read_bytes()[:60])
        (self.local / "x86_64" / "foo.ini").unlink()
        self.write_index("x86_64/setup.ini", index_text(["beta"]))
        run = self.load_local(["--ini-basename", "foo"])
        self.assertEqual(re.findall(r"^found (.*)$", run.stdout, re.M), [wine_path(self.local) + "/x86_64/foo.xz"])
        self.assertIn("occurred while uncompressing %s/x86_64/foo.xz - possibly truncated" % wine_path(self.local),
                      run.log)
        self.assertIn("mbox note: Unable to get foo from <localdir>", run.log)
        self.assertEqual(run.result, "result 0 packages 0 timestamp 0", run.stdout + run.log)

    def test_timestamp_file(self):
        root = self.work / "root"
        stamp = root / "etc" / "setup" / "timestamp"
        self.write_index("x86_64/setup.ini", index_text(["alpha"], timestamp=100))
        run = self.load_local(root=root)
        self.assertEqual(run.returncode, 0, run.stdout + run.log)
        self.assertEqual(stamp.read_bytes(), b"100")

        stamp.write_bytes(b"200")
        run = self.load_local(root=root)
        self.assertEqual(run.returncode, 0, run.stdout + run.log)
        self.assertIn("mbox yesno: This setup.ini is older than the one you used last time you installed Korvex.  "
                      "Proceed anyway?", run.log)
        self.assertEqual(stamp.read_bytes(), b"100")

        stamp.write_bytes(b"50")
        run = self.load_local(root=root)
        self.assertNotIn("is older than the one", run.log)
        self.assertEqual(stamp.read_bytes(), b"100")

    def test_setup_version_note(self):
        self.write_index("x86_64/setup.ini", index_text(["alpha"], setup_version="9.0"))
        note = "mbox note: This setup is version 2.941, but setup.ini claims version 9.0 is available."
        run = self.load_local()
        self.assertIn(".ini setup_version is 9.0, our setup_version is 2.941", run.log)
        self.assertIn(note, run.log)
        run = self.load_local(["--no-version-check"])
        self.assertNotIn(note, run.log)


class SiteAcquisition(unittest.TestCase):
    """The site branch against http.server on 127.0.0.1."""

    @classmethod
    def setUpClass(cls):
        index_signing.require_tools()
        cls.dir = Path(tempfile.mkdtemp(prefix="kvx-site-"))
        cls.keys = Keyring(cls.dir)
        cls.other = cls.keys.make_key("other@test.invalid", "rsa2048")

    @classmethod
    def tearDownClass(cls):
        cls.keys.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="run-", dir=self.dir))
        self.served = self.work / "served"
        self.served.mkdir()
        self.server = IndexServer(self.served)
        self.addCleanup(self.server.close)
        self.run_dir = self.work / "run"
        self.run_dir.mkdir()

    def variant(self, site, ext, packages, signer=KORVEX, **index_args):
        """The index of `site` ("" for the server's root) compressed as `ext`, signed unless signer is None."""
        arch = self.served / site / "x86_64"
        arch.mkdir(parents=True, exist_ok=True)
        plain = arch / "setup.ini"
        plain.write_text(index_text(packages, **index_args))
        path = plain if ext == "ini" else compress(plain, {"zst": "zstd", "xz": "xz", "bz2": "bzip2"}[ext])
        if ext != "ini":
            plain.unlink()
        if signer:
            self.keys.sign(signer, path, path.with_name(path.name + ".sig"))
        return path

    def load(self, sites=("",), options=()):
        args = []
        for site in sites:
            args += ["-s", self.server.url + site]
        return run_index_tool("load", self.run_dir, ["--list"], [*args, *options])

    def test_fetch_order_stops_at_the_first_variant_that_verifies(self):
        self.variant("", "xz", ["alpha", "beta"])
        self.variant("", "bz2", ["gamma"])
        run = self.load()
        self.assertEqual(run.result, "result 1 packages 2 timestamp 1700000000", run.stdout + run.log)
        self.assertEqual(self.server.requests, ["/x86_64/setup.zst.sig", "/x86_64/setup.zst",
                                                "/x86_64/setup.xz.sig", "/x86_64/setup.xz"])
        self.assertNotIn("Unable to get", run.log)
        self.assertEqual(packages_of(run), [("alpha", self.server.url), ("beta", self.server.url)])
        escaped = self.server.url.replace(":", "%3a").replace("/", "%2f")
        cached = self.run_dir / escaped / "x86_64" / "setup.ini"
        self.assertEqual(cached.read_text(), index_text(["alpha", "beta"]))

    def test_refused_variants_and_the_next_one(self):
        zst = self.variant("", "zst", ["zeta"], signer=None)
        self.variant("", "xz", ["alpha"])
        run = self.load()
        self.assertIn("mbox note: Unable to get %sx86_64/setup.zst.sig from <%s>" % (self.server.url, self.server.url),
                      run.log)
        self.assertEqual(packages_of(run), [("alpha", self.server.url)], run.stdout + run.log)

        # A zstd signature made over other bytes: refused with string 131, the xz variant used.
        other = self.work / "other.ini"
        other.write_text(index_text(["eta"]))
        self.keys.sign(KORVEX, other, zst.with_name("setup.zst.sig"))
        run = self.load()
        self.assertIn("mbox note: Mirror Error:  Setup.ini signature %sx86_64/setup.zst.sig from %s failed to verify."
                      % (self.server.url, self.server.url), run.log)
        self.assertEqual(packages_of(run), [("alpha", self.server.url)], run.stdout + run.log)

        # Without verification the first variant that can be fetched is used.
        run = self.load(options=["--no-verify"])
        self.assertIn("Index from %s accepted without a signature check (no-verify)" % self.server.url, run.log)
        self.assertEqual(packages_of(run), [("zeta", self.server.url)], run.stdout + run.log)

    def test_no_variant_at_all(self):
        run = self.load()
        self.assertEqual(run.result, "result 0 packages 0 timestamp 0", run.stdout + run.log)
        self.assertIn("mbox note: Unable to get setup from <%s>" % self.server.url, run.log)
        self.assertEqual(len(self.server.requests), 8)

    def test_index_with_syntax_errors(self):
        self.variant("", "xz", ["alpha"])
        plain = self.served / "x86_64" / "setup.xz"
        broken = self.work / "broken.ini"
        broken.write_text(index_text(["alpha"]) + "@ beta\nversion 1.0-1 with no colon\n")
        plain.write_bytes(compress(broken, "xz").read_bytes())
        self.keys.sign(KORVEX, plain, plain.with_name("setup.xz.sig"))
        run = self.load()
        self.assertIn("parse error: %sx86_64/setup.xz line" % self.server.url, run.stdout)
        self.assertIn("parse errors shown: 2", run.stdout)
        self.assertEqual(run.result, "result 0 packages 1 timestamp 1700000000", run.stdout + run.log)
        self.assertFalse((self.run_dir / self.server.url.replace(":", "%3a").replace("/", "%2f")).exists())

    def test_zstd_index_that_fails_part_way(self):
        # zstd given the file names its size in the frame, so the text is parsed while it is
        # decoded. Signed after the cut, the index passes the gate; its decoding fails part-way.
        arch = self.served / "x86_64"
        arch.mkdir(parents=True)
        plain = self.work / "setup.ini"
        plain.write_text(index_text(["p%04d" % i for i in range(3000)]))
        whole = subprocess.run(["zstd", "-q", "-c", str(plain)], stdout=subprocess.PIPE, check=True,
                               timeout=60).stdout
        zst = arch / "setup.zst"
        zst.write_bytes(whole[:len(whole) * 3 // 5])
        self.keys.sign(KORVEX, zst, zst.with_name("setup.zst.sig"))
        self.variant("", "xz", ["alpha"])
        cached = self.run_dir / self.server.url.replace(":", "%3a").replace("/", "%2f")
        run = self.load()
        self.assertIn("occurred while uncompressing %sx86_64/setup.zst - possibly truncated" % self.server.url,
                      run.log)
        self.assertIn("mbox note: Unable to get setup from <%s>" % self.server.url, run.log)
        # The site is not loaded and its timestamp does not count; the packages read before the
        # failure stay, as with syntax errors, but the errors of the cut text are not shown.
        loaded = re.match(r"result 0 packages (\d+) timestamp 0$", run.result)
        self.assertTrue(loaded, run.stdout + run.log)
        self.assertTrue(0 < int(loaded.group(1)) < 3000, run.result)
        self.assertNotIn("parse errors shown", run.stdout)
        self.assertFalse(cached.exists())
        self.assertEqual(self.server.requests, ["/x86_64/setup.zst.sig", "/x86_64/setup.zst"])

        # Without a verified signature the text is decoded to its end before it is parsed: a
        # broken one adds nothing.
        run = self.load(options=["--no-verify"])
        self.assertEqual(run.result, "result 0 packages 0 timestamp 0", run.stdout + run.log)
        self.assertIn("occurred while uncompressing %sx86_64/setup.zst - possibly truncated" % self.server.url,
                      run.log)
        self.assertFalse(cached.exists())

        # The whole index, signed, loads and is cached as its plain text.
        zst.write_bytes(whole)
        self.keys.sign(KORVEX, zst, zst.with_name("setup.zst.sig"))
        run = self.load()
        self.assertEqual(run.result, "result 1 packages 3000 timestamp 1700000000", run.stdout + run.log)
        self.assertEqual((cached / "x86_64" / "setup.ini").read_text(), plain.read_text())

    def test_key_file_from_the_server(self):
        self.variant("", "zst", ["alpha"], signer=self.other)
        keys = self.served / "keys"
        keys.mkdir()
        self.keys.export(self.other, keys / "other.gpg")
        run = self.load()
        self.assertEqual(run.result, "result 0 packages 0 timestamp 0", run.stdout + run.log)
        run = self.load(options=["--pubkey", self.server.url + "keys/other.gpg"])
        self.assertEqual(run.result, "result 1 packages 1 timestamp 1700000000", run.stdout + run.log)
        self.assertIn("signature: tried key from command-line --pubkey option, returned 0x00000000", run.log)
        self.assertIn("/keys/other.gpg", self.server.requests)
        # The key verified: it is saved for later runs.
        self.assertEqual(run.settings.count("(public-key"), 1, run.settings)

    def test_two_sites_newest_timestamp_and_setup_version(self):
        self.variant("a/", "zst", ["alpha"], timestamp=5, setup_version="9.0")
        self.variant("b/", "xz", ["beta"], timestamp=9, setup_version="2.941")
        run = self.load(sites=("a/", "b/"))
        self.assertEqual(run.result, "result 1 packages 2 timestamp 9", run.stdout + run.log)
        self.assertEqual(packages_of(run), [("alpha", self.server.url + "a/"), ("beta", self.server.url + "b/")])
        self.assertIn(".ini setup_version is 2.941, our setup_version is 2.941", run.log)
        self.assertNotIn("claims version", run.log)


if __name__ == "__main__":
    unittest.main()
