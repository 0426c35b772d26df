"""The download worker on its own thread behind the progress page, in a harness of the download
road (build/tests/tools/download_harness.exe: a plan from a list of archives, stand-ins for the
chooser, the confirmation and the finish page), among sites served on 127.0.0.1.

Unattended, a site that answers 404 to everything costs five runs of the worker: the four retry
lines, the out-of-retries line, exit code 1 and note 141. Attended, in a Wine virtual desktop
driven by the GUI driver: dialog 224 lists the failed packages, ignores Escape, and its Retry runs
the worker again, Back returns to the chooser, Continue ends a download-only run on the finish
page with note 141, Cancel ends the run with code 1; a corrupt cached copy kept at box 142 ends
the run with string 119 naming the package and its archive. Screenshots of dialog 224 and the
progress page land in build/test-output/ for people to look at."""

import hashlib
import random
import shutil
import tempfile
import time
import unittest
from pathlib import Path

import peers
import setup_runner
from gui_session import GuiSession

HARNESS = setup_runner.BUILD_DIR / "tests" / "tools" / "download_harness.exe"
CAPTION = "Download Incomplete"
ERRORS_TEXT, RETRY, BACK, CANCEL, CONTINUE = 594, 4, 509, 3, 5
IDYES, IDNO = 6, 7
NOTE_141 = "note: Download incomplete.  Check "


class Archives:
    """A served tree with site directories, and the list file the harness reads."""

    def __init__(self):
        self.work = Path(tempfile.mkdtemp(prefix="kvx-dl-"))
        self.files = self.work / "files"
        self.files.mkdir()
        self.log = self.work / "requests.log"
        self.log.touch()
        self.server = peers.http_server(self.files, self.log)
        self.rows = []

    def site(self, name: str) -> str:
        """A site directory of the tree; one named "slow..." is served at 64 KiB/s."""
        pace = "slow" if name.startswith("slow") else "tree"
        return f"http://127.0.0.1:{self.server.server_port}/{pace}/{name}/"

    def add(self, package: str, size: int, served_on=(), sites=()) -> bytes:
        data = random.Random(package).randbytes(size)
        path = f"x86_64/release/{package}/{package}-1.0-1.tar.xz"
        for name in served_on:
            target = self.files / name / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
        self.rows.append(f"{package} {path} {size} {hashlib.sha512(data).hexdigest()} "
                         + " ".join(self.site(s) for s in sites))
        return data

    def write_list(self, directory: Path) -> str:
        (directory / "archives.txt").write_text("\n".join(self.rows) + "\n")
        return "archives.txt"

    def requests(self, what: str):
        return [line for line in self.log.read_text().splitlines() if what in line]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.work, ignore_errors=True)


class DownloadRunTest(unittest.TestCase):
    def setUp(self):
        self.archives = Archives()
        self.local = Path(tempfile.mkdtemp(prefix="kvx-dl-local-"))

    def tearDown(self):
        self.archives.close()
        shutil.rmtree(self.local, ignore_errors=True)

    def test_unattended_404_site_runs_out_of_retries(self):
        self.archives.add("lost", 1000, sites=["nothing"])
        self.archives.add("found", 3000, served_on=["good"], sites=["good"])
        listed = self.archives.write_list(self.local)
        run = setup_runner.run_setup([listed, "-q"], self.local, exe=HARNESS)
        self.assertEqual(run.returncode, 1, run.log())
        log = run.log()
        retries = [line.split(" ", 2)[2] for line in log.splitlines() if "download error in unattended_mode" in line]
        self.assertEqual(retries, ["download error in unattended_mode: 4 retries remaining.",
                                   "download error in unattended_mode: 3 retries remaining.",
                                   "download error in unattended_mode: 2 retries remaining.",
                                   "download error in unattended_mode: 1 retry remaining.",
                                   "download error in unattended_mode: out of retries"])
        self.assertIn(NOTE_141, log)
        self.assertEqual(len(self.archives.requests("GET /tree/nothing/")), 5)
        # The archive that arrived the first time is found in the cache afterwards.
        self.assertEqual(len(self.archives.requests("GET /tree/good/")), 1)

    def wait_for(self, condition, seconds=20, what="condition"):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what} not reached in {seconds} s")
            time.sleep(0.1)

    def test_download_errors_dialog(self):
        self.archives.add("alpha", 2000, sites=["nothing", "nowhere"])
        self.archives.add("beta", 3000, served_on=["good"], sites=["good"])
        self.archives.add("gamma", 4000, sites=["nothing"])
        self.archives.add("epsilon", 400000, served_on=["slowsite"], sites=["slowsite"])
        listed = self.archives.write_list(self.local)
        with GuiSession([listed, "--download"], self.local, exe=HARNESS) as gui:
            gui.attach()
            gui.wait_page(213)
            gui.press("next")
            gui.wait_page(225)
            gui.press("next")
            gui.wait_page(216)
            print(f"\nscreenshot: {gui.screenshot('download-progress.png', settle=3)}")
            gui.dialog(CAPTION)
            self.assertEqual(gui.text(ERRORS_TEXT).split(), ["alpha-1.0-1", "gamma-1.0-1"])
            print(f"\nscreenshot: {gui.screenshot('download-errors-dialog.png', settle=0.8)}")
            gui.escape()
            gui.dialog(CAPTION, 2000)
            # Retry runs the worker again: the same dialog comes back.
            gui.click(RETRY)
            gui.dialog_gone()
            gui.dialog(CAPTION)
            gui.click(BACK)
            gui.dialog_gone()
            gui.wait_page(213)
            gui.press("next")
            gui.wait_page(225)
            gui.press("next")
            gui.dialog(CAPTION)
            gui.click(CONTINUE)
            gui.dialog_gone()
            gui.wait_page(219)
            gui.press("finish")
            self.assertEqual(gui.wait_exit(), 0)
        log = gui.logs()["setup.log.full"]
        self.assertEqual(log.count("The following package(s) had download errors:"), 3)
        self.assertIn("  alpha-1.0-1\n", log)
        self.assertIn(NOTE_141, log)
        self.assertEqual(len(self.archives.requests("GET /tree/nothing/")), 6)
        self.assertEqual(len(self.archives.requests("GET /tree/good/")), 1)
        self.assertEqual(len(self.archives.requests("GET /slow/slowsite/")), 1)

    def test_cancel_in_the_dialog_ends_the_run(self):
        self.archives.add("alpha", 2000, sites=["nothing"])
        listed = self.archives.write_list(self.local)
        with GuiSession([listed], self.local, exe=HARNESS) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(225)
            gui.press("next")
            gui.dialog(CAPTION)
            gui.click(CANCEL)
            self.assertEqual(gui.wait_exit(), 1)
        self.assertIn(NOTE_141, gui.logs()["setup.log.full"])

    def test_corrupt_cached_copy_kept_ends_with_string_119(self):
        good = self.archives.add("delta", 5000, served_on=["good"], sites=["good"])
        listed = self.archives.write_list(self.local)
        escaped = self.archives.site("good").replace(":", "%3a").replace("/", "%2f")
        copy = self.local / escaped / "x86_64/release/delta/delta-1.0-1.tar.xz"
        copy.parent.mkdir(parents=True)
        copy.write_bytes(good[:-1] + bytes([good[-1] ^ 1]))
        with GuiSession([listed], self.local, exe=HARNESS) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(225)
            gui.press("next")
            self.assertIn("is corrupt.  Delete it and download again?", gui.answer_mbox(IDNO))
            self.assertEqual(gui.answer_mbox(1),
                             "Package delta (x86_64/release/delta/delta-1.0-1.tar.xz) has a corrupt local copy, "
                             "please remove and retry.")
            self.assertEqual(gui.wait_exit(), 1)
        self.assertTrue(copy.exists(), "the copy the user kept is still there")
        self.assertEqual(self.archives.requests("GET /tree/good/"), [])


if __name__ == "__main__":
    unittest.main()
