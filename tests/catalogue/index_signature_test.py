"""Index signatures made by Debian's gpg at test time (and v3 ones by tests/tools/kvx_v3sign.exe
with libgcrypt), checked by the test build's signature check (tests/tools/kvx_index_tool.exe):
RSA-4096 and DSA keys, v3 and v4 packets, packets it must skip or refuse, the saved extra keys
across runs."""

import re
import shutil
import tempfile
import unittest
from pathlib import Path

import index_signing
from index_signing import KORVEX, KORVEX_OLD, Keyring, index_text, run_index_tool, wine_path


class SignatureChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        index_signing.require_tools()
        cls.dir = Path(tempfile.mkdtemp(prefix="kvx-sig-"))
        cls.keys = Keyring(cls.dir)
        cls.dsa2048 = cls.keys.make_key("dsa2048@test.invalid", "dsa2048")
        cls.stranger = cls.keys.make_key("stranger@test.invalid", "rsa2048")
        cls.other = cls.keys.make_key("other@test.invalid", "rsa2048")
        cls.ed25519 = cls.keys.make_key("ed25519@test.invalid", "ed25519")
        cls.index = cls.dir / "setup.ini"
        cls.index.write_text(index_text())

    @classmethod
    def tearDownClass(cls):
        cls.keys.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.run_dir = Path(tempfile.mkdtemp(prefix="run-", dir=self.dir))

    def verify(self, signature, options=(), run_dir=None):
        return run_index_tool("verify", run_dir or self.run_dir, [wine_path(self.index), wine_path(signature)],
                              options)

    def sig(self, name):
        return self.run_dir / name

    def test_signatures_by_kind(self):
        keys = self.keys
        cases = [
            # name, signature maker, options, verified, a line the log must hold
            ("RSA-4096 v4 SHA-512 by the built-in key",
             lambda p: keys.sign(KORVEX, self.index, p, "SHA512"), [], True,
             "signature: sig_type 0, pk_alg 1, hash_alg 10"),
            ("DSA-1024/160 v4 SHA-1 by the old built-in key, old keys enabled",
             lambda p: keys.sign(KORVEX_OLD, self.index, p, "SHA1"), ["--enable-old-keys"], True,
             "signature: tried key korvex-old, returned 0x00000000"),
            ("the old built-in key is not trusted by default",
             lambda p: keys.sign(KORVEX_OLD, self.index, p, "SHA1"), [], False,
             "signature: sig_type 0, pk_alg 17, hash_alg 2"),
            ("DSA-2048 v4 SHA-256 by a key given as an s-expression",
             lambda p: keys.sign(self.dsa2048, self.index, p, "SHA256"), ["--sexpr-pubkey", keys.sexpr(self.dsa2048)],
             True, "signature: tried key from command-line --sexpr-pubkey option, returned 0x00000000"),
            ("RSA v3 SHA-256 by the built-in key",
             lambda p: keys.sign_v3(KORVEX, self.index, p, "sha256"), [], True,
             "signature: sig_type 0, pk_alg 1, hash_alg 8"),
            ("DSA v3 SHA-1 by the old built-in key",
             lambda p: keys.sign_v3(KORVEX_OLD, self.index, p, "sha1"), ["--enable-old-keys"], True,
             "signature: tried key korvex-old, returned 0x00000000"),
            ("a text-mode signature is refused",
             lambda p: keys.sign(KORVEX, self.index, p, "SHA256", textmode=True), [], False,
             "mbox note: Internal Error:  gcrypt library error 1 unsupported sig type."),
            ("a signature by a key nobody trusts",
             lambda p: keys.sign(self.stranger, self.index, p), [], False,
             "signature: tried key korvex, returned 0x"),
            ("a hashed subpacket longer than 8383 octets (two-octet length from 224 up)",
             lambda p: keys.sign(KORVEX, self.index, p, "SHA256",
                                 extra=["--sig-notation", "big@korvex.test=" + "x" * 9000], check=False), [], True,
             "signature: tried key korvex, returned 0x00000000"),
        ]
        for name, make, options, verified, line in cases:
            with self.subTest(name):
                signature = make(self.sig(re.sub(r"\W+", "_", name) + ".sig"))
                run = self.verify(signature, options)
                self.assertEqual(run.result, "verified" if verified else "not verified", run.stdout + run.log)
                self.assertIn(line, run.log)

    def test_two_signatures_only_the_second_trusted(self):
        first = self.keys.sign(self.stranger, self.index, self.sig("first.sig"))
        second = self.keys.sign(KORVEX, self.index, self.sig("second.sig"))
        both = self.sig("both.sig")
        both.write_bytes(first.read_bytes() + second.read_bytes())
        run = self.verify(both)
        self.assertEqual(run.returncode, 0, run.stdout + run.log)
        tried = re.findall(r"signature: tried key korvex, returned (0x[0-9a-f]+)", run.log)
        self.assertEqual(len(tried), 2, run.log)
        self.assertNotEqual(tried[0], "0x00000000")
        self.assertEqual(tried[1], "0x00000000")

    def test_unknown_algorithm_before_a_known_one_is_skipped(self):
        ed = self.keys.sign(self.ed25519, self.index, self.sig("ed.sig"))
        rsa = self.keys.sign(KORVEX, self.index, self.sig("rsa.sig"))
        both = self.sig("ed-then-rsa.sig")
        both.write_bytes(ed.read_bytes() + rsa.read_bytes())
        run = self.verify(both)
        self.assertEqual(run.returncode, 0, run.stdout + run.log)
        self.assertIn("signature: skipping a signature packet of unknown public-key algorithm 22", run.log)
        self.assertNotIn("gcrypt library error", run.log)
        # Alone, it verifies nothing, and says so without an error box.
        run = self.verify(ed)
        self.assertEqual(run.returncode, 1, run.stdout + run.log)
        self.assertNotIn("gcrypt library error", run.log)

    def test_tampered_index_does_not_verify(self):
        signature = self.keys.sign(KORVEX, self.index, self.sig("good.sig"))
        tampered = self.run_dir / "setup.ini"
        tampered.write_text(index_text().replace("alpha", "alphb"))
        run = run_index_tool("verify", self.run_dir, [wine_path(tampered), wine_path(signature)])
        self.assertEqual(run.returncode, 1, run.stdout + run.log)
        self.assertIn("signature: tried key korvex, returned 0x", run.log)
        self.assertNotIn("returned 0x00000000", run.log)

    def test_saved_keys_across_runs(self):
        """A key from outside the program that verifies is saved; later runs use it only with -u or -U; -U keeps
        every saved and command-line key, -u only the ones that verify something."""
        home = self.run_dir
        other_sig = self.keys.sign(self.other, self.index, self.sig("other.sig"))
        stranger_sig = self.keys.sign(self.stranger, self.index, self.sig("stranger.sig"))
        other_key, stranger_key = self.keys.sexpr(self.other), self.keys.sexpr(self.stranger)
        other_n = re.search(r"\(n #([0-9A-F]{40})", other_key).group(1)
        stranger_n = re.search(r"\(n #([0-9A-F]{40})", stranger_key).group(1)

        run = self.verify(other_sig, ["--sexpr-pubkey", other_key], home)
        self.assertEqual(run.returncode, 0, run.log)
        self.assertIn(other_n, run.settings)
        self.assertEqual(run.settings.count("(public-key"), 1)

        # Saved, but not trusted without -u or -U; the setting stays.
        run = self.verify(other_sig, [], home)
        self.assertEqual(run.returncode, 1, run.log)
        self.assertIn(other_n, run.settings)

        # -U: the saved key verifies, and is not saved a second time.
        run = self.verify(other_sig, ["-U"], home)
        self.assertEqual(run.returncode, 0, run.log)
        self.assertIn("signature: tried key saved key, returned 0x00000000", run.log)
        self.assertEqual(run.settings.count("(public-key"), 1, run.settings)

        # -U keeps a command-line key even when the saved one does the verifying.
        run = self.verify(other_sig, ["-U", "--sexpr-pubkey", stranger_key], home)
        self.assertEqual(run.returncode, 0, run.log)
        self.assertIn(other_n, run.settings)
        self.assertIn(stranger_n, run.settings)

        # -u: only the saved key that verifies something stays.
        run = self.verify(stranger_sig, ["-u"], home)
        self.assertEqual(run.returncode, 0, run.log)
        self.assertIn(stranger_n, run.settings)
        self.assertNotIn(other_n, run.settings)
        self.assertEqual(run.settings.count("(public-key"), 1, run.settings)


if __name__ == "__main__":
    unittest.main()
