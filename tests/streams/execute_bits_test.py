"""Files written through kvxfile:// get the POSIX mode of their ACL, execute bits included."""
import os
import stat
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("KVX_BUILD_DIR", "")
SOURCE = os.environ.get("KVX_SOURCE_DIR", "")


class ExecuteBits(unittest.TestCase):
    def test_modes_seen_from_linux(self):
        exe = os.path.join(BUILD, "tests", "streams_tests.exe")
        if not os.path.exists(exe):
            self.skipTest("streams_tests.exe not built")
        with tempfile.TemporaryDirectory(dir=BUILD) as root:
            env = dict(os.environ, KVX_MODES_ROOT="Z:" + root.replace("/", "\\"))
            run = subprocess.run(
                ["bash", os.path.join(SOURCE, "tests", "support", "wine-run.sh"), exe,
                 "--gtest_filter=FileStreams.ExecuteBitsFromTheName"],
                env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            cases = [("bin/ls.exe", 0o755), ("usr/share/doc/x.dll.txt", 0o755),
                     ("usr/share/doc/readme", 0o644)]
            for rel, mode in cases:
                with self.subTest(rel=rel):
                    st = os.stat(os.path.join(root, rel))
                    self.assertEqual(stat.S_IMODE(st.st_mode) & 0o777, mode)


if __name__ == "__main__":
    unittest.main()
