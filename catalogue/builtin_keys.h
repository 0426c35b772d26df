// The built-in public keys of the index signature check. Their s-expression texts are build
// configuration: the build embeds the files named by the CMake cache variables
// KVX_KORVEX_KEY_FILE and KVX_KORVEX_OLD_KEY_FILE (the project's keys by default).
#pragma once

#include <cstddef>

struct BuiltinKeyText {
    const char *text; // libgcrypt s-expression text, NUL-terminated
    size_t length;    // without the NUL
};

// The key "korvex": the current RSA signing key.
BuiltinKeyText korvex_key_text();
// The key "korvex-old": the former DSA signing key, used with "old-keys".
BuiltinKeyText korvex_old_key_text();
