// Reading a whole file back in tests.
#pragma once

#include <string>

namespace kvx_test {

// The bytes of the file at a UTF-8 path, or "" when it cannot be opened.
std::string read_file_text(const std::string &path);
std::string read_file_text(const std::wstring &path);

} // namespace kvx_test
