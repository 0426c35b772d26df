"""Names given in UTF-8 inside the program reach the Linux file system with the same characters."""
import os
import tempfile
import unittest

from test_program import BUILD, run_test_program, wine_path


class Utf8Names(unittest.TestCase):
    def test_names_seen_from_linux(self):
        with tempfile.TemporaryDirectory(dir=BUILD) as d:
            run = run_test_program("core_tests", "LongPathFiles.Utf8NamesOnDisk",
                                   {"KVX_NAMES_DIR": wine_path(d)})
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            names = set(os.listdir(d))
            self.assertIn("na\u00efve-\u65e5\u672c.txt", names)
            self.assertIn("a\uf03ab", names)


if __name__ == "__main__":
    unittest.main()
