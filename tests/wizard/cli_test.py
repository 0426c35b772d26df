"""The command line of the real program: the help listing of every option, the version, and
refused command lines, run under Wine as a user would."""

import unittest
from concurrent.futures import ThreadPoolExecutor

from setup_runner import run_setup

VERSION = "2.941"
ERROR_LINE = "Error during option processing."
HEADING = "Command Line Options:"
DEFAULT_LINE = ("The default is to both download and install packages, unless either --download or "
                "--local-install is specified.")

# Every option of the program: (listed name with its first prefix, short letter or None, help).
OPTIONS = [
    ("compact-os", None, "Compress installed files with Compact OS (xpress4k, xpress8k, xpress16k, lzx)"),
    ("pubkey", "K", "URL or absolute path of extra public key file (RFC4880 format)"),
    ("sexpr-pubkey", "S", "Extra DSA public key in s-expr format"),
    ("untrusted-keys", "u", "Use untrusted saved extra keys"),
    ("keep-untrusted-keys", "U", "Use untrusted keys and retain all"),
    ("enable-old-keys", None, "Enable the old, retired signing keys of the package index"),
    ("disable-buggy-antivirus", "A",
     "Disable known or suspected buggy anti virus software packages during execution"),
    ("upgrade-also", "g", "Also upgrade installed packages"),
    ("delete-orphans", "o", "Remove orphaned packages"),
    ("force-current", "f", "Select the current version for all packages"),
    ("prune-install", "Y", "Prune the installation to only the requested packages"),
    ("allow-test-packages", "t", "Consider package versions marked test"),
    ("no-shortcuts", "n", "Disable creation of desktop and start menu shortcuts"),
    ("no-startmenu", "N", "Disable creation of start menu shortcut"),
    ("no-desktop", "d", "Disable creation of desktop shortcut"),
    ("no-verify", "X", "Don't verify setup.ini signatures"),
    ("no-version-check", None, "Suppress checking if a newer version of setup is available"),
    ("no-replaceonreboot", "r", "Disable replacing in-use files on next reboot"),
    ("verbose", "v", "Verbose output"),
    ("local-package-dir", "l", "Local package directory"),
    ("arch", "a", "Architecture to install (x86_64 or x86)"),
    ("quiet-mode", "q", "Unattended setup mode (unattended, noinput, hidden)"),
    ("package-manager", "M", "Semi-attended chooser-only mode"),
    ("no-admin", "B", "Do not check for and enforce running as Administrator"),
    ("wait", "W", "When elevating, wait for elevated child process"),
    ("help", "h", "Print help"),
    ("version", "V", "Show version"),
    ("ini-basename", "i", 'Use a different basename, e.g. "foo", instead of "setup"'),
    ("allow-unsupported-windows", None, "Allow old, unsupported Windows versions"),
    ("no-warn-deprecated-windows", "w", "Don't warn about deprecated Windows versions"),
    ("symlink-type", None, "Symlink type (lnk, native, sys, wsl)"),
    ("lang", None, "Specify GUI language langid"),
    ("user-agent", None, "User agent string for HTTP requests"),
    ("proxy", "p", "HTTP/FTP proxy (host:port)"),
    ("mirror-mode", "m", "Skip package availability check when installing from local directory "
                         "(requires local directory to be clean mirror!)"),
    ("remove-packages", "x", "Specify packages to uninstall"),
    ("remove-categories", "c", "Specify categories to uninstall"),
    ("packages", "P", "Specify packages to install"),
    ("categories", "C", "Specify categories to install"),
    ("include-source", "I", "Automatically install source for every package installed"),
    ("site", "s", "Download site URL, path or UNC path"),
    ("only-site", "O", "Do not download mirror list.  Only use sites specified with -s"),
    ("download", "D", "Download packages from internet"),
    ("local-install", "L", "Install packages from local directory"),
    ("root", "R", "Root installation directory"),
    ("no-write-registry", None, "Don't write root installation directory to registry"),
    ("build-depends", None, "Specify packages to install the build requirements of"),
    ("auto-site", None, "Automatically select download site, if possible"),
]

def long_name(listed):
    return listed[len("enable-"):] if listed.startswith("enable-") else listed


def expected_entry(listed, letter, text):
    """One entry of the listing: letter, name, the text from column 35 wrapped at 45 bytes."""
    head = (" -" + letter if letter else "   ") + " --" + listed
    line = head + " " * max(35 - len(head.encode()), 1)
    while len(text.encode()) > 45:
        blank = text.encode()[:45].rfind(b" ")
        if blank < 0:
            break
        line += text.encode()[:blank].decode() + "\n" + " " * 35
        text = text.encode()[blank + 1:].decode()
    return line + text + "\n"


def listing_entries(listing):
    """Splits the listing into entries (a line starting with a blank and a dash, or four blanks
    and a dash, plus its continuation lines)."""
    entries = []
    for line in listing.splitlines(keepends=True):
        if line.startswith(" " * 35):
            entries[-1] += line
        else:
            entries.append(line)
    return entries


class HelpTest(unittest.TestCase):
    def check_listing(self, run):
        self.assertFalse(run.timed_out)
        out = run.stdout
        self.assertIn("Korvex setup " + VERSION + "\n" + HEADING + "\n", out)
        self.assertTrue(out.endswith(DEFAULT_LINE + "\n"), out[-200:])
        listing = out.split(HEADING + "\n", 1)[1][: -len(DEFAULT_LINE) - 1]
        entries = listing_entries(listing)
        by_name = {}
        for entry in entries:
            listed = entry.split("--", 1)[1].split(" ", 1)[0]
            by_name[listed] = entry
        expected = {listed: expected_entry(listed, letter, text) for listed, letter, text in OPTIONS}
        self.assertEqual(len(expected), 48)
        # Sorted by long name (the one with a prefix sorts by its name without it).
        names = [long_name(e.split("--", 1)[1].split(" ", 1)[0]) for e in entries]
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
        for listed, entry in by_name.items():
            with self.subTest(option=listed):
                self.assertIn(listed, expected, "unexpected option in the listing")
                self.assertEqual(entry, expected[listed])
        # A short letter stands for one option only (the parser takes the first it finds).
        letters = [e[2] for e in entries if e.startswith(" -")]
        self.assertEqual(sorted(set(l for l in letters if letters.count(l) > 1)), [])
        self.assertEqual(sorted(set(expected) - set(by_name)), [], "options missing from the listing")
        self.assertEqual(len(entries), 48)
        return listing

    def test_help_lists_every_option_and_exits_0(self):
        run = run_setup(["--help"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertFalse(run.stdout.startswith("\n" + ERROR_LINE))
        listing = self.check_listing(run)
        self.assertIn(" -h --help" + " " * 25 + "Print help\n", listing)
        self.assertIn("    --enable-old-keys", listing)
        self.assertEqual(run.logs, {}, "help must not write log files")

    def test_unknown_option_prints_error_and_listing_exits_1(self):
        run = run_setup(["--no-such-option"])
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertTrue(run.stdout.startswith("\n" + ERROR_LINE + "\n"), run.stdout[:200])
        self.check_listing(run)
        self.assertEqual(run.logs, {})

    def test_version(self):
        run = run_setup(["--version"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "Korvex setup " + VERSION + "\n")
        self.assertEqual(run.logs, {})

    def test_command_lines(self):
        # (arguments, exit code, a text that must be in the output)
        cases = [
            (["-V"], 0, "Korvex setup 2.941"),
            (["--enable-old-keys", "--disable-old-keys", "--version"], 0, "Korvex setup 2.941"),
            (["--old-keys", "--version"], 1, ERROR_LINE),
            (["--arch", "X64", "--version"], 1, ERROR_LINE),
            (["--arch", "x86_64", "--version"], 0, "Korvex setup 2.941"),
            (["--arch=", "--version"], 1, ERROR_LINE),
            (["--version", "--arch"], 1, ERROR_LINE),
            (["-q", "-", "--version"], 1, ERROR_LINE),
            (["-q", "--version"], 0, "Korvex setup 2.941"),
            (["--quiet-mode=noinput", "-V"], 0, "Korvex setup 2.941"),
            (["-R=c:\\x", "-R", "c:\\y", "-V"], 0, "Korvex setup 2.941"),
            (["-Rc:\\x", "-V"], 1, ERROR_LINE),
            (["-gof", "-V"], 0, "Korvex setup 2.941"),
            (["-go=f", "-V"], 1, ERROR_LINE),
            (["--symlink-type", "lnk", "--version"], 0, "Korvex setup 2.941"),
            (["--symlink-type", "bogus", "--version"], 1, ERROR_LINE),
            (["-P", "a", "-P", "b", "--site=http://127.0.0.1/", "-V"], 0, "Korvex setup 2.941"),
            (["---x", "x", "--version"], 0, "Ignoring non-option argument: ---x\n"
                                             "Ignoring non-option argument: x\nKorvex setup 2.941"),
            (["-h", "-V"], 0, HEADING),
        ]
        # The runs are independent: four at a time in the one prefix.
        with ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(lambda case: run_setup(case[0]), cases))
        for (args, code, text), run in zip(cases, runs):
            with self.subTest(args=args):
                self.assertEqual(run.returncode, code, run.stdout[:300])
                self.assertIn(text, run.stdout)
                self.assertEqual(run.logs, {})


if __name__ == "__main__":
    unittest.main()
