// Verification of the detached OpenPGP signatures of package indexes (RFC 4880, v3 and v4
// signatures by RSA or DSA keys), against the built-in keys, the saved extra keys and the keys
// named on the command line.
#pragma once

class Feedback;
class io_stream;
struct gcry_sexp;

// True when a signature packet of `signature` verifies over the whole of `index` with one of the
// keys trusted for this run. Both streams stay the caller's; the index is read from position 0
// and left at 0. Errors are shown with string 132 over feedback.parent_window() and make the
// check fail; packets of versions or algorithms it does not know are skipped with a log line.
// A key from outside the program that verifies is saved in the extra-key list. Runs on one
// thread at a time.
bool verify_index_signature(io_stream &index, io_stream &signature, Feedback &feedback);

// Starts libgcrypt's self-tests (a tenth of a second) on a thread of their own, so that they run
// while the program does other things (start-up calls it, and so does the index loading); the
// first check waits for their result and reports a failure with string 132. Calling it again, or
// not at all, is harmless.
void start_signature_self_test();

// Adds a public key to the extra-key list (when one exists) unless a stored line begins with
// it: printed by libgcrypt in its advanced format, every run of blanks and line feeds made one
// blank, trailing blanks dropped.
void save_extra_key(gcry_sexp *key);
