"""The finish page's shortcuts seen from Linux: the finish page of wizard_tests.exe
(FinishPageOnDisk, tests/wizard/desktop_page_test.cpp) presses Finish by itself; here the shortcuts
are read back with lnkinfo and the icon files compared with the program's resources, and further
runs show that existing shortcuts are left alone and that the options keep them from being made."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

import setup_runner
from test_program import BUILD, run_test_program, test_program, wine_path

RESOURCES = setup_runner.SOURCE_DIR / "resources"
TITLE = "Korvex64 Terminal"


def linux_path(windows_path):
    out = subprocess.run(["wine", "winepath", "-u", windows_path], env=setup_runner.wine_environment(),
                         capture_output=True, text=True, timeout=60)
    return Path(out.stdout.strip())


def lnkinfo(path):
    """lnkinfo's "name: value" lines as a dict."""
    out = subprocess.run(["lnkinfo", str(path)], capture_output=True, text=True, timeout=60)
    fields = {}
    for line in out.stdout.splitlines():
        name, sep, value = line.strip().partition(":")
        if sep:
            fields[name.strip()] = value.strip()
    return fields


class FinishPageShortcuts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        test_program("wizard_tests")
        cls.dir = Path(BUILD) / "shortcuts-on-disk"
        shutil.rmtree(cls.dir, ignore_errors=True)
        cls.root = cls.dir / "root"
        (cls.root / "bin").mkdir(parents=True)
        cls.report_file = cls.dir / "report.txt"

    def setUp(self):
        # Every test starts without the shortcuts; the folders come from the first run's report.
        self.remove_links()

    @classmethod
    def tearDownClass(cls):
        cls.remove_links()

    @classmethod
    def remove_links(cls):
        for folder in getattr(cls, "folders", {}).values():
            link = folder / (TITLE + ".lnk")
            if link.exists():
                link.unlink()

    def run_page(self, options="", source="", screenshot=None):
        if self.report_file.exists():
            self.report_file.unlink()
        env = {"KVX_SHORTCUT_ROOT": wine_path(self.root), "KVX_SHORTCUT_REPORT": wine_path(self.report_file),
               "KVX_SHORTCUT_OPTIONS": options, "KVX_SHORTCUT_SOURCE": source}
        if screenshot:
            out = Path(BUILD) / "test-output"
            out.mkdir(exist_ok=True)
            env["KVX_SHORTCUT_SCREENSHOT"] = wine_path(out / screenshot)
        result = run_test_program("wizard_tests", "FinishPageOnDisk.*", env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        report = dict(line.split("=", 1) for line in self.report_file.read_text().splitlines() if "=" in line)
        type(self).folders = {"start-menu": linux_path(report["start-menu"]), "desktop": linux_path(report["desktop"])}
        return report

    def link(self, which):
        return self.folders[which] / (TITLE + ".lnk")

    def test_first_run_makes_both_and_a_second_run_nothing(self):
        report = self.run_page(screenshot="finish-page.png")
        self.assertEqual(report["boxes"], "1 1")
        self.assertEqual(report["enabled"], "1")
        self.assertEqual(report["download-texts"], "0")
        self.assertEqual(report["title"], TITLE)
        self.assertTrue(report["start-menu"].endswith("\\Programs/Korvex"), report["start-menu"])
        # The closing note with the full log's path, backslashes only.
        log = wine_path(self.root) + "\\var\\log\\setup.log.full"
        self.assertEqual(report["status"], f"Installation incomplete.  Check {log} for details")

        for which in ("start-menu", "desktop"):
            with self.subTest(which=which):
                fields = lnkinfo(self.link(which))
                self.assertEqual(fields.get("Local path"), wine_path(self.root) + "\\bin\\kvxterm")
                self.assertEqual(fields.get("Command line arguments"), "-i /Korvex-Terminal.ico -")
                self.assertEqual(fields.get("Icon location"), wine_path(self.root) + "\\Korvex-Terminal.ico")
        self.assertEqual((self.root / "Korvex.ico").read_bytes(), (RESOURCES / "korvex.ico").read_bytes())
        self.assertEqual((self.root / "Korvex-Terminal.ico").read_bytes(),
                         (RESOURCES / "korvex_terminal.ico").read_bytes())

        before = {w: self.link(w).stat().st_mtime_ns for w in ("start-menu", "desktop")}
        report = self.run_page()
        self.assertEqual(report["boxes"], "0 0")
        for which in ("start-menu", "desktop"):
            self.assertEqual(self.link(which).stat().st_mtime_ns, before[which])

        # A deleted shortcut is offered again, and only that one is made.
        self.link("desktop").unlink()
        report = self.run_page()
        self.assertEqual(report["boxes"], "1 0")
        self.assertTrue(self.link("desktop").exists())
        self.assertEqual(self.link("start-menu").stat().st_mtime_ns, before["start-menu"])

    def test_options_keep_shortcuts_from_being_made(self):
        cases = [("no-shortcuts", "0 0"), ("no-startmenu", "1 0"), ("no-desktop", "0 1")]
        for option, boxes in cases:
            with self.subTest(option=option):
                self.remove_links()
                report = self.run_page(option)
                self.assertEqual(report["boxes"], boxes)
                self.assertEqual(self.link("desktop").exists(), boxes[0] == "1")
                self.assertEqual(self.link("start-menu").exists(), boxes[2] == "1")

    def test_download_only_run_shows_its_texts_and_makes_nothing(self):
        report = self.run_page(source="download", screenshot="finish-page-download.png")
        self.assertEqual(report["boxes"], "0 0")
        self.assertEqual(report["enabled"], "0")
        self.assertEqual(report["download-texts"], "1")
        self.assertEqual(report["status"], "Download Complete")
        self.assertFalse(self.link("desktop").exists())
        self.assertFalse(self.link("start-menu").exists())

    def test_small_icon_files_are_replaced_large_ones_stay(self):
        small = b"\0" * 7022
        large = b"\1" * 7023
        (self.root / "Korvex.ico").write_bytes(small)
        (self.root / "Korvex-Terminal.ico").write_bytes(large)
        self.run_page("no-shortcuts")
        # Finish writes the icon files even when no shortcut is made.
        self.assertEqual((self.root / "Korvex.ico").read_bytes(), (RESOURCES / "korvex.ico").read_bytes())
        self.assertEqual((self.root / "Korvex-Terminal.ico").read_bytes(), large)
        (self.root / "Korvex-Terminal.ico").unlink()


if __name__ == "__main__":
    unittest.main()
