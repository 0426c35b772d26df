"""Start-up of the real program under Wine: help, version and a bad option leave no log; the
symlink type from the KORVEX variable or the option, with its refusals on the error output; the
refusal of a 32-bit target; unattended runs through the pages to the site page, which ends them; a
wizard that cannot be shown, which ends with code 1; an empty site that ends start-up through the
fatal handler without writing the settings."""

import tempfile
import unittest
from pathlib import Path

from setup_runner import run_setup

ERROR_LINE = "Error during option processing."


def wizard_run(args, **kwargs):
    """An unattended run that reaches the wizard, with a root of its own: the local directory page
    moves the logs under the root's /var/log. With "only-site" and no site no mirror list is fetched
    from the internet, and the site page ends the run with code 1. The run and its full log,
    wherever it ended up."""
    root = Path(tempfile.mkdtemp(prefix="kvx-root-"))
    run = run_setup([*args, "--only-site", "--root", "Z:" + str(root).replace("/", "\\")], **kwargs)
    moved = root / "var" / "log" / "setup.log.full"
    return run, moved.read_text(errors="replace") if moved.is_file() else run.log()


class PrintAndExitTest(unittest.TestCase):
    def test_help_version_and_bad_option_leave_no_log(self):
        cases = [
            (["--help"], 0, "Command Line Options:"),
            (["--version"], 0, "Korvex setup 2.941"),
            (["--no-such-option"], 1, ERROR_LINE),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                run = run_setup(args)
                self.assertFalse(run.timed_out)
                self.assertEqual(run.returncode, code)
                self.assertIn(text, run.stdout)
                self.assertEqual(run.logs, {}, "no log file for help, version or a bad option")
                self.assertNotIn("Starting korvex install", run.stdout)


class SymlinkTypeTest(unittest.TestCase):
    REFUSALS = {
        "lnk": "*** --symlink-type lnk is not implemented\n",
    }

    def test_refusals_go_to_the_error_output_with_code_1_and_no_log(self):
        cases = [
            (["--symlink-type", "lnk", "--quiet-mode"], {}),
            # The option wins over the variable.
            (["--symlink-type", "lnk", "--quiet-mode"], {"KORVEX": "winsymlinks:wsl"}),
        ]
        for args, env in cases:
            with self.subTest(args=args, env=env):
                run = run_setup(args, env=env)
                self.assertEqual(run.returncode, 1)
                self.assertIn(self.REFUSALS["lnk"], run.stderr)
                self.assertEqual(run.logs, {}, "the refusal leaves through exit(), before any log file")

    def test_types_this_windows_10_prefix_accepts(self):
        # The prefix reports Windows 10 build 18362: wsl passes; the run then goes on into the
        # wizard and ends, unattended, on the site page without a site (its logs move under the
        # root's /var/log on the way).
        cases = [
            ([], {"KORVEX": "winsymlinks:wsl"}),
            ([], {"KORVEX": "winsymlinks:lnk"}),  # counts as sys
            (["--symlink-type", "wsl"], {}),
            (["--symlink-type", "sys"], {}),
        ]
        for extra, env in cases:
            with self.subTest(args=extra, env=env):
                run, log = wizard_run(["--quiet-mode", *extra], env=env)
                self.assertFalse(run.timed_out)
                self.assertEqual(run.stderr.count("***"), 0, run.stderr)
                self.assertIsNotNone(log)
                self.assertIn("Starting korvex install, version 2.941", log)
                self.assertIn("Ending korvex install", log)
                self.assertEqual(run.returncode, 1)


class RefusalTest(unittest.TestCase):
    def test_32_bit_target_is_refused_and_logged(self):
        run = run_setup(["--arch", "x86", "--quiet-mode"])
        self.assertEqual(run.returncode, 1)
        log = run.log()
        self.assertIsNotNone(log)
        self.assertIn("Korvex is not supported on 32-bit Windows", log)
        self.assertNotIn("Ending korvex install", log)
        self.assertFalse((run.start_dir / "setup.rc").exists(), "a refused run writes no settings")

    def test_allow_unsupported_windows_skips_the_refusal(self):
        run, log = wizard_run(["--arch", "x86", "--quiet-mode", "--allow-unsupported-windows"])
        self.assertNotIn("not supported on 32-bit", log)
        self.assertIn("Ending korvex install", log)
        self.assertEqual(run.returncode, 1)

    def test_quiet_modes_run_the_unattended_steps(self):
        # noinput disables the sheet and hidden never shows it; either way the pages answer for
        # themselves until the run ends on the site page without a site.
        for mode in ("unattended", "noinput", "hidden"):
            with self.subTest(mode=mode):
                run, log = wizard_run([f"--quiet-mode={mode}"])
                self.assertFalse(run.timed_out)
                self.assertEqual(run.returncode, 1)
                self.assertIn("Selected local directory:", log)
                self.assertIn("No package repository site(s) specified", log)
                self.assertIn("Ending korvex install", log)

    def test_non_option_arguments_are_logged_and_ignored(self):
        run, log = wizard_run(["stray", "words", "--quiet-mode"])
        self.assertIn("Ignoring non-option argument: stray", log)
        self.assertIn("Ignoring non-option argument: words", log)



class SheetFailureTest(unittest.TestCase):
    def test_a_wizard_that_cannot_be_shown_ends_with_1(self):
        # Without a display no window can be made: the sheet never appears, and the run must not
        # end as if the user had finished or cancelled it.
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-run-"))
        (start_dir / "setup.rc").write_text("net-method\n\tlegacy\n")
        run = run_setup(["--quiet-mode"], start_dir=start_dir, env={"DISPLAY": None})
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 1, run.stdout)
        log = run.log()
        self.assertIn("PropertySheet() failed", log)
        self.assertIn("The wizard could not be shown", log)
        self.assertIn("Ending korvex install", log)
        self.assertEqual((start_dir / "setup.rc").read_text(), "net-method\n\tlegacy\n",
                         "nothing was chosen: the settings stay as they were")


class ScopedSettingsTest(unittest.TestCase):
    def test_empty_site_ends_the_run_before_the_settings_are_written(self):
        start_dir = Path(tempfile.mkdtemp(prefix="kvx-run-"))
        seeded = "last-action\n\tdownload\n"
        (start_dir / "setup.rc").write_text(seeded)
        run = run_setup(["--quiet-mode", "--site", ""], start_dir=start_dir)
        self.assertFalse(run.timed_out)
        self.assertEqual(run.returncode, 1)
        log = run.log()
        self.assertIn("Fatal Error: Uncaught Exception\nThread: main", log)
        self.assertIn("out_of_range", log)
        self.assertEqual((start_dir / "setup.rc").read_text(), seeded)


if __name__ == "__main__":
    unittest.main()
