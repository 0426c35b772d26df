"""The wizard on screen: the first page in a Wine virtual desktop, the sheet grown by 100 pixels
each way (buttons stay at the bottom right, the page grows), Next and Back, and Cancel and Close
confirmed with string 190 (No keeps the wizard, Yes ends it with code 0 and writes setup.rc).
Screenshots land in build/test-output/ for people to look at."""

import tempfile
import unittest
from pathlib import Path

from gui_session import GuiSession
from settings_text import settings_pairs

IDYES, IDNO, IDCANCEL = 6, 7, 2
NEXT, BACK = 0x3024, 0x3023
CONFIRM_TEXT = "Are you sure you want to exit setup? Any current download or installation will be aborted."

# Saved values the program reads at start-up; the cancelled run writes back what it owns: the
# source choice and connection method in their canonical spelling, and the sites of --site in
# place of the saved ones.
SEEDED_SETTINGS = ("last-cache\n\tZ:\\tmp\\kvx-cache\nlast-action\n\tdownload,install\n"
                   "net-method\n\tlegacy\nnet-proxy-port\n\t3128\nlast-mirror\n\thttps://saved.example.org/\n"
                   "extrakeys\n\t(public-key (rsa (n #00C1#)(e #010001#)))\nunknown-key\n\tkept\n")
SITE_ARGS = ["--site", "https://mirror.example.net/korvex", "--site", "HTTP://Second.Example.org/pub/"]


class WizardFrameTest(unittest.TestCase):
    def test_first_page_resize_navigation_and_cancel(self):
        # The file must be there before the program starts: it is read once, at start-up.
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-gui-"))
        (start_dir / "setup.rc").write_text(SEEDED_SETTINGS)
        with GuiSession(SITE_ARGS, start_dir) as gui:
            gui.attach()
            self.assertEqual(gui.page(), 200)
            self.assertIn("2.941 (x86_64)", gui.text(529))
            shot = gui.screenshot("wizard-first-page.png")
            print(f"\nscreenshot: {shot}")

            next_before, cancel_before = gui.rect(NEXT), gui.rect(IDCANCEL)
            page_before, client_before = gui.rect("page"), gui.rect("client")
            gui.resize(100, 100)
            next_after, cancel_after = gui.rect(NEXT), gui.rect(IDCANCEL)
            page_after, client_after = gui.rect("page"), gui.rect("client")
            shot = gui.screenshot("wizard-grown.png")
            print(f"screenshot: {shot}")
            dx = (client_after[2] - client_after[0]) - (client_before[2] - client_before[0])
            dy = (client_after[3] - client_after[1]) - (client_before[3] - client_before[1])
            self.assertEqual((dx, dy), (100, 100))
            for before, after in ((next_before, next_after), (cancel_before, cancel_after)):
                self.assertEqual([a - b for a, b in zip(after, before)], [100, 100, 100, 100])
                # Still the same distance from the bottom-right corner of the client area.
                self.assertEqual(client_after[2] - after[2], client_before[2] - before[2])
            self.assertEqual(page_after[2] - page_after[0], page_before[2] - page_before[0] + 100)
            self.assertEqual(page_after[3] - page_after[1], page_before[3] - page_before[1] + 100)

            # The sheet cannot become smaller than its first size.
            gui.resize(-300, -300)
            client_small = gui.rect("client")
            self.assertEqual(client_small[2] - client_small[0], client_before[2] - client_before[0])
            self.assertEqual(client_small[3] - client_small[1], client_before[3] - client_before[1])

            gui.press("next")
            gui.wait_page(202)
            gui.press("back")
            gui.wait_page(200)

            # No keeps the wizard, for Cancel and for Close alike.
            gui.press("cancel")
            self.assertEqual(gui.answer_mbox(IDNO), CONFIRM_TEXT)
            gui.close_window()
            self.assertEqual(gui.answer_mbox(IDNO), CONFIRM_TEXT)
            gui.no_mbox(1000)
            self.assertEqual(gui.page(), 200)

            gui.press("cancel")
            self.assertEqual(gui.answer_mbox(IDYES), CONFIRM_TEXT)
            self.assertEqual(gui.wait_exit(), 0)

        log = gui.logs().get("setup.log.full")
        self.assertIsNotNone(log)
        self.assertEqual(log.count("mbox yesno: " + CONFIRM_TEXT), 3)
        self.assertIn("Ending korvex install", log)
        settings = gui.start_dir / "setup.rc"
        self.assertTrue(settings.is_file())
        # The saved local directory replaced the start directory before the pages were made.
        self.assertIn("Current Directory: Z:\\tmp\\kvx-cache", log)
        text = settings.read_text()
        pairs = settings_pairs(text)
        self.assertEqual(pairs.get("last-cache"), "Z:\\tmp\\kvx-cache")
        self.assertEqual(pairs.get("last-action"), "Download,Install")
        self.assertEqual(pairs.get("net-method"), "Direct")
        self.assertEqual(pairs.get("net-proxy-port"), "3128")
        self.assertNotIn("net-proxy-host", pairs)
        self.assertEqual(pairs.get("extrakeys"), "(public-key (rsa (n #00C1#)(e #010001#)))")
        self.assertEqual(pairs.get("unknown-key"), "kept")
        self.assertIn("last-mirror\n\thttps://mirror.example.net/korvex/\n\tHTTP://Second.Example.org/pub/\n", text)
        self.assertNotIn("saved.example.org", text)

    def test_pages_in_wizard_order(self):
        # Every page up to the confirmation, in order, each saved as a screenshot to look at. The
        # connection page's Next starts the mirror-list fetch and the site page's the index
        # download (see their tests), so the site page and the chooser are reached by jumping there.
        # The chooser's Next solves on the progress page and, with nothing left unsolved, leads to
        # the confirmation page: the problems page is reached by jumping there too.
        order = [200, 202, 201, 209, 205, 204, 213, 225, 220]
        with GuiSession([]) as gui:
            gui.attach()
            for index, dialog_id in enumerate(order):
                if dialog_id in (204, 213, 220):
                    gui.select(dialog_id)
                elif index:
                    gui.press("next")
                gui.wait_page(dialog_id)
                print(f"\nscreenshot: {gui.screenshot(f'wizard-page-{dialog_id}.png', settle=0.8)}")
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)


class ConnectionPageTest(unittest.TestCase):
    NET, PRECONFIG, DIRECT, PROXY, HOST, PORT = 205, 511, 512, 513, 514, 515

    def test_proxy_option_choices_and_next(self):
        # "proxy" selects Proxy with its host and port; the edits follow the method; Proxy without
        # a host keeps Next disabled; Next logs the method and starts the mirror-list fetch through
        # the proxy, where nobody listens: note 144, then the site page.
        # The local directory page moves the logs under the root's /var/log: a root of the test's.
        root = Path(tempfile.mkdtemp(prefix="kvx-root-"))
        with GuiSession(["--proxy", "proxy.test:8080", "--root", "Z:" + str(root).replace("/", "\\")]) as gui:
            gui.attach()
            for dialog_id in (202, 201, 209, self.NET):
                gui.press("next")
                gui.wait_page(dialog_id)
            self.assertTrue(gui.checked_state(self.PROXY))
            self.assertEqual(gui.text(self.HOST), "proxy.test")
            self.assertEqual(gui.text(self.PORT), "8080")
            self.assertTrue(gui.enabled(self.HOST))
            print(f"\nscreenshot: {gui.screenshot('connection-page-proxy.png', settle=0.8)}")
            gui.click(self.DIRECT)
            self.wait_for(lambda: not gui.enabled(self.HOST))
            self.assertFalse(gui.enabled(self.PORT))
            self.assertTrue(gui.enabled(NEXT))
            gui.click(self.PROXY)
            self.wait_for(lambda: gui.enabled(self.HOST))
            gui.set_text(self.HOST, "")
            self.wait_for(lambda: not gui.enabled(NEXT))
            gui.set_text(self.HOST, "127.0.0.1")
            gui.set_text(self.PORT, "9")
            self.wait_for(lambda: gui.enabled(NEXT))
            gui.press("next")
            self.assertEqual(gui.answer_mbox(1, 60000), "Could not download mirror sites list")
            gui.wait_page(204)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = (root / "var" / "log" / "setup.log.full").read_text(errors="replace")
        self.assertIn("net: Proxy", log)
        self.assertIn("Defaulting to empty mirror list", log)

    def wait_for(self, condition, seconds=10):
        import time
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail("condition not reached in time")
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
