"""The package chooser (page 213) on screen, in the chooser harness (a wizard of a plain site page,
the chooser over an index and installed.db written here, and a plain progress page): the sheet
maximised on entry, the views and their item counts, the search box with its 500 ms timer and
Enter, Clear, a drop-down click on a "New" cell (its arrow opens the menu, its text does not),
the source check box, Ctrl+U, tooltips that follow the cell, Keep, the placement remembered in
"chooser_window_settings", and quiet and package-manager runs. Screenshots of the Category and
Pending views land in build/test-output/."""

import re
import tempfile
import time
import unittest
from pathlib import Path

import setup_runner
from gui_session import GuiSession

HARNESS = setup_runner.BUILD_DIR / "tests" / "tools" / "chooser_harness.exe"
LIST, VIEW, VIEW_CAPTION, SEARCH, CLEAR = 535, 531, 547, 585, 587
KEEP, BEST, SYNC, TEST, HIDE = 558, 533, 596, 532, 575
NEXT, IDYES = 0x3024, 6
VK_RETURN, VK_ESCAPE = 0x0D, 0x1B
COL_PACKAGE, COL_NEW, COL_SOURCE, COL_DESCRIPTION = 0, 2, 3, 6
FULL, PENDING, UP_TO_DATE, NOT_INSTALLED, PICKED, REMOVABLE, UNNEEDED, CATEGORY = range(8)
MD5 = "00112233445566778899aabbccddeeff"


def block(name, categories, versions, extra="", size=2048):
    text = (f'@ {name}\nsdesc: "{name} summary"\nldesc: "The long description of {name}."\n'
            f"category: {categories}\n{extra}")
    for i, version in enumerate(versions):
        if i == 1:
            text += "[prev]\n"
        text += (f"version: {version}\ninstall: x86_64/release/{name}/{name}-{version}.tar.xz {size} {MD5}\n"
                 f"source: x86_64/release/{name}/{name}-{version}-src.tar.xz 1024 {MD5}\n")
    return text


def write_fixture(directory: Path, installed=True, extra_blocks="", extra_installed=""):
    """An index of 36 packages outside hidden categories (5 installed) and one in "_obsolete";
    more blocks and installed.db lines when given."""
    text = "release: test\narch: x86_64\nsetup-timestamp: 1766300000\n\n"
    text += block("base-files", "Base", ["1.0-1"])
    text += block("coreutils", "Base Utils", ["8.0-1"], "depends2: libintl\n")
    text += block("editor", "Editors", ["2.0-1", "1.5-1"])
    text += block("game", "Games", ["3.1-1"], size=0)
    for i in range(30):
        text += block(f"libextra{i:02d}", "Libs", [f"1.{i}-1"])
    text += block("libintl", "Libs", ["0.2-1"])
    text += block("obsolete-tool", "Base _obsolete", ["0.9-1"])
    text += block("tool", "Utils", ["2.0-1", "1.0-1"])
    (directory / "setup.ini").write_text(text + extra_blocks)
    db = directory / "installed.db"
    if installed:
        db.write_text("INSTALLED.DB 3\nbase-files base-files-1.0-1.tar.bz2 0\ncoreutils coreutils-8.0-1.tar.bz2 0\n"
                      "editor editor-1.5-1.tar.bz2 1\nlibintl libintl-0.2-1.tar.bz2 0\ntool tool-1.0-1.tar.bz2 1\n" +
                      extra_installed)
    (directory / "setup.rc").write_text("")
    return ["Z:" + str(directory / "setup.ini").replace("/", "\\"), "Z:" + str(db)]


class ChooserSession(GuiSession):
    def count(self) -> int:
        return int(self.checked(f"lvcount {LIST}"))

    def cell(self, row, column) -> str:
        return self.checked(f"lvtext {LIST} {row} {column}")[5:]

    def cell_rect(self, row, column):
        return tuple(int(v) for v in self.checked(f"lvcell {LIST} {row} {column}").split()[1:])

    def names(self):
        return [self.cell(i, COL_PACKAGE) for i in range(self.count())]

    def row_of(self, name) -> int:
        return self.names().index(name)

    def selected(self) -> int:
        return int(self.checked(f"lvselected {LIST}"))

    def view(self, mode):
        self.checked(f"combo {VIEW} {mode}")

    def click_at(self, x, y):
        self.checked(f"lclick {x} {y}")

    def click_cell(self, row, column, where="middle"):
        left, top, right, bottom = self.cell_rect(row, column)
        x = {"left": left + 4, "middle": (left + right) // 2, "right": right - 4}[where]
        self.click_at(x, (top + bottom) // 2)

    def key(self, vk, *modifiers):
        self.checked(f"key {vk} {' '.join(modifiers)}".strip())

    def warm_up(self):
        """In the Wine desktop the first click after the sheet appears only activates it: one
        click on the view's caption (a static text) before the clicks that count."""
        left, top, right, bottom = self.rect(VIEW_CAPTION)
        self.click_at((left + right) // 2, (top + bottom) // 2)

    def placement(self):
        return [int(v) for v in self.checked("placement").split()[1:]]


def wait_for(condition, seconds=10, what="condition"):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not reached within {seconds} s")
        time.sleep(0.1)


def settings_value(start_dir: Path, name: str):
    lines = (start_dir / "setup.rc").read_text().replace("\r\n", "\n").split("\n")
    for i, line in enumerate(lines):
        if line == name and i + 1 < len(lines):
            return lines[i + 1].lstrip("\t")
    return None


class ChooserPageTest(unittest.TestCase):
    def start(self, start_dir, extra=(), installed=True):
        args = write_fixture(start_dir, installed)
        return ChooserSession([*args, *extra], start_dir, exe=HARNESS)

    def enter(self, gui):
        gui.attach()
        self.assertEqual(gui.page(), 204)
        gui.press("next")
        gui.wait_page(213)
        gui.warm_up()

    def test_views_search_clicks_keys_and_placement(self):
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
        with self.start(start_dir) as gui:
            self.enter(gui)
            # An existing installation opens in Pending view, the sheet maximised on the desktop
            # with the buttons in its bottom-right corner.
            self.assertEqual(gui.text(VIEW), "Pending")
            self.assertEqual(gui.placement()[2], 3)  # SW_SHOWMAXIMIZED
            sheet = gui.rect("sheet")
            self.assertGreaterEqual(sheet[2] - sheet[0], 1000)
            self.assertGreater(gui.rect(NEXT)[2], 900)
            self.assertGreater(gui.rect(LIST)[3], 600)
            # The columns fill the maximised list: the last one takes up the rest.
            widths = [int(gui.checked(f"lvwidth {LIST} {i}")) for i in range(7)]
            left, _, right, _ = gui.rect(LIST)
            self.assertGreaterEqual(sum(widths), right - left - 30, widths)

            # Keep: every package at its installed version, nothing picked.
            gui.click(KEEP)
            wait_for(lambda: gui.checked_state(KEEP), what="Keep checked")
            counts = {FULL: 36, PENDING: 0, UP_TO_DATE: 5, NOT_INSTALLED: 31, PICKED: 2, REMOVABLE: 2,
                      UNNEEDED: 0, CATEGORY: 1}
            for mode, expected in counts.items():
                gui.view(mode)
                self.assertEqual(gui.count(), expected, f"view {mode}")
            self.assertEqual(gui.cell(0, COL_PACKAGE), "All")

            # Category view: expand "All", then "Libs"; the rows carry their counts.
            gui.click_cell(0, COL_PACKAGE)
            wait_for(lambda: gui.count() == 6, what="All expanded")
            self.assertEqual(gui.names(), ["All", "Base (3)", "Editors (1)", "Games (1)", "Libs (31)", "Utils (2)"])
            gui.click_cell(4, COL_PACKAGE)
            wait_for(lambda: gui.count() == 37, what="Libs expanded")
            self.assertEqual(gui.cell(5, COL_PACKAGE), "libextra00")
            print(f"\nscreenshot: {gui.screenshot('chooser-category.png')}")

            # The search applies 500 ms after the last change, not before.
            gui.view(FULL)
            self.assertEqual(gui.count(), 36)
            typed = time.monotonic()
            gui.set_text(SEARCH, "LIBEXTRA1")
            early = gui.count()
            if time.monotonic() - typed < 0.4:
                self.assertEqual(early, 36, "the search applied before its 500 ms")
            wait_for(lambda: gui.count() == 10, 5, "search applied")
            self.assertGreaterEqual(time.monotonic() - typed, 0.5)
            self.assertEqual(gui.cell(0, COL_PACKAGE), "libextra10")
            gui.click(CLEAR)
            wait_for(lambda: gui.count() == 36, what="search cleared")
            self.assertEqual(gui.text(SEARCH), "")

            # Enter in the search box searches at once and does not press Next.
            left, top, right, bottom = gui.rect(SEARCH)
            gui.click_at((left + right) // 2, (top + bottom) // 2)
            gui.set_text(SEARCH, "game")
            typed = time.monotonic()
            gui.key(VK_RETURN)
            count = gui.count()
            if time.monotonic() - typed < 0.45:
                self.assertEqual(count, 1, "Enter did not apply the search at once")
            time.sleep(1)
            self.assertEqual(gui.page(), 213)
            self.assertEqual(gui.count(), 1)
            gui.click(CLEAR)
            wait_for(lambda: gui.count() == 36, what="search cleared")

            # The "New" cell: its arrow opens the action menu, its text does not. The desktop now
            # and then drops a click: one that did not arrive (the row is not selected) is made
            # again.
            row = gui.row_of("game")
            for attempt in range(3):
                gui.click_cell(row, COL_NEW, "right")
                menu = gui.command("menu 3000")
                if menu.startswith("rect") or gui.selected() == row:
                    break
            self.assertTrue(menu.startswith("rect"), f"no menu from the arrow: {menu}, selected {gui.selected()}")
            self.assertGreater(int(menu.split()[4]) - int(menu.split()[2]), 20)
            print(f"screenshot: {gui.screenshot('chooser-menu.png', settle=0.5)}")
            gui.key(VK_ESCAPE)
            gui.checked("nomenu 1000")
            other = row - 1
            for attempt in range(3):
                gui.click_cell(other, COL_PACKAGE)
                if gui.selected() == other:
                    break
            self.assertEqual(gui.selected(), other)
            time.sleep(0.6)
            for attempt in range(3):
                gui.click_cell(row, COL_NEW, "left")
                if gui.selected() == row:
                    break
            self.assertEqual(gui.selected(), row, "the click on the text did not arrive")
            gui.checked("nomenu 1500")
            self.assertEqual(gui.cell(row, COL_NEW), "Skip")

            # The source check box flips the source pick of a package that has one.
            row = gui.row_of("tool")
            self.assertEqual(gui.cell(row, COL_SOURCE), "no")
            gui.click_cell(row, COL_SOURCE)
            wait_for(lambda: gui.cell(row, COL_SOURCE) == "yes", what="source picked")
            time.sleep(0.6)  # two clicks in one place within the double-click time are a double click
            gui.click_cell(row, COL_SOURCE)
            wait_for(lambda: gui.cell(row, COL_SOURCE) == "no", what="source unpicked")

            # Ctrl+U uninstalls the selected package and moves to the next row; plain U does
            # nothing to the package.
            editor = gui.row_of("editor")
            gui.click_cell(editor, COL_PACKAGE)
            wait_for(lambda: gui.selected() == editor, what="row selected")
            gui.key(ord("U"), "ctrl")
            wait_for(lambda: gui.cell(editor, COL_NEW) == "Uninstall", what="Ctrl+U")
            self.assertEqual(gui.selected(), editor + 1)
            gui.click_cell(row, COL_PACKAGE)
            wait_for(lambda: gui.selected() == row, what="row selected")
            gui.key(ord("U"))
            time.sleep(0.3)
            self.assertEqual(gui.cell(row, COL_NEW), "Keep")

            # The description's tooltip follows the pointer from row to row.
            for index in (0, 1, 2):
                left, top, right, bottom = gui.cell_rect(index, COL_DESCRIPTION)
                gui.checked(f"move {(left + right) // 2} {(top + bottom) // 2}")
                name = gui.cell(index, COL_PACKAGE)
                wait_for(lambda: gui.command("tip 500") == f"tip The long description of {name}.", 8,
                         f"tooltip of {name}")

            gui.view(PENDING)
            self.assertEqual(gui.names(), ["editor"])
            print(f"screenshot: {gui.screenshot('chooser-pending.png')}")

            # A restored sheet partly left of the screen, taken along by Next.
            self.assertEqual(gui.checked("setplacement 1 -50 20 700 600"), "ok")
            gui.press("next")
            gui.wait_page(216)
            # Leaving the chooser puts back the sheet's own placement.
            self.assertEqual(gui.placement()[2], 1)
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        stored = settings_value(start_dir, "chooser_window_settings")
        self.assertIsNotNone(stored, (start_dir / "setup.rc").read_text())
        values = stored.split(",")
        self.assertEqual(len(values), 11)
        # The normal rectangle's left edge, -50, as its unsigned 32-bit form.
        self.assertEqual(values[7], str(2**32 - 50))
        self.assertNotIn("-", stored)
        log = gui.logs()["setup.log.full"]
        self.assertIn("harness: page 216 reached", log)

        # The next run restores that placement when the chooser is entered.
        args = write_fixture(start_dir)
        (start_dir / "setup.rc").write_text(f"chooser_window_settings\n\t{stored}\n")
        with ChooserSession(args, start_dir, exe=HARNESS) as gui:
            self.enter(gui)
            placement = gui.placement()
            self.assertEqual(placement[2], 1)
            self.assertEqual(placement[7:], [-50, 20, 700, 600])
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)

    def test_trust_choices(self):
        # "newer" is installed at a version the index no longer has; "tool" has a test version.
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
        args = write_fixture(start_dir, extra_blocks=block("newer", "Utils", ["2.0-1"]) +
                             "@ tool\n[test]\nversion: 3.0-1\ninstall: x86_64/release/tool/tool-3.0-1.tar.xz 2048 "
                             + MD5 + "\n",
                             extra_installed="newer newer-3.0-1.tar.bz2 1\n")
        with ChooserSession(args, start_dir, exe=HARNESS) as gui:
            self.enter(gui)
            # Best first (no command-line lists): the upgrades are pending, "newer" stays.
            self.assertTrue(gui.checked_state(BEST))
            self.assertEqual(gui.names(), ["editor", "tool"])
            gui.view(FULL)
            new = lambda name: gui.cell(gui.row_of(name), COL_NEW)
            self.assertEqual((new("editor"), new("tool"), new("newer")), ("2.0-1", "2.0-1", "Keep"))
            # Keep puts every package back and solves nothing.
            gui.click(KEEP)
            wait_for(lambda: new("editor") == "Keep", what="Keep")
            self.assertEqual(new("tool"), "Keep")
            # Sync takes the repository's version of "newer", down from 3.0-1.
            gui.click(SYNC)
            wait_for(lambda: new("newer") == "2.0-1", what="Sync")
            gui.click(BEST)
            wait_for(lambda: new("newer") == "Keep", what="Best")
            self.assertEqual(new("tool"), "2.0-1")
            # The test box solves again with test versions, and off again without them.
            gui.click(TEST)
            wait_for(lambda: new("tool") == "3.0-1", what="test versions")
            gui.click(TEST)
            wait_for(lambda: new("tool") == "2.0-1", what="current versions")
            gui.click(KEEP)
            wait_for(lambda: new("tool") == "Keep", what="Keep again")
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)
        log = gui.logs()["setup.log.full"]
        solves = re.findall(r"solving: \d+ tasks, update: (\w+), use test packages: (\w+)", log)
        # The first choice, Sync, Best, Test on and off; neither Keep solved.
        self.assertEqual(solves, [("yes", "no"), ("yes", "no"), ("yes", "no"), ("yes", "yes"), ("yes", "no")])

    def test_first_trust_and_view_follow_the_command_line(self):
        cases = [
            ("default: Best in Pending", [], BEST, "Pending"),
            ("force-current: Sync", ["--force-current"], SYNC, "Pending"),
            ("a package list without upgrade-also: Keep", ["--packages", "game"], KEEP, "Pending"),
            ("a package list with upgrade-also: Best", ["--packages", "game", "--upgrade-also"], BEST, "Pending"),
            ("a first installation: Category", ["fresh"], BEST, "Category"),
            ("a first installation with a list: Pending", ["fresh", "--packages", "game"], KEEP, "Pending"),
        ]
        for what, extra, button, view in cases:
            with self.subTest(what):
                start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
                with self.start(start_dir, extra, installed="fresh" not in extra) as gui:
                    self.enter(gui)
                    self.assertTrue(gui.checked_state(button))
                    self.assertEqual(gui.text(VIEW), view)
                    if "game" in extra:
                        gui.view(FULL)
                        row = gui.row_of("game")
                        self.assertEqual(gui.cell(row, COL_NEW), "3.1-1")
                        if what.startswith("a package list without"):
                            # Returning to the chooser keeps the user's picks: the selection is
                            # not applied twice.
                            gui.click_cell(row, COL_PACKAGE)
                            wait_for(lambda: gui.selected() == row, what="row selected")
                            gui.key(ord("K"), "ctrl")
                            wait_for(lambda: gui.cell(row, COL_NEW) == "Skip", what="Ctrl+K")
                            gui.press("next")
                            gui.wait_page(216)
                            gui.press("back")
                            gui.wait_page(213)
                            self.assertEqual(gui.cell(gui.row_of("game"), COL_NEW), "Skip")
                    gui.press("cancel")
                    gui.answer_mbox(IDYES)
                    self.assertEqual(gui.wait_exit(), 0)

    def test_first_installation_opens_in_category_view(self):
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
        with self.start(start_dir, ["fresh"], installed=False) as gui:
            self.enter(gui)
            self.assertEqual(gui.text(VIEW), "Category")
            self.assertEqual(gui.names(), ["All"])
            self.assertTrue(gui.checked_state(HIDE))
            # With hidden categories shown, "_obsolete" gets its row too.
            gui.click_cell(0, COL_PACKAGE)
            wait_for(lambda: gui.count() == 6, what="All expanded")
            gui.click(HIDE)
            wait_for(lambda: gui.count() == 7, what="hidden categories shown")
            self.assertEqual(gui.cell(6, COL_PACKAGE), "_obsolete (1)")
            gui.press("cancel")
            gui.answer_mbox(IDYES)
            self.assertEqual(gui.wait_exit(), 0)

    def test_empty_list_placeholder(self):
        self.skipTest("Wine's list view sends no LVN_GETEMPTYMARKUP, so an empty list shows no "
                      "placeholder text here; the handler's answer is tested in wizard_tests")

    def test_quiet_run_goes_straight_on(self):
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
        args = write_fixture(start_dir)
        run = setup_runner.run_setup([*args, "mode=1", "--quiet-mode"], start_dir, exe=HARNESS, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("harness: page 216 reached", run.log())
        self.assertIsNone(settings_value(start_dir, "chooser_window_settings"))

    def test_package_manager_run_waits_for_next(self):
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-chooser-"))
        with self.start(start_dir, ["mode=2"]) as gui:
            gui.attach()
            # The lead-in page moves on by itself; the chooser stays until Next.
            gui.wait_page(213)
            time.sleep(2)
            self.assertEqual(gui.page(), 213)
            gui.press("next")
            # The progress page of the harness ends a package-manager run itself.
            self.assertEqual(gui.wait_exit(), 0)
        self.assertIn("harness: page 216 reached", gui.logs()["setup.log.full"])


if __name__ == "__main__":
    unittest.main()
