#!/usr/bin/env bash
# Makes the signing keys of the test build with Debian's gpg: an RSA-4096 key standing in for
# "korvex" and a DSA-1024 key standing in for "korvex-old", in a keyring of their own.
# Usage: make-test-keys.sh OUTDIR
# Leaves OUTDIR/gnupg (the keyring, private halves included: tests sign with it),
# OUTDIR/korvex.pub and OUTDIR/korvex-old.pub (binary public keys) and OUTDIR/korvex.sexpr and
# OUTDIR/korvex-old.sexpr (the s-expression texts the test build embeds).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out/gnupg"
mkdir -p "$out"
mkdir -m 700 "$out/gnupg"
export GNUPGHOME=$out/gnupg
gpg_batch() { gpg --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
gpg_batch --quick-gen-key 'korvex test key <korvex@test.invalid>' rsa4096 sign never 2>/dev/null
gpg_batch --quick-gen-key 'korvex-old test key <korvex-old@test.invalid>' dsa1024 sign never 2>/dev/null
gpg_batch --export 'korvex@test.invalid' >"$out/korvex.pub"
gpg_batch --export 'korvex-old@test.invalid' >"$out/korvex-old.pub"
python3 "$here/../../scripts/openpgp-key-sexpr.py" "$out/korvex.pub" >"$out/korvex.sexpr"
python3 "$here/../../scripts/openpgp-key-sexpr.py" "$out/korvex-old.pub" >"$out/korvex-old.sexpr"
# The agent started for the key generation is not needed by the build.
gpgconf --kill gpg-agent 2>/dev/null || true
