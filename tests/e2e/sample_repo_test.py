"""The sample repository that the build makes (scripts/make-sample-repo.py): each release's index
parses with the program's own parser and lists the packages of the manifest, every variant's
signature verifies with the sample key (tests/tools/kvx_index_tool.exe under Wine, the program's
index code), and the archives hold what the end-to-end tests rely on: every compression the
program reads, symbolic and hard links, long names, ".bat" and ".cmd" scripts.
"""

import json
import subprocess
import shutil
import tempfile
import unittest
from pathlib import Path

import index_signing
import sample_site
import setup_runner

MANIFEST = json.loads((setup_runner.SOURCE_DIR / "scripts" / "sample-repo" / "packages.json").read_text())
MAGIC = [(b"\x1f\x8b", "gzip"), (b"BZh", "bzip2"), (b"\xfd7zXZ\x00", "xz"), (b"\x5d\x00\x00", "lzma"),
         (b"\x28\xb5\x2f\xfd", "zstd")]


def compression_of(path: Path) -> str:
    head = path.read_bytes()[:512]
    for magic, name in MAGIC:
        if head.startswith(magic):
            return name
    return "tar" if head[257:262] == b"ustar" else "unknown"


class SampleRepository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample_site.require_sample()
        if not index_signing.INDEX_TOOL.exists():
            raise unittest.SkipTest("kvx_index_tool.exe is not built")
        cls.work = Path(tempfile.mkdtemp(prefix="kvx-e2e-sample-"))
        cls.site = sample_site.HttpSite(sample_site.SAMPLE)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def key_option(self, release):
        return ["--pubkey", "%s%s/%s" % (self.site.url, release, sample_site.KEY_NAME)]

    def expected(self, release):
        names = {}
        by_release = {r["name"]: r for r in MANIFEST["releases"]}
        for entry in by_release[release]["packages"]:
            if "same_as" in entry:
                entry = next(p for p in by_release[entry["same_as"]]["packages"] if p.get("name") == entry["name"])
            names[entry["name"]] = entry["version"]
        return names

    def test_indexes_parse_and_verify(self):
        for release in ("release-1", "release-2"):
            with self.subTest(release=release):
                cwd = self.work / release
                cwd.mkdir()
                run = index_signing.run_index_tool(
                    "load", cwd, ["--local-dir", index_signing.wine_path(sample_site.release(release)), "--from-local",
                                  "--list"], self.key_option(release))
                self.assertEqual(run.returncode, 0, run.stdout + run.log)
                self.assertNotIn("parse error", run.stdout)
                listed = {}
                for line in run.stdout.splitlines():
                    if line.startswith("package "):
                        _, name, version, _site = line.split(" ", 3)
                        listed[name] = version
                self.assertEqual(listed, self.expected(release))
                self.assertIn("verified", run.stdout)
                arch = sample_site.release(release) / "x86_64"
                for ext in ("zst", "xz", "bz2", "ini"):
                    index = arch / ("setup." + ext)
                    checked = index_signing.run_index_tool(
                        "verify", cwd, [index_signing.wine_path(index), index_signing.wine_path(str(index) + ".sig")],
                        self.key_option(release))
                    self.assertEqual(checked.result, "verified", "%s: %s" % (index, checked.stdout))
                # Without the sample key nothing verifies: the built-in keys did not sign it.
                unsigned = index_signing.run_index_tool(
                    "verify", cwd, [index_signing.wine_path(arch / "setup.zst"),
                                    index_signing.wine_path(arch / "setup.zst.sig")])
                self.assertEqual(unsigned.result, "not verified")

    def test_archives_cover_what_the_tests_need(self):
        archives = [p for r in ("release-1", "release-2") for p in sample_site.archives_of(sample_site.release(r))]
        self.assertEqual({compression_of(p) for p in archives}, {"gzip", "bzip2", "xz", "lzma", "zstd", "tar"})
        listings = {p.name: sample_site.tar_members(p) for p in archives}
        entries = [m for p in archives for m in sample_site.tar_entries(p)]
        self.assertTrue(any(m.issym() for m in entries), "a symbolic link")
        self.assertTrue(any(m.islnk() for m in entries), "a hard link")
        names = [m for members in listings.values() for m in members]
        self.assertTrue(any(len(m.encode()) > 100 for m in names), "a member name longer than 100 bytes")
        self.assertTrue(any(len(m) > 260 for m in names), "a member path longer than MAX_PATH")
        self.assertTrue(any(not m.isascii() for m in names), "a member name that is not ASCII")
        for kind in ("etc/postinstall/", "etc/preremove/"):
            for ext in (".bat", ".cmd"):
                self.assertTrue(any(m.startswith(kind) and m.endswith(ext) for m in names), kind + "*" + ext)
        # The source package and the scripts' line ends.
        self.assertTrue(any(n.endswith("-src.tar") for n in listings))
        base = sample_site.archive_path(sample_site.release("release-1"), "kvx-base")
        script = subprocess.run(["tar", "-xOJf", str(base), "etc/postinstall/kvx-base.bat"],
                                capture_output=True, check=True).stdout
        self.assertIn(b"\r\n", script)
        self.assertNotIn(b"\n", script.replace(b"\r\n", b""))

    def test_no_private_key_in_the_sources(self):
        for path in (setup_runner.SOURCE_DIR / "scripts" / "sample-repo").rglob("*"):
            if path.is_file():
                self.assertNotIn(b"PRIVATE KEY", path.read_bytes(), path)


if __name__ == "__main__":
    unittest.main()
