"""Names that the ANSI code page cannot hold, in the real program under Wine: started in
directories named "Jürgen" and "日本語 ディレクトリ" it writes its logs there, reads and rewrites
"setup.rc" there, takes a --root and a --local-package-dir with such names, echoes such an argument
intact, and shows such a path intact in a message box (screenshots in build/test-output/)."""

import tempfile
import unittest
from pathlib import Path

from gui_session import GuiSession
from setup_runner import run_setup
from test_program import wine_path

NAMES = ["Jürgen", "日本語 ディレクトリ"]
IDOK, IDYES = 1, 6

# A setting the connection settings rewrite in their own spelling, and one nobody owns, whose
# value must come back byte for byte.
SEEDED_SETTINGS = "net-method\n\tlegacy\nunknown-key\n\tFür Jürgen: 日本語\n"


def settings_pairs(text):
    """The name -> value pairs of a settings file's text (one-line values)."""
    pairs, name = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("\t") and name:
            pairs[name] = line[1:]
        elif line.strip():
            name = line.strip()
            pairs[name] = ""
    return pairs


def places(name):
    """A start directory named `name`, and a root and a local package directory beside it whose
    names hold it too."""
    base = Path(tempfile.mkdtemp(prefix="kvx-names-"))
    start = base / name
    start.mkdir()
    return start, base / f"{name} root", base / f"{name} Pakete"


class UnattendedRunTest(unittest.TestCase):
    def test_logs_arguments_and_directories_keep_their_names(self):
        for name in NAMES:
            with self.subTest(name=name):
                start, root, packages = places(name)
                run = run_setup(["--quiet-mode", "--only-site", "--root", wine_path(root), "--local-package-dir",
                                 wine_path(packages), name], start_dir=start)
                self.assertFalse(run.timed_out)
                # The run ends on the site page, which has no site ("only-site" fetches no mirror
                # list); the local directory page before it made the missing package directory
                # and moved both logs under the root's /var/log.
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertEqual(sorted(run.logs), [], "the start directory keeps no log")
                moved = root / "var" / "log"
                self.assertTrue((moved / "setup.log").is_file())
                log = (moved / "setup.log.full").read_bytes().decode()
                self.assertTrue(packages.is_dir())
                self.assertIn("Starting korvex install, version 2.941", log)
                self.assertIn(f"root: {wine_path(root)} system", log)
                self.assertIn("Selected local directory: " + wine_path(packages), log)
                self.assertIn("Ending korvex install", log)
                self.assertIn("Ignoring non-option argument: " + name, log)
                self.assertIn("Ignoring non-option argument: " + name, run.stdout)
                self.assertIn("Current Directory: " + wine_path(packages), log)
                self.assertNotIn("Cannot open log file", log + run.stdout)


class AttendedRunTest(unittest.TestCase):
    def test_settings_rewritten_and_the_message_box_shows_the_name(self):
        # The full log's name is taken by a directory, so the exit's log writing fails with the
        # fatal box that names the start directory.
        for index, name in enumerate(NAMES):
            with self.subTest(name=name):
                start, root, packages = places(name)
                (start / "setup.rc").write_bytes(SEEDED_SETTINGS.encode())
                (start / "setup.log.full").mkdir()
                args = ["--root", wine_path(root), "--local-package-dir", wine_path(packages)]
                with GuiSession(args, start) as gui:
                    gui.attach()
                    gui.press("cancel")
                    gui.answer_mbox(IDYES)
                    text = gui.box_text()
                    print(f"\nscreenshot: {gui.screenshot(f'message-box-name-{index}.png')}")
                    gui.answer_mbox(IDOK)
                    code = gui.wait_exit()
                self.assertEqual(text, f"Cannot open log file {wine_path(start)}\\setup.log.full for writing")
                self.assertEqual(code, 1)
                # setup.rc was read from the start directory and written back there.
                pairs = settings_pairs((start / "setup.rc").read_bytes().decode())
                self.assertEqual(pairs.get("net-method"), "Direct")
                self.assertEqual(pairs.get("unknown-key"), "Für Jürgen: 日本語")
                # The summary log comes before the full one and was written.
                summary = (start / "setup.log").read_bytes().decode()
                self.assertIn("Current Directory: " + wine_path(packages), summary)


if __name__ == "__main__":
    unittest.main()
