// Text helpers shared by the whole program: UTF-8/wide/code-page conversion, wide printf-style
// formatting, number formatting for sizes, case-insensitive comparison, the percent escaping of
// cache directory names and the digit-run version comparison.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Whether two texts hold the same bytes, compared in line eight bytes at a time: the library's
// own comparison calls the C runtime's memcmp, a function call per comparison that costs more
// than the short names and versions compared in bulk while an index loads.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    size_t i = 0, n = a.size();
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// UTF-8 to wide text, up to the first NUL. Never fails outward: when the converter yields
// nothing for a non-empty text the result is L"conversion failed". An empty text gives "".
std::wstring utf8_to_wide(const char *text);
std::wstring utf8_to_wide(const std::string &text);

// Wide text to the given code page (65001 gives UTF-8), up to the first NUL; "conversion
// failed" when the converter yields nothing for a non-empty text.
std::string wide_to_codepage(const wchar_t *text, unsigned code_page);
std::string wide_to_codepage(const std::wstring &text, unsigned code_page);

// printf-style formatting of a wide format with C99 rules, except that "%s" takes a UTF-8 string
// (and its precision counts wide characters) and "%c" one byte; "%ls" and "%lc" take wide text.
// A conversion it does not know is copied as it stands.
std::wstring wide_vformat(const wchar_t *format, va_list args);
std::wstring wide_format(const wchar_t *format, ...);

// A malloc'd copy of the string's bytes with a terminating NUL; the caller frees it.
char *dup_to_cstr(const std::string &text);

// Decimal text of the number.
std::string int_to_string(int value);

// Decimal text of a non-negative value with `separator` between groups of three digits
// (1234567 with ',' gives "1,234,567").
std::string group_thousands(int64_t value, char separator);

// "?" for 0, else the kibibytes rounded up, grouped with ',' and followed by "k" (1025 -> "2k").
std::string format_size_k(int64_t bytes);

// -1, 0 or 1 after comparing toupper'd characters; n = 0 compares the whole strings, n > 0 at
// most the first n characters. A proper prefix is less.
int case_insensitive_compare(const std::string &a, const std::string &b, size_t n = 0);
int case_insensitive_compare(const char *a, const char *b, size_t n = 0);

// Strict-weak ordering for sets and maps keyed by names that ignore letter case.
struct CaseInsensitiveLess {
    bool operator()(const std::string &a, const std::string &b) const {
        return case_insensitive_compare(a, b) < 0;
    }
};

// Percent-escapes control bytes, bytes above 0x7E, the unsafe characters <>"#{}|\^~[]`' and
// blank, the reserved characters ;/?:@=& and '%' itself as "%xx" (lower-case hex). Used to
// turn a site URL into one directory name.
std::string url_escape_part(const std::string &text);

// Reverses url_escape_part (see percent_unescape_in_place); the result ends at the first NUL.
std::string url_unescape(const std::string &text);

// Decodes "%xx" in place in a NUL-terminated buffer: "%%" and "%00" give "%", a "%" not
// followed by two hex digits stays as it is.
void percent_unescape_in_place(char *text);

// Digit-run comparison of two version texts: -1 when a is older, 0 equal, 1 when a is newer
// (1.10 > 1.9, 007 == 7, 1.0 < 1.0a).
int compare_versions(const std::string &a, const std::string &b);
