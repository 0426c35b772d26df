"""The wizard in other languages: with "lang" the splash and root pages show the German and the
Japanese tables (template texts, texts the pages set, the caption the sheet shows, message
boxes), saved as screenshots in build/test-output/ to look at."""

import shutil
import tempfile
import unittest
from pathlib import Path

from gui_session import GuiSession
from test_program import wine_path

IDOK, IDYES = 1, 6

CASES = {
    "de": {
        "lang": "0407",
        "welcome": "Installationsprogramm für Korvex aus dem Netz",
        "translate": "Bei der Übersetzung helfen.",
        "notice": "Korvex ist freie Software; für jedes Paket gelten seine eigenen Lizenzbedingungen.",
        "browse": "&Durchsuchen...",
        "just_me": "Nur für &mich",
        "not_absolute": "Das Installationsverzeichnis muss absolut sein",
        "confirm_exit": "Möchten Sie Setup wirklich beenden?",
    },
    "ja": {
        "lang": "0411",
        "welcome": "Korvex ネットリリース セットアップ プログラム",
        "translate": "このプログラムの翻訳に協力する",
        "notice": "Korvex はフリーソフトウェアです。ライセンスはパッケージごとに異なります。",
        "browse": "参照(&R)...",
        "just_me": "自分のみ(&M)",
        "not_absolute": "インストール先ディレクトリは",
        "confirm_exit": "セットアップを終了しますか?",
    },
}


class LanguagesTest(unittest.TestCase):
    def run_language(self, name):
        case = CASES[name]
        work = Path(tempfile.mkdtemp(prefix="kvx-lang-"))
        self.addCleanup(shutil.rmtree, work, True)
        start = work / "start"
        start.mkdir()
        (start / "setup.rc").write_text("# kvx test\n")
        root = work / "root"
        root.mkdir()
        with GuiSession(["--lang", case["lang"], "--root", wine_path(root)], start) as gui:
            gui.attach()
            gui.wait_page(200)
            # The screenshots come first, so that a failing check still leaves them to look at.
            print(f"\nscreenshot: {gui.screenshot(f'splash-{name}.png', settle=0.8)}")
            self.assertEqual(gui.text(553), case["welcome"])
            self.assertEqual(gui.text(608), case["translate"])
            self.assertEqual(gui.text(573), case["notice"])
            self.assertIn("2.941 (x86_64)", gui.text(529))
            gui.press("next")
            gui.wait_page(202)
            gui.press("next")
            gui.wait_page(201)
            print(f"screenshot: {gui.screenshot(f'root-{name}.png', settle=0.8)}")
            self.assertEqual(gui.text(504), case["browse"])
            self.assertEqual(gui.text(526), case["just_me"])
            gui.set_text(503, "korvex")
            gui.press("next")
            self.assertIn(case["not_absolute"], gui.answer_mbox(IDOK))
            gui.press("cancel")
            self.assertIn(case["confirm_exit"], gui.answer_mbox(IDYES))
            self.assertEqual(gui.wait_exit(), 0)
        # The log holds what the box told the user; the program's own log lines stay English.
        log = gui.logs()["setup.log.full"]
        self.assertIn("mbox note: " + case["not_absolute"], log)
        self.assertIn("source: network install", log)

    def test_german(self):
        self.run_language("de")

    def test_japanese(self):
        self.run_language("ja")


if __name__ == "__main__":
    unittest.main()
