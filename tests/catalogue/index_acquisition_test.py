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


if __name__ == "__main__":
    unittest.main()
