"""SHA-512 and MD5 of files, computed under Wine by tests/tools/kvx_digest.exe (feeding uneven
pieces), against Debian's sha512sum and md5sum."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import setup_runner
from test_program import wine_path

DIGEST = setup_runner.BUILD_DIR / "tests" / "tools" / "kvx_digest.exe"


class FileDigests(unittest.TestCase):
    def setUp(self):
        if not DIGEST.exists():
            self.skipTest("kvx_digest.exe is not built")
        setup_runner.ensure_prefix()
        self.dir = Path(tempfile.mkdtemp(prefix="kvx-digest-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_table_of_inputs(self):
        rng = random.Random(7)
        sizes = [0, 1, 111, 112, 113, 127, 128, 129, 255, 256, 257, 1000, 65536, 65537]
        files = []
        for size in sizes:
            path = self.dir / ("f%d" % size)
            path.write_bytes(rng.randbytes(size))
            files.append(path)
        large = self.dir / "large"
        with open(large, "wb") as f:
            for _ in range(24):
                f.write(rng.randbytes(1 << 20))
        files.append(large)
        proc = subprocess.run(["wine", str(DIGEST)] + [wine_path(p) for p in files],
                              stdout=subprocess.PIPE, env=setup_runner.wine_environment(), timeout=300)
        self.assertEqual(proc.returncode, 0)
        lines = proc.stdout.decode().replace("\r\n", "\n").splitlines()
        self.assertEqual(len(lines), len(files))
        for path, line in zip(files, lines):
            with self.subTest(path.name):
                sha = subprocess.run(["sha512sum", str(path)], stdout=subprocess.PIPE, check=True).stdout.split()[0]
                md5 = subprocess.run(["md5sum", str(path)], stdout=subprocess.PIPE, check=True).stdout.split()[0]
                self.assertEqual(line, sha.decode() + " " + md5.decode())


if __name__ == "__main__":
    unittest.main()
