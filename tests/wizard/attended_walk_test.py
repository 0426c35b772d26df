"""The attended wizard walked on screen from the splash page to the desktop page, installing from
a local package directory into a fresh root: source, root and local directory pages, the index
loaded on the progress page, a package picked in the chooser by clicking its "New" cell and
choosing its version from the menu, the solver adding its requirement, the confirmation, the
install run and the finish page. Each page is saved as a screenshot in build/test-output/; the
files of the picked package and of its requirement must be under the root afterwards, and
installed.db must name both."""

import hashlib
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import setup_runner
from chooser_page_test import COL_NEW, COL_PACKAGE, FULL, ChooserSession, wait_for

SOURCE_LOCALDIR, ROOT_DIR, LOCAL_DIR = 502, 503, 540
DESKTOP_BOX, MENU_BOX = 537, 538


def windows_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def make_archive(local: Path, name: str, version: str, files: dict) -> str:
    """A tar.xz of `files` (path under the root -> text) made with tar and xz; its index lines."""
    tree = local / "tree" / name
    for member, text in files.items():
        path = tree / member
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    relative = f"x86_64/release/{name}/{name}-{version}.tar.xz"
    archive = local / relative
    archive.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["tar", "-cJf", str(archive), "-C", str(tree), *files.keys()], check=True, timeout=60)
    data = archive.read_bytes()
    return f"version: {version}\ninstall: {relative} {len(data)} {hashlib.sha512(data).hexdigest()}\n"


def write_local_directory(local: Path):
    text = "release: korvex\narch: x86_64\nsetup-timestamp: 1766300000\nsetup-version: 2.941\n\n"
    text += ('@ viewer\nsdesc: "A file viewer"\ncategory: Utils\nrequires: libview\n' +
             make_archive(local, "viewer", "1.2-1", {"usr/bin/viewer": "#!/bin/sh\necho viewer\n",
                                                    "usr/share/doc/viewer/README": "viewer 1.2\n"}))
    text += ('@ libview\nsdesc: "The viewer\'s library"\ncategory: Libs\n' +
             make_archive(local, "libview", "0.9-1", {"usr/share/libview/version": "libview 0.9\n"}))
    text += ('@ unpicked\nsdesc: "Not chosen"\ncategory: Utils\n' +
             make_archive(local, "unpicked", "1-1", {"usr/share/unpicked": "no\n"}))
    shutil.rmtree(local / "tree")
    (local / "x86_64" / "setup.ini").write_text(text)


class AttendedWalkTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kvx-walk-"))
        self.start, self.root, self.local = self.dir / "start", self.dir / "root", self.dir / "packages"
        for d in (self.start, self.root, self.local / "x86_64"):
            d.mkdir(parents=True)
        # A settings file of its own, so the run does not use the one under the default root.
        (self.start / "setup.rc").write_text("# kvx test\n")
        write_local_directory(self.local)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def shot(self, gui, dialog_id, name, settle=0.8):
        print(f"\nscreenshot: {gui.screenshot(f'walk-{dialog_id}-{name}.png', settle=settle)}")

    def test_walk_installs_a_package_picked_in_the_chooser(self):
        args = ["--root", windows_path(self.root), "--local-package-dir", windows_path(self.local)]
        with ChooserSession(args, self.start) as gui:
            gui.attach()
            gui.wait_page(200)
            self.shot(gui, 200, "splash")
            gui.press("next")

            gui.wait_page(202)
            gui.click(SOURCE_LOCALDIR)
            wait_for(lambda: gui.checked_state(SOURCE_LOCALDIR), what="local install chosen")
            self.shot(gui, 202, "source")
            gui.press("next")

            gui.wait_page(201)
            self.assertEqual(gui.text(ROOT_DIR), windows_path(self.root))
            self.shot(gui, 201, "root")
            gui.press("next")

            gui.wait_page(209)
            self.assertEqual(gui.text(LOCAL_DIR), windows_path(self.local))
            self.shot(gui, 209, "local-directory")
            gui.press("next")

            # The index loads on the progress page, then the chooser shows it.
            gui.wait_page(213, 60000)
            gui.warm_up()
            gui.view(FULL)
            self.assertEqual(gui.names(), ["libview", "unpicked", "viewer"])
            row = gui.row_of("viewer")
            self.assertEqual(gui.cell(row, COL_NEW), "Skip")
            # The arrow of the "New" cell opens the menu: Uninstall (grey), Skip, then the version.
            for attempt in range(3):
                gui.click_cell(row, COL_NEW, "right")
                menu = gui.command("menu 3000")
                if menu.startswith("rect") or gui.selected() == row:
                    break
            self.assertTrue(menu.startswith("rect"), menu)
            left, top, right, bottom = (int(v) for v in menu.split()[1:])
            self.shot(gui, 213, "chooser-menu", settle=0.5)
            gui.click_at((left + right) // 2, top + (bottom - top) * 5 // 6)
            wait_for(lambda: gui.cell(row, COL_NEW) == "1.2-1", what="version picked")
            self.shot(gui, 213, "chooser")
            gui.press("next")

            # The solver adds the requirement; nothing is left unsolved.
            gui.wait_page(225, 60000)
            plan = gui.text(597)
            self.assertIn("viewer", plan)
            self.assertIn("libview", plan)
            self.assertNotIn("unpicked", plan)
            self.shot(gui, 225, "confirmation")
            gui.press("next")

            # The install run on the progress page, then the finish page.
            if gui.command("wait-page 216 5000") == "ok":
                self.shot(gui, 216, "progress", settle=0)
            gui.wait_page(219, 120000)
            self.shot(gui, 219, "desktop")
            for box in (DESKTOP_BOX, MENU_BOX):
                if gui.checked_state(box):
                    gui.click(box)
                    wait_for(lambda: not gui.checked_state(box), what="shortcut box cleared")
            gui.press("finish")
            self.assertEqual(gui.wait_exit(120000), 0)

        self.assertEqual((self.root / "usr" / "share" / "doc" / "viewer" / "README").read_text(), "viewer 1.2\n")
        self.assertEqual((self.root / "usr" / "share" / "libview" / "version").read_text(), "libview 0.9\n")
        self.assertFalse((self.root / "usr" / "share" / "unpicked").exists())
        db = (self.root / "etc" / "setup" / "installed.db").read_text()
        self.assertIn("viewer viewer-1.2-1.tar.bz2 1", db)
        self.assertIn("libview libview-0.9-1.tar.bz2 0", db)
        log = (self.root / "var" / "log" / "setup.log.full").read_text(errors="replace")
        self.assertIn("solving: ", log)


if __name__ == "__main__":
    unittest.main()
