"""The problems page and the solver worker on screen, in the harness of the solving road
(build/tests/tools/prereq_harness.exe: a chooser stand-in, the problems page, a confirmation
stand-in and the progress page with the real solver worker, over an index written here).

- Picks that conflict: Next on the chooser runs the worker, which leads to the problems page; the
  report is shown, "Accept default problem solutions" is ticked; unticked, Next asks box 187: No
  stays, Yes logs the note and goes on with the plan straight from the picks.
- Back from the problems page writes the plan into the picks and returns to the chooser.
- Picks without problems never show the problems page.
- Unattended ("quiet-mode") the default solutions are taken, and "include-source" adds the
  source installs; with "package-manager" the page waits for the user.
Screenshots land in build/test-output/."""

import tempfile
import time
import unittest
from pathlib import Path

import setup_runner
from gui_session import GuiSession

HARNESS = setup_runner.BUILD_DIR / "tests" / "tools" / "prereq_harness.exe"
IDYES, IDNO = 6, 7
CHOOSER, PROGRESS, PREREQ, CONFIRM = 213, 216, 220, 225
REPORT, ACCEPT = 577, 578
MD5 = "00112233445566778899aabbccddeeff"
BOX_187 = ("WARNING - Unsolved Problems  Some packages may not work properly if you continue.  "
           "Are you sure you want to proceed (NOT RECOMMENDED)?")
NOTE = "NOTE!  User continued with unsolved problems!  Expect some packages to give errors or not function at all."
REPORT_TEXT = ("Problem 1/1\n"
               "package cron-1 conflicts with timer provided by zeitgeber-ü-2\n"
               "Solution 1/2\n"
               "  - do not ask to install zeitgeber-ü-2\n"
               "Solution 2/2 (default)\n"
               "  - do not ask to install cron-1\n")


def block(name, version, extra=""):
    return f"version: {version}\ninstall: x86_64/{name}/{name}-{version}.tar.xz 100 {MD5}\n{extra}"


INDEX = ("release: test\n"
         "@ base-files\ncategory: Base\n" + block("base-files", "1") +
         "@ cron\ncategory: Admin\n" + block("cron", "1", "conflicts: timer\n") +
         "@ \"zeitgeber-ü\"\ncategory: Admin\n" + block("zeitgeber", "2", "provides: timer\n") +
         "@ tool\ncategory: Devel\n" +
         block("tool", "3", f"requires: lib\nsource: x86_64/tool/tool-3-src.tar.xz 10 {MD5}\n") +
         "@ lib\ncategory: Libs\n" + block("lib", "1"))


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class ProblemsPageTest(unittest.TestCase):
    def setUp(self):
        self.start_dir = Path(tempfile.mkdtemp(prefix="kvx-prereq-"))
        (self.start_dir / "setup.ini").write_text(INDEX, encoding="utf-8")
        (self.start_dir / "installed.db").write_text("INSTALLED.DB 3\nbase-files base-files-1.tar.bz2 0\n")

    def env(self, picks):
        return {"KVX_HARNESS_INDEX": windows_path(self.start_dir / "setup.ini"),
                "KVX_HARNESS_INSTALLED_DB": windows_path(self.start_dir / "installed.db"),
                "KVX_HARNESS_PICKS": picks}

    def session(self, args, picks):
        return GuiSession(args, self.start_dir, env=self.env(picks), exe=HARNESS)

    def test_report_untick_and_continue_with_problems(self):
        with self.session([], "cron,zeitgeber-ü") as gui:
            gui.attach()
            self.assertEqual(gui.page(), CHOOSER)
            gui.press("next")
            gui.wait_page(PREREQ)
            # The driver reads line ends as blanks.
            self.assertEqual(gui.text(REPORT), REPORT_TEXT.replace("\n", "  "))
            self.assertEqual(gui.checked(f"checked {ACCEPT}"), "1")
            print(f"\nscreenshot: {gui.screenshot('problems-page.png')}")
            gui.click(ACCEPT)
            self.assertEqual(gui.checked(f"checked {ACCEPT}"), "0")
            gui.press("next")
            self.assertEqual(gui.answer_mbox(IDNO), BOX_187)
            gui.no_mbox(1000)
            self.assertEqual(gui.page(), PREREQ)
            gui.press("next")
            self.assertEqual(gui.answer_mbox(IDYES), BOX_187)
            gui.wait_page(CONFIRM)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = gui.logs()["setup.log.full"]
        self.assertIn("solving: 2 tasks, update: no, use test packages: no", log)
        self.assertIn(REPORT_TEXT, log)
        self.assertEqual(log.count("mbox : WARNING - Unsolved Problems\n\nSome packages may not work properly"), 2)
        self.assertEqual(log.count(NOTE), 1)
        # Straight from the picks: both, in name order.
        self.assertIn("Augmented Transaction List:\n", log)
        self.assertRegex(log, r"   0 install cron        1 \n.*   1 install zeitgeber-ü 2 \n")
        self.assertIn("confirmation page: 2 actions", log)

    def test_back_writes_the_solution_into_the_picks(self):
        with self.session([], "cron,zeitgeber-ü") as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(PREREQ)
            gui.press("back")
            gui.wait_page(CHOOSER)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = gui.logs()["setup.log.full"]
        after = log[log.index("chooser activated again"):]
        # The solver dropped both conflicting requests; the picks show it.
        self.assertIn("[cron] action=1", after)
        self.assertIn("[zeitgeber-ü] action=1", after)

    def test_no_problems_goes_straight_to_the_confirmation(self):
        with self.session([], "tool") as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(CONFIRM)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = gui.logs()["setup.log.full"]
        self.assertNotIn("Problem 1/", log)
        self.assertRegex(log, r"Augmented Transaction List:\n.*   0 install lib  1 \n.*   1 install tool 3 \n")

    def test_unattended_default_solutions_and_source_installs(self):
        run = setup_runner.run_setup(["-q", "--include-source", "--packages", "tool"], self.start_dir,
                                     env=self.env("cron,zeitgeber-ü"), exe=HARNESS)
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 0, run.stderr)
        log = run.log()
        self.assertIn(REPORT_TEXT, log)
        self.assertNotIn(NOTE, log)
        # cron is dropped by the default solution; tool, requested on the command line, was
        # already installed in the plan of the first solve and stays; its source joins it.
        plan = log[log.rindex("Augmented Transaction List:"):]
        self.assertRegex(plan, r"   0 install lib         1 \n.*   1 install zeitgeber-ü 2 \n.*"
                               r"   2 install tool        3 \n.*   3 install tool-src    3 \n")
        self.assertIn("confirmation page: 4 actions", log)

    def test_package_manager_waits_on_the_problems_page(self):
        with self.session(["--package-manager"], "cron,zeitgeber-ü") as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(PREREQ)
            time.sleep(2)
            self.assertEqual(gui.page(), PREREQ)
            gui.press("cancel")
            self.assertEqual(gui.wait_exit(), 0)
        self.assertNotIn("Augmented Transaction List:", gui.logs()["setup.log.full"])


if __name__ == "__main__":
    unittest.main()
