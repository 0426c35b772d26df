"""Names given in UTF-8 inside the program reach the Linux file system with the same characters."""
import os
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("KVX_BUILD_DIR", "")
SOURCE = os.environ.get("KVX_SOURCE_DIR", "")


class Utf8Names(unittest.TestCase):
    def test_names_seen_from_linux(self):
        exe = os.path.join(BUILD, "tests", "core_tests.exe")
        if not os.path.exists(exe):
            self.skipTest("core_tests.exe not built")
        with tempfile.TemporaryDirectory(dir=BUILD) as d:
            env = dict(os.environ, KVX_NAMES_DIR="Z:" + d.replace("/", "\\"))
            run = subprocess.run(
                ["bash", os.path.join(SOURCE, "tests", "support", "wine-run.sh"), exe,
                 "--gtest_filter=LongPathFiles.Utf8NamesOnDisk"],
                env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            names = set(os.listdir(d))
            self.assertIn("na\u00efve-\u65e5\u672c.txt", names)
            self.assertIn("a\uf03ab", names)


if __name__ == "__main__":
    unittest.main()
