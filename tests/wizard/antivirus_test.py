"""The anti-virus page against a real service: tests/tools/av_service.exe is registered in the
test prefix as "AvSynMgr" (wine sc create) and writes "start" and "stop" to a journal. While it
runs the page appears after the splash page; choosing to disable the scanner stops it for the run
and the exit starts it again; a service that stops by itself in between counts as stopped; a
stopped service shows no page; an unattended run leaves it alone unless
"disable-buggy-antivirus" is given."""

import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import setup_runner
from gui_session import GuiSession
from test_program import wine_path

SERVICE = "AvSynMgr"
SERVICE_EXE = setup_runner.BUILD_DIR / "tests" / "tools" / "av_service.exe"
IDYES = 6
DISABLE, LEAVE = 556, 557


def sc(*args):
    return subprocess.run(["wine", "sc", *args], env=setup_runner.wine_environment(), capture_output=True,
                          text=True, timeout=60)


def service_state():
    for line in sc("query", SERVICE).stdout.splitlines():
        if "STATE" in line:
            return line.split()[-1]
    return "MISSING"


def wait_state(state, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if service_state() == state:
            return
        time.sleep(0.3)
    raise AssertionError(f"{SERVICE} did not become {state} (is {service_state()})")


class AntiVirusPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SERVICE_EXE.is_file():
            raise unittest.SkipTest(f"{SERVICE_EXE} is not built")
        setup_runner.ensure_prefix()
        cls.dir = Path(tempfile.mkdtemp(prefix="kvx-av-"))
        cls.journal = cls.dir / "journal.txt"
        sc("delete", SERVICE)
        created = sc("create", SERVICE, "binpath=", f"{wine_path(SERVICE_EXE)} {wine_path(cls.journal)}")
        if service_state() == "MISSING":
            raise AssertionError(f"sc create failed: {created.stdout}{created.stderr}")

    @classmethod
    def tearDownClass(cls):
        sc("stop", SERVICE)
        sc("delete", SERVICE)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.journal.write_text("")
        self.root = Path(tempfile.mkdtemp(prefix="root-", dir=self.dir))

    def start_service(self):
        if service_state() != "RUNNING":
            sc("start", SERVICE)
        wait_state("RUNNING")
        # The service writes its journal line once it reports running.
        deadline = time.monotonic() + 10
        while "start" not in self.journal.read_text() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.journal.write_text("")

    def stop_service(self):
        if service_state() != "STOPPED":
            sc("stop", SERVICE)
        wait_state("STOPPED")

    def journal_lines(self):
        return self.journal.read_text().split()

    def root_log(self):
        """The full log, moved under the root's /var/log by the local directory page."""
        path = self.root / "var" / "log" / "setup.log.full"
        return path.read_text(errors="replace") if path.exists() else ""

    def test_disable_stops_the_service_for_the_run(self):
        self.start_service()
        with GuiSession(["--root", wine_path(self.root)]) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(218)
            self.assertTrue(gui.checked_state(LEAVE))
            self.assertFalse(gui.checked_state(DISABLE))
            gui.click(DISABLE)
            print(f"\nscreenshot: {gui.screenshot('antivirus-page.png', settle=0.8)}")
            gui.press("next")
            gui.wait_page(202)
            wait_state("STOPPED")
            self.assertEqual(self.journal_lines(), ["stop"])
            # Back shows the choice kept; leaving again does not stop twice.
            gui.press("back")
            gui.wait_page(218)
            self.assertTrue(gui.checked_state(DISABLE))
            gui.press("next")
            gui.wait_page(202)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        wait_state("RUNNING")
        self.assertEqual(self.journal_lines(), ["stop", "start"])
        log = gui.logs()["setup.log.full"]
        self.assertIn("Found McAfee anti virus program", log)
        self.assertEqual(log.count("Disabled Anti Virus software"), 1)
        self.assertIn("Enabled Anti Virus software", log)
        self.assertLess(log.index("Enabled Anti Virus software"), log.index("Ending korvex install"))

    def test_service_that_stopped_by_itself_counts_as_stopped(self):
        self.start_service()
        with GuiSession(["--root", wine_path(self.root)]) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(218)
            gui.click(DISABLE)
            self.stop_service()
            gui.press("next")
            gui.wait_page(202)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        wait_state("RUNNING")
        log = gui.logs()["setup.log.full"]
        self.assertIn("Disabled Anti Virus software", log)
        self.assertIn("Enabled Anti Virus software", log)

    def test_leave_alone_keeps_it_running(self):
        self.start_service()
        with GuiSession(["--root", wine_path(self.root)]) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(218)
            gui.press("next")
            gui.wait_page(202)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        self.assertEqual(service_state(), "RUNNING")
        self.assertEqual(self.journal_lines(), [])
        self.assertNotIn("Disabled Anti Virus software", gui.logs()["setup.log.full"])

    def test_stopped_service_shows_no_page(self):
        self.stop_service()
        with GuiSession(["--root", wine_path(self.root)]) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            gui.press("back")
            gui.wait_page(200)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        self.assertEqual(service_state(), "STOPPED")
        self.assertIn("Mcafee is already stopped, nothing to see here", gui.logs()["setup.log.full"])

    def test_unattended_runs(self):
        # Unattended, the page moves on and leaves the scanner alone; the run itself ends on the
        # site page, which has no site ("only-site" fetches no mirror list).
        self.start_service()
        run = setup_runner.run_setup(["--quiet-mode", "--only-site", "--root", wine_path(self.root)], timeout=120)
        self.assertEqual(run.returncode, 1)
        log = self.root_log()
        self.assertIn("Found McAfee anti virus program", log)
        self.assertNotIn("Disabled Anti Virus software", log)
        self.assertEqual(self.journal_lines(), [])
        self.assertEqual(service_state(), "RUNNING")

        # With "disable-buggy-antivirus" it is stopped for the run and started at the exit.
        run = setup_runner.run_setup(["--quiet-mode", "--only-site", "--disable-buggy-antivirus", "--root",
                                      wine_path(self.root)], timeout=120)
        self.assertEqual(run.returncode, 1)
        wait_state("RUNNING")
        self.assertEqual(self.journal_lines(), ["stop", "start"])
        log = self.root_log()
        self.assertIn("Disabled Anti Virus software", log)
        self.assertIn("Enabled Anti Virus software", log)


if __name__ == "__main__":
    unittest.main()
