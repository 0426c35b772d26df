"""Round trips of the decompressing streams and the gzip writer against Debian's own tools.

Data is compressed here with gzip, bzip2, xz (also --format=lzma) and zstd, then decoded under
Wine by tests/tools/kvx_zcat.exe, which goes through the program's detection and streams; the
gzip files our writer makes must pass `gzip -t` and decompress to the input.
"""

import os
import random
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import setup_runner
from test_program import wine_path

ZCAT = setup_runner.BUILD_DIR / "tests" / "tools" / "kvx_zcat.exe"


def sample(size: int, seed: int) -> bytes:
    rng = random.Random(seed)
    parts = []
    total = 0
    while total < size:
        if rng.random() < 0.5:
            chunk = ("usr/share/doc/package-%d/file-%d.txt\n" % (rng.randrange(1000), total)).encode()
        else:
            chunk = rng.randbytes(rng.randrange(16, 256))
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:size]


def run_tool(cmd, data: bytes) -> bytes:
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout


COMPRESSORS = {
    "gz": ["gzip", "-9", "-c", "-n"],
    "bz2": ["bzip2", "-9", "-c"],
    "xz": ["xz", "-6", "-c"],
    "lzma": ["xz", "--format=lzma", "-c"],
    "zst": ["zstd", "-q", "-19", "-c"],
}


@unittest.skipUnless(all(shutil.which(t) for t in ("gzip", "bzip2", "xz", "zstd")), "compression tools missing")
class DecompressRoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ZCAT.exists():
            raise unittest.SkipTest("kvx_zcat.exe is not built")
        setup_runner.ensure_prefix()
        cls.dir = Path(tempfile.mkdtemp(prefix="kvx-decompress-"))
        cls.data = sample(3 * 1024 * 1024, 1)
        cls.other = sample(200 * 1024, 2)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def zcat(self, *args):
        """Runs kvx_zcat; answers its result lines."""
        proc = subprocess.run([ "wine", str(ZCAT)] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=setup_runner.wine_environment(), timeout=300)
        # Only the result lines; the log may also reach standard output.
        lines = [l for l in proc.stdout.decode().replace("\r\n", "\n").splitlines()
                 if l == "plain" or l.startswith(("ok ", "error "))]
        return proc.returncode, lines

    def decode_all(self, cases):
        """cases: name -> compressed bytes. Answers name -> (result line, decoded bytes)."""
        args = []
        for name, packed in cases.items():
            src = self.dir / name
            src.write_bytes(packed)
            out = self.dir / (name + ".out")
            if out.exists():
                out.unlink()
            args += [wine_path(src), wine_path(out)]
        _, lines = self.zcat("d", *args)
        self.assertEqual(len(lines), len(cases), lines)
        results = {}
        for (name, _), line in zip(cases.items(), lines):
            out = self.dir / (name + ".out")
            results[name] = (line, out.read_bytes() if out.exists() else None)
        return results

    def test_each_format_and_concatenation(self):
        cases = {}
        expect = {}
        for ext, cmd in COMPRESSORS.items():
            cases["data." + ext] = run_tool(cmd, self.data)
            expect["data." + ext] = self.data
            cases["empty." + ext] = run_tool(cmd, b"")
            expect["empty." + ext] = b""
        for ext in ("gz", "bz2", "xz", "zst"):
            cases["cat." + ext] = run_tool(COMPRESSORS[ext], self.data) + run_tool(COMPRESSORS[ext], self.other)
            expect["cat." + ext] = self.data + self.other
        # gzip keeping the file name (FNAME) in the header.
        named = self.dir / "named.bin"
        named.write_bytes(self.other)
        cases["named.gz"] = subprocess.run(["gzip", "-c", str(named)], stdout=subprocess.PIPE, check=True).stdout
        expect["named.gz"] = self.other
        # gzip: bytes after the last member are ignored, as gzip -dc does.
        cases["garbage.gz"] = run_tool(COMPRESSORS["gz"], self.other) + b"not a member at all"
        expect["garbage.gz"] = self.other
        # A parallel-style bzip2: several streams.
        cases["multi.bz2"] = b"".join(run_tool(COMPRESSORS["bz2"], self.data[i:i + 500000])
                                      for i in range(0, len(self.data), 500000))
        expect["multi.bz2"] = self.data
        for name, (line, got) in self.decode_all(cases).items():
            with self.subTest(name):
                self.assertEqual(line, "ok %d" % len(expect[name]))
                self.assertTrue(got == expect[name], "decoded bytes differ")

    def test_cut_or_damaged_data_fails(self):
        cases = {}
        for ext, cmd in COMPRESSORS.items():
            packed = run_tool(cmd, self.data)
            cases["cut." + ext] = packed[: len(packed) // 2]
            cases["short." + ext] = packed[:-3]
            damaged = bytearray(packed)
            for i in range(len(packed) // 2, len(packed) // 2 + 8):
                damaged[i] ^= 0x5A
            cases["damaged." + ext] = bytes(damaged)
        # zstd: bytes after the frames that begin no frame are corrupt data, as for zstd -dc.
        cases["garbage.zst"] = run_tool(COMPRESSORS["zst"], self.other) + b"not a frame at all"
        for name, (line, _) in self.decode_all(cases).items():
            with self.subTest(name):
                self.assertTrue(line.startswith("error "), line)

    def test_other_data_is_not_taken_for_compressed(self):
        cases = {"plain.txt": b"just a text file\n" * 100, "random.bin": self.other, "one-byte": b"\x1f"}
        for name, (line, _) in self.decode_all(cases).items():
            with self.subTest(name):
                self.assertEqual(line, "plain")

    def test_our_gzip_passes_gzip_t(self):
        for name, data in (("list", b"\n".join(b"usr/bin/tool%d" % i for i in range(50000)) + b"\n"),
                           ("empty", b""), ("big", self.data)):
            with self.subTest(name):
                src = self.dir / (name + ".lst")
                src.write_bytes(data)
                out = self.dir / (name + ".lst.gz")
                rc, lines = self.zcat("w", "9", wine_path(src), wine_path(out))
                self.assertEqual((rc, lines), (0, ["ok %d" % len(data)]))
                subprocess.run(["gzip", "-t", str(out)], check=True)
                self.assertTrue(run_tool(["gzip", "-dc"], out.read_bytes()) == data)
                self.assertEqual(out.read_bytes()[:10], b"\x1f\x8b\x08\0\0\0\0\0\0\x0b")


if __name__ == "__main__":
    unittest.main()
