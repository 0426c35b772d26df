// Reading a whole file back in tests.
#include "tests/support/file_text.h"

#include "core/text.h"

#include <cstdio>

namespace kvx_test {

// Reads a file in binary mode, block by block, so line ends and zero bytes come back unchanged;
// the UTF-8 overload converts its path and uses the wide one.
std::string read_file_text(const std::wstring &path) {
    std::string text;
    if (FILE *f = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        fclose(f);
    }
    return text;
}

std::string read_file_text(const std::string &path) { return read_file_text(utf8_to_wide(path)); }

} // namespace kvx_test
