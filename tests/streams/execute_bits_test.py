"""Files written through kvxfile:// get the POSIX mode of their ACL, execute bits included."""
import os
import stat
import tempfile
import unittest

from test_program import BUILD, run_test_program, wine_path


class ExecuteBits(unittest.TestCase):
    def test_modes_seen_from_linux(self):
        with tempfile.TemporaryDirectory(dir=BUILD) as root:
            run = run_test_program("streams_tests", "FileStreams.ExecuteBitsFromTheName",
                                   {"KVX_MODES_ROOT": wine_path(root)})
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            cases = [("bin/ls.exe", 0o755), ("usr/share/doc/x.dll.txt", 0o755),
                     ("usr/share/doc/readme", 0o644)]
            for rel, mode in cases:
                with self.subTest(rel=rel):
                    st = os.stat(os.path.join(root, rel))
                    self.assertEqual(stat.S_IMODE(st.st_mode) & 0o777, mode)


if __name__ == "__main__":
    unittest.main()
