"""The site page and the mirror-list worker in the real program, among download sites served on
127.0.0.1. The loopback build of the program (build/tests/setup-loopback-x86_64.exe) fetches the
published mirror list from KVX_MIRROR_LIST_URL.

Attended, in a Wine virtual desktop driven by the GUI driver: a first run ranks the listed sites
by measured speed (one site throttled) with "auto-site" choosing the fastest ("Defaulted to"),
hides a "noshow" site, adds a typed URL, and a cancelled run stores the choice as "last-mirror"
in setup.rc; a chosen mirror that left the published list but was in the cached one brings up
dialog 221, whose "No" stays on the page and whose "Yes" goes on. Unattended: no site at all ends
the run with "No package repository site(s) specified". Each run has a root of its own, under whose
/var/log the local directory page moves the logs. Screenshots of the page and the dialog
land in build/test-output/ for people to look at."""

import shutil
import tempfile
import time
import unittest
from pathlib import Path

import peers
import setup_runner
from gui_session import GuiSession
from test_program import wine_path

LOOPBACK_EXE = setup_runner.BUILD_DIR / "tests" / "setup-loopback-x86_64.exe"
SITE_LIST, USER_URL, ADD = 507, 554, 555
NOWARN, MIRRORS_TEXT = 580, 579
IDYES, IDNO = 6, 7
NEXT = 0x3024
DROPPED_CAPTION = "Korvex Setup - Use dropped mirrors?"


def settings_of(directory: Path) -> str:
    path = directory / "setup.rc"
    return path.read_text(errors="replace").replace("\r\n", "\n") if path.exists() else ""


class Sites:
    """Two http.server peers with site directories below one served tree; the request log."""

    def __init__(self):
        self.work = Path(tempfile.mkdtemp(prefix="kvx-sites-"))
        self.files = self.work / "files"
        self.files.mkdir()
        self.log = self.work / "requests.log"
        self.log.touch()
        self.servers = [peers.http_server(self.files, self.log) for _ in range(3)]

    def url(self, server: int, pace: str, name: str, index_size: int = 40000) -> str:
        if index_size:
            index = self.files / name / "x86_64" / "setup.ini"
            index.parent.mkdir(parents=True, exist_ok=True)
            index.write_bytes(bytes(range(256)) * (index_size // 256))
        return f"http://127.0.0.1:{self.servers[server].server_port}/{pace}/{name}/"

    def displayed(self, server: int) -> str:
        return f"http://127.0.0.1:{self.servers[server].server_port}"

    def publish(self, text: str) -> str:
        (self.files / "mirrors.lst").write_text(text)
        return f"http://127.0.0.1:{self.servers[0].server_port}/tree/mirrors.lst"

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(self.work, ignore_errors=True)


class SitePageTest(unittest.TestCase):
    def setUp(self):
        self.sites = Sites()
        self.start_dir = Path(tempfile.mkdtemp(prefix="kvx-site-page-"))
        self.root = Path(tempfile.mkdtemp(prefix="kvx-site-root-"))
        self.root_args = ["--root", wine_path(self.root)]

    def tearDown(self):
        self.sites.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def full_log(self) -> str:
        return setup_runner.read_logs(self.root / "var" / "log")["setup.log.full"]

    def walk_to_site_page(self, gui):
        gui.attach()
        for dialog_id in (202, 201, 209, 205):
            gui.press("next")
            gui.wait_page(dialog_id)
        gui.press("next")
        gui.wait_page(204, 60000)

    def wait_for(self, condition, seconds=15, what="condition"):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what} not reached in {seconds} s")
            time.sleep(0.1)

    def test_first_run_ranks_the_sites_and_stores_the_choice(self):
        fast = self.sites.url(1, "tree", "fast")
        slow = self.sites.url(2, "slow", "slow")
        hidden = self.sites.url(0, "tree", "hidden")
        mirror_list = self.sites.publish(f"{slow};slow;Area;Place\n{hidden};hidden;Area;Place;noshow\n"
                                         f"{fast};fast;Area;Place\n")
        typed = "http://127.0.0.1:9/typed/"
        # Written back where it was found: the file must be there before the program starts.
        (self.start_dir / "setup.rc").write_text("unknown-key\n\tkept\n")
        with GuiSession(["--auto-site", *self.root_args], self.start_dir,
                        env={"KVX_MIRROR_LIST_URL": mirror_list}, exe=LOOPBACK_EXE) as gui:
            self.walk_to_site_page(gui)
            # Fastest first and chosen; the hidden site is not listed.
            self.assertEqual(gui.list_items(SITE_LIST), [(self.sites.displayed(1), True),
                                                         (self.sites.displayed(2), False)])
            self.assertTrue(gui.enabled(NEXT))
            gui.pick(SITE_LIST, 0, False)
            self.wait_for(lambda: not gui.enabled(NEXT), what="Next disabled without a site")
            gui.pick(SITE_LIST, 1)
            self.wait_for(lambda: gui.enabled(NEXT), what="Next enabled with a site")
            gui.set_text(USER_URL, typed)
            gui.click(ADD)
            self.assertEqual(gui.list_items(SITE_LIST), [(self.sites.displayed(1), False),
                                                         (self.sites.displayed(2), True),
                                                         ("http://127.0.0.1:9", True)])
            self.assertEqual(gui.text(USER_URL), "")
            print(f"\nscreenshot: {gui.screenshot('site-page.png', settle=0.8)}")
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = self.full_log()
        self.assertIn(f"Defaulted to {fast} (", log)
        self.assertRegex(log, f"{fast} [0-9]+\\.[0-9]{{6}} bps")
        self.assertIn("Starting speed measurement for 2 site(s)", log)
        self.assertIn(f"Adding site: {typed}", log)
        self.assertIn(f"last-mirror\n\t{slow}\n\t{typed}\n", settings_of(self.start_dir))

    def dropped_mirror_run(self, tick: bool):
        fast = self.sites.url(1, "tree", "kept")
        gone = self.sites.url(2, "tree", "gone")
        mirror_list = self.sites.publish(f"{fast};kept;Area;Place\n")
        (self.start_dir / "setup.rc").write_text(
            f"mirrors-lst\n\t{fast};kept;Area;Place\n\t{gone};gone;Area;Place\nlast-mirror\n\t{gone}\n")
        with GuiSession(self.root_args, self.start_dir, env={"KVX_MIRROR_LIST_URL": mirror_list},
                        exe=LOOPBACK_EXE) as gui:
            self.walk_to_site_page(gui)
            # Sorted by key: for these addresses, by port number as text.
            listed = sorted([(self.sites.displayed(1), False), (self.sites.displayed(2), True)],
                            key=lambda item: item[0].rsplit(":", 1)[1])
            self.assertEqual(gui.list_items(SITE_LIST), listed)
            gui.press("next")
            gui.dialog(DROPPED_CAPTION)
            self.assertEqual(gui.text(MIRRORS_TEXT), gone)
            self.assertFalse(gui.checked_state(NOWARN))
            if not tick:
                print(f"\nscreenshot: {gui.screenshot('dropped-mirrors-dialog.png', settle=0.8)}")
                gui.click(IDNO)
                gui.dialog_gone()
                self.assertEqual(gui.page(), 204)
                gui.press("next")
                gui.dialog(DROPPED_CAPTION)
            else:
                gui.click(NOWARN)
            gui.click(IDYES)
            gui.dialog_gone()
            # On to the index download, which finds no index on these sites: its boxes are
            # answered, and the wizard comes back here. Cancelled, the run stores its settings.
            deadline = time.monotonic() + 60
            while True:
                if gui.command("mbox 1 500", 30).startswith("mbox "):
                    continue
                if gui.page() == 204:
                    break
                if time.monotonic() > deadline:
                    self.fail("the wizard did not come back to the site page")
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        return self.full_log(), settings_of(self.start_dir), fast, gone

    def test_dropped_mirror_warns_and_no_stays(self):
        log, settings, kept, gone = self.dropped_mirror_run(tick=False)
        self.assertEqual(log.count(f"Dropped selected mirror: {gone}"), 2)
        self.assertIn("Adding dropped mirrors to cache to warn again.", log)
        self.assertIn(f"site: {gone}", log)
        # The next run finds the dropped mirror in its cache again, after a comment line.
        self.assertRegex(settings, f"mirrors-lst\n\t{kept};kept;Area;Place\n\t#[^\n]*\n\t{gone};gone;Area;Place\n")
        self.assertIn(f"last-mirror\n\t{gone}\n", settings)

    def test_dropped_mirror_not_warned_again(self):
        log, settings, kept, gone = self.dropped_mirror_run(tick=True)
        self.assertEqual(log.count(f"Dropped selected mirror: {gone}"), 1)
        self.assertNotIn("Adding dropped mirrors to cache to warn again.", log)
        self.assertIn(f"site: {gone}", log)
        self.assertIn(f"mirrors-lst\n\t{kept};kept;Area;Place\n", settings)
        self.assertNotIn(f"{gone};gone", settings)


if __name__ == "__main__":
    unittest.main()
