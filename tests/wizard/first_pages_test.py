"""The first pages of the wizard on screen (GuiSession, a Wine virtual desktop on Xvfb): the walk
from the splash page to the chooser's place with a local package directory, each page saved as a
screenshot in build/test-output/; the source page's preselection and radios; the root page's
checks (form, drive root, blanks, the machine of an existing installation read from fixtures
built by the x86-64 and i686 compilers) and its Next rule; the local directory page's checks and
where the logs go; the confirmation page's Back; and unattended runs that end instead of waiting
when the root or the local directory is refused."""

import shutil
import tempfile
import unittest
from pathlib import Path

import setup_runner
from gui_session import GuiSession
from index_signing import index_text
from settings_text import settings_pairs
from test_program import wine_path

IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7
BACK, NEXT = 0x3023, 0x3024
FIXTURES = setup_runner.BUILD_DIR / "tests" / "fixtures"
# Pages whose Next starts a network task (the mirror-list fetch, the index download) are left by
# jumping to the next page: connection page to site page, site page to chooser.
JUMPS = {205: 204, 204: 213}


class PagesTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kvx-pages-"))
        self.start = self.dir / "start"
        self.start.mkdir()
        # A settings file of its own: without one the run would read and write the one under the
        # default root, which every run of the prefix shares.
        (self.start / "setup.rc").write_text("# kvx test\n")
        self.root = self.dir / "root"
        self.root.mkdir()
        self.cache = self.dir / "packages"
        self.cache.mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def session(self, *args):
        return GuiSession(list(args), self.start)

    def cancel(self, gui):
        gui.press("cancel")
        gui.answer_mbox(IDYES)
        self.assertEqual(gui.wait_exit(), 0)

    def shot(self, gui, name):
        print(f"\nscreenshot: {gui.screenshot(name, settle=0.8)}")


class WalkTest(PagesTestCase):
    def test_walk_from_the_splash_page_to_the_chooser(self):
        (self.cache / "x86_64").mkdir()
        with self.session("--root", wine_path(self.root)) as gui:
            gui.attach()
            gui.wait_page(200)
            self.assertIn("2.941 (x86_64)", gui.text(529))
            self.shot(gui, "walk-200-splash.png")
            gui.press("next")
            gui.wait_page(202)
            self.assertTrue(gui.checked_state(501))
            self.shot(gui, "walk-202-source.png")
            gui.press("next")
            gui.wait_page(201)
            self.assertEqual(gui.text(503), wine_path(self.root))
            self.shot(gui, "walk-201-root.png")
            gui.press("next")
            gui.wait_page(209)
            gui.set_text(540, wine_path(self.cache))
            self.shot(gui, "walk-209-local-directory.png")
            gui.press("next")
            # The connection page's Next starts the mirror-list fetch and the site page's the index
            # download (see their tests): the site page and the chooser are reached by jumping there.
            for dialog_id, name in ((205, "connection"), (204, "site"), (213, "chooser")):
                gui.wait_page(dialog_id)
                self.shot(gui, f"walk-{dialog_id}-{name}.png")
                if dialog_id in JUMPS:
                    gui.select(JUMPS[dialog_id])
            self.cancel(gui)
        # The logs moved under the root; the local package directory was stored.
        log = (self.root / "var" / "log" / "setup.log.full").read_text(errors="replace")
        self.assertIn("source: network install", log)
        self.assertIn(f"root: {wine_path(self.root)} system", log)
        self.assertIn(f"Selected local directory: {wine_path(self.cache)}", log)
        self.assertFalse((self.start / "setup.log.full").exists())
        pairs = settings_pairs((self.start / "setup.rc").read_text())
        self.assertEqual(pairs.get("last-cache"), wine_path(self.cache))
        self.assertEqual(pairs.get("last-action"), "Download,Install")

    def test_local_install_walk_through_the_index_load_to_the_finish_page(self):
        # Installing from a local package directory: its index (unsigned, which a local directory
        # may be) is loaded on the progress page, and the wizard goes on to the chooser, the
        # confirmation, the install run and the finish page.
        (self.cache / "x86_64").mkdir()
        (self.cache / "x86_64" / "setup.ini").write_text(index_text(["alpha", "beta"]))
        with self.session("--root", wine_path(self.root), "--local-package-dir", wine_path(self.cache)) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            gui.click(502)
            self.shot(gui, "local-walk-202-source.png")
            gui.press("next")
            gui.wait_page(201)
            self.shot(gui, "local-walk-201-root.png")
            gui.press("next")
            gui.wait_page(209)
            self.assertTrue(gui.is_visible(604))
            self.assertEqual(gui.text(540), wine_path(self.cache))
            self.shot(gui, "local-walk-209-local-directory.png")
            gui.press("next")
            gui.wait_page(213, 60000)
            self.shot(gui, "local-walk-213-chooser.png")
            # Nothing chosen: the confirmation page says so, and the install run that follows
            # (nothing to download from a local directory) ends on the finish page.
            gui.press("next")
            gui.wait_page(220)
            gui.press("next")
            gui.wait_page(225)
            self.assertEqual(gui.text(597), "No changes")
            self.shot(gui, "local-walk-225-confirmation.png")
            gui.press("next")
            gui.wait_page(219, 60000)
            self.shot(gui, "local-walk-219-finish.png")
            self.assertTrue(gui.enabled(537))
            self.assertTrue(gui.is_visible(601))
            self.assertFalse(gui.is_visible(599))
            # The install run's closing note for an empty plan.
            self.assertEqual(gui.text(583), "Nothing needed to be installed")
            # No shortcuts from this walk: both boxes cleared before Finish.
            for box in (537, 538):
                if gui.checked_state(box):
                    gui.click(box)
            gui.press("finish")
            self.assertEqual(gui.wait_exit(), 0)
        log = (self.root / "var" / "log" / "setup.log.full").read_text(errors="replace")
        self.assertIn("source: from local dir", log)
        self.assertNotIn("make_link", log)
        self.assertIn("Found ini file: " + wine_path(self.cache) + "/x86_64/setup.ini", log)

    def test_confirmation_page_back_goes_to_the_chooser(self):
        with self.session("--root", wine_path(self.root), "--local-package-dir", wine_path(self.cache)) as gui:
            gui.attach()
            # With nothing to solve the chooser's Next passes over the problems page.
            for dialog_id in (200, 202, 201, 209, 205, 204, 213):
                gui.wait_page(dialog_id)
                if dialog_id in JUMPS:
                    gui.select(JUMPS[dialog_id])
                else:
                    gui.press("next")
            gui.wait_page(225)
            self.assertEqual(gui.text(597), "No changes")
            self.shot(gui, "walk-225-confirmation.png")
            gui.press("back")
            gui.wait_page(213)
            self.cancel(gui)


class SourcePageTest(PagesTestCase):
    def test_saved_choice_radios_and_the_pages_they_lead_to(self):
        (self.start / "setup.rc").write_text("last-action\n\tDownload\n")
        with self.session("--root", wine_path(self.root)) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            self.assertEqual([gui.checked_state(i) for i in (501, 500, 502)], [False, True, False])
            # Download only: the root page is passed over both ways.
            gui.press("next")
            gui.wait_page(209)
            self.assertTrue(gui.is_visible(603))
            self.assertFalse(gui.is_visible(604))
            gui.press("back")
            gui.wait_page(202)
            self.assertTrue(gui.checked_state(500))
            gui.click(502)
            gui.press("next")
            gui.wait_page(201)
            gui.press("next")
            gui.wait_page(209)
            self.assertFalse(gui.is_visible(603))
            self.assertTrue(gui.is_visible(604))
            self.cancel(gui)
        log = gui.logs()["setup.log.full"]
        self.assertIn("source: download", log)
        self.assertIn("source: from local dir", log)
        self.assertEqual(settings_pairs((self.start / "setup.rc").read_text()).get("last-action"), "Install")

    def test_both_options_choose_the_internet(self):
        (self.start / "setup.rc").write_text("last-action\n\tDownload\n")
        with self.session("--download", "--local-install") as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            self.assertEqual([gui.checked_state(i) for i in (501, 500, 502)], [True, False, False])
            self.cancel(gui)


class RootPageTest(PagesTestCase):
    def installation(self, arch):
        dll = FIXTURES / arch / "bin" / "korvex1.dll"
        if not dll.is_file():
            self.skipTest(f"{dll} is not built")
        target = self.dir / f"installed-{arch}"
        (target / "bin").mkdir(parents=True)
        shutil.copy(dll, target / "bin" / "korvex1.dll")
        return wine_path(target)

    def next_refused(self, gui, text, answer=IDOK):
        gui.set_text(503, text)
        gui.press("next")
        box = gui.answer_mbox(answer)
        gui.no_mbox(500)
        self.assertEqual(gui.page(), 201)
        return box

    def test_checks_in_order_and_the_next_rule(self):
        x86 = self.installation("i686")
        x86_64 = self.installation("x86_64")
        blank = self.dir / "with blank"
        blank.mkdir()
        with self.session("--root", wine_path(self.root)) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            gui.press("next")
            gui.wait_page(201)
            self.assertEqual(gui.text(503), wine_path(self.root))
            self.assertTrue(gui.checked_state(525))
            self.assertFalse(gui.checked_state(526))
            self.shot(gui, "root-page.png")

            # Next needs a root text.
            self.assertTrue(gui.enabled(NEXT))
            gui.set_text(503, "")
            self.assertFalse(gui.enabled(NEXT))
            self.assertTrue(gui.enabled(BACK))

            not_absolute = ("The install directory must be absolute, with both a drive letter and leading slash, "
                            "like C:\\Korvex")
            for text in ("korvex", "C:", "C:korvex", "\\\\server\\share\\korvex"):
                with self.subTest(text=text):
                    self.assertEqual(self.next_refused(gui, text), not_absolute)

            drive_root = self.next_refused(gui, "C:\\", IDNO)
            self.assertTrue(drive_root.startswith("Warning: we recommend you do not use the root of your hard drive"))
            blanks = self.next_refused(gui, wine_path(blank), IDNO)
            self.assertTrue(blanks.startswith("You should not choose a root path that include spaces"))

            mismatch = self.next_refused(gui, x86)
            self.assertEqual(mismatch, "Target CPU mismatch  You're trying to install the x86_64 version of Korvex "
                             "into a directory containing the x86 version of Korvex.  Continuing to do so would "
                             "break the existing installation.  Either run setup-x86.exe to update your existing "
                             "x86 installation of Korvex, or choose another directory for your x86_64 installation.")

            # A matching installation is taken, for the current user.
            gui.click(526)
            gui.set_text(503, x86_64)
            gui.press("next")
            gui.wait_page(209)
            gui.press("back")
            gui.wait_page(201)
            self.assertTrue(gui.checked_state(526))
            self.assertEqual(gui.text(503), x86_64)
            self.cancel(gui)
        log = gui.logs()["setup.log.full"]
        self.assertEqual(log.count("mbox note: " + not_absolute), 4)
        self.assertIn(f"root: {x86_64} user", log)

    def test_drive_root_shown_at_start_is_not_questioned(self):
        with self.session("--root", "C:\\") as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            gui.press("next")
            gui.wait_page(201)
            gui.press("next")
            gui.wait_page(209)
            self.cancel(gui)
        self.assertNotIn("Warning: we recommend", gui.logs()["setup.log.full"])

    def test_browse_opens_the_folder_browser(self):
        with self.session("--root", wine_path(self.root)) as gui:
            gui.attach()
            gui.press("next")
            gui.wait_page(202)
            gui.press("next")
            gui.wait_page(201)
            gui.click(504)
            gui.dialog("Browse for Folder")
            self.shot(gui, "root-page-browse.png")
            gui.click(IDCANCEL)
            gui.dialog_gone()
            self.assertEqual(gui.text(503), wine_path(self.root))
            self.cancel(gui)


class LocalDirPageTest(PagesTestCase):
    def to_local_dir_page(self, gui, source):
        gui.attach()
        gui.press("next")
        gui.wait_page(202)
        gui.click(source)
        gui.press("next")
        if source != 500:
            gui.wait_page(201)
            gui.press("next")
        gui.wait_page(209)

    def test_download_directory_created_on_request(self):
        new = self.dir / "new" / "cache"
        with self.session("--local-package-dir", wine_path(self.cache)) as gui:
            self.to_local_dir_page(gui, 500)
            self.assertEqual(gui.text(540), wine_path(self.cache))
            self.shot(gui, "local-directory-page.png")
            gui.set_text(540, wine_path(new) + "\\\\/")
            question = f"Directory {wine_path(new)} does not exist, would you like me to create it?"
            gui.press("next")
            self.assertEqual(gui.answer_mbox(IDNO), question)
            gui.no_mbox(500)
            self.assertEqual(gui.page(), 209)
            self.assertFalse(new.exists())
            gui.press("next")
            self.assertEqual(gui.answer_mbox(IDYES), question)
            gui.wait_page(205)
            self.assertTrue(new.is_dir())
            self.cancel(gui)
        # Download only: the logs went into the local package directory, which is stored without
        # its trailing separators.
        self.assertTrue((new / "setup.log.full").is_file())
        self.assertFalse((self.start / "setup.log.full").exists())
        self.assertEqual(settings_pairs((self.start / "setup.rc").read_text()).get("last-cache"), wine_path(new))

    def test_a_file_in_the_way_asks_abort_retry_ignore(self):
        blocker = self.dir / "a-file"
        blocker.write_text("x")
        with self.session("--root", wine_path(self.root)) as gui:
            self.to_local_dir_page(gui, 501)
            gui.set_text(540, wine_path(blocker))
            gui.press("next")
            box = gui.answer_mbox(IDABORT)
            self.assertTrue(box.startswith(f"Could not change dir to {wine_path(blocker)}: "), box)
            self.assertTrue(box.endswith(" [0000010b]"), box)
            gui.no_mbox(500)
            self.assertEqual(gui.page(), 209)
            gui.press("next")
            gui.answer_mbox(IDRETRY)
            gui.answer_mbox(IDIGNORE)
            gui.wait_page(205)
            self.cancel(gui)
        # An installation: the logs went under the root.
        self.assertTrue((self.root / "var" / "log" / "setup.log.full").is_file())

    def test_missing_directory_of_a_local_install_asks_first(self):
        missing = self.dir / "no-packages"
        with self.session("--root", wine_path(self.root)) as gui:
            self.to_local_dir_page(gui, 502)
            gui.set_text(540, wine_path(missing))
            gui.press("next")
            box = gui.answer_mbox(IDCANCEL)
            self.assertTrue(box.startswith(f"Local package directory {wine_path(missing)} not found."), box)
            gui.no_mbox(500)
            self.assertEqual(gui.page(), 209)
            self.assertFalse(missing.exists())
            self.cancel(gui)


class UnattendedRefusalTest(PagesTestCase):
    """A refused root or local directory ends an unattended run with code 1."""

    def run_unattended(self, *args):
        run = setup_runner.run_setup(["--quiet-mode", *args], start_dir=self.start, timeout=120)
        self.assertFalse(run.timed_out, "the run stayed on a page")
        self.assertEqual(run.returncode, 1)
        return run.log() or ""

    def test_relative_root(self):
        log = self.run_unattended("--root", "korvex")
        self.assertIn("mbox note: The install directory must be absolute", log)
        self.assertIn("Unable to continue", log)

    def test_root_of_another_machine(self):
        dll = FIXTURES / "i686" / "bin" / "korvex1.dll"
        if not dll.is_file():
            self.skipTest(f"{dll} is not built")
        (self.root / "bin").mkdir()
        shutil.copy(dll, self.root / "bin" / "korvex1.dll")
        log = self.run_unattended("--root", wine_path(self.root))
        self.assertIn("mbox : Target CPU mismatch", log)
        self.assertIn("Unable to continue", log)

    def test_download_directory_that_cannot_be_made(self):
        # A drive that does not exist cannot hold it. The logs stay in the start directory.
        log = self.run_unattended("--download", "--local-package-dir", "Q:\\no-drive\\cache")
        self.assertIn("mbox note: Couldn't create directory Q:\\no-drive\\cache, sorry.", log)
        self.assertIn("Unable to continue", log)

if __name__ == "__main__":
    unittest.main()
