// Text conversion, number formatting, case-insensitive comparison, escaping and versions.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Text, Utf8ToWide) {
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(utf8_to_wide("abc"), L"abc");
    // The first character takes two bytes and the second three, so five bytes become two wide
    // characters.
    EXPECT_EQ(utf8_to_wide("\xc3\xa4\xe2\x82\xac"), L"\u00e4\u20ac");
    // Invalid UTF-8 gives the converter's replacement character, not a failure.
    EXPECT_EQ(utf8_to_wide("a\xff"
                           "b"),
              L"a\ufffd"
              L"b");
    // Conversion stops at the first NUL.
    EXPECT_EQ(utf8_to_wide(std::string("ab\0cd", 5)), L"ab");
}

TEST(Text, WideToCodepage) {
    EXPECT_EQ(wide_to_codepage(L"", 65001), "");
    // 65001 is the code page number of UTF-8, the same value as CP_UTF8.
    EXPECT_EQ(wide_to_codepage(L"\u00e4\u20ac", 65001), "\xc3\xa4\xe2\x82\xac");
    // The same letter that takes two bytes in UTF-8 is the single byte E4 in code page 1252.
    EXPECT_EQ(wide_to_codepage(L"\u00e4", 1252), "\xe4");
    // An unknown code page gives this fixed text, not an empty string, so a caller cannot detect
    // the failure by testing for empty.
    EXPECT_EQ(wide_to_codepage(L"x", 12345678), "conversion failed");
    EXPECT_EQ(wide_to_codepage(utf8_to_wide("round trip \xe2\x9c\x93"), 65001), "round trip \xe2\x9c\x93");
}

TEST(Text, WideFormat) {
    // "%s" in a wide format takes a UTF-8 string, "%ls" a wide one.
    EXPECT_EQ(wide_format(L"%s|%ls|%d|%5.2f", "narrow", L"wide", -42, 3.14159), L"narrow|wide|-42| 3.14");
    // Surplus arguments are ignored.
    EXPECT_EQ(wide_format(L"no conversions", "ignored"), L"no conversions");
    // An argument of 5000 characters has to come through whole. With the two brackets the result
    // has 5002, and the check of the last character shows that the end was not cut off.
    std::string long_arg(5000, 'x');
    std::wstring out = wide_format(L"[%s]", long_arg.c_str());
    EXPECT_EQ(out.size(), 5002u);
    EXPECT_EQ(out.front(), L'[');
    EXPECT_EQ(out.back(), L']');
}

// "%s" reads UTF-8 whatever the C locale's code page is: the C runtime's own reading would turn
// these names into other letters or question marks.
TEST(Text, WideFormatReadsUtf8Arguments) {
    // The bytes C3 BC are one letter in UTF-8. The escape ends before "rgen" because r is no hex
    // digit.
    const char *juergen = "C:\\Users\\J\xc3\xbcrgen";
    const char *japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac"
                           "\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";
    EXPECT_EQ(wide_format(L"Check %s for details", juergen), L"Check C:\\Users\\J\u00fcrgen for details");
    EXPECT_EQ(wide_format(L"%s|%s", japanese, juergen),
              L"\u65e5\u672c\u8a9e \u30c7\u30a3\u30ec\u30af\u30c8\u30ea|C:\\Users\\J\u00fcrgen");
    // Width and precision count characters, not bytes.
    EXPECT_EQ(wide_format(L"[%8s]", "\xc3\xbc\xc3\xbc"), L"[      \u00fc\u00fc]");
    // One character of three bytes is padded with three spaces to a width of 4; counting bytes
    // would add only one.
    EXPECT_EQ(wide_format(L"[%-4s]", "\xe6\x97\xa5"), L"[\u65e5   ]");
    // A precision of 2 keeps two whole characters, six bytes; a cut after two bytes would split
    // the first one.
    EXPECT_EQ(wide_format(L"[%.2s]", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), L"[\u65e5\u672c]");
    // Each "*" takes an int ahead of the string: width 5, then precision 1, so "J" is left and
    // four spaces go before it.
    EXPECT_EQ(wide_format(L"[%*.*s]", 5, 1, "J\xc3\xbcrgen"), L"[    J]");
    const char *none = nullptr;
    // A null string pointer is printed as a marker and not read.
    EXPECT_EQ(wide_format(L"%s", none), L"(null)");

    // The other conversions keep their C99 meaning, each with its own argument size.
    struct Case {
        // Holds the finished result, not the format, because the argument types differ from row to
        // row. The calls therefore run while the array is built, before the loop.
        std::wstring got;
        const wchar_t *expected;
    } const cases[] = {
        {wide_format(L"%d %i %u", -7, 12, 4000000000u), L"-7 12 4000000000"},
        {wide_format(L"%lld %llu", -9000000000LL, 18000000000000000000ULL),
         L"-9000000000 18000000000000000000"},
        {wide_format(L"%zu %I64d %ld", size_t(123456789012), -5LL, -6L), L"123456789012 -5 -6"},
        {wide_format(L"%hhd %hu %jd", 300, 70000, intmax_t(-1)), L"44 4464 -1"},
        {wide_format(L"%x %X %#o %08.3f %e", 255u, 0xABCu, 8u, 3.14159, 1e10),
         L"ff ABC 010 0003.142 1.000000e+10"},
        {wide_format(L"%c%lc%%%5d|%-5d|", 'k', L'\u00fc', 42, 7), L"k\u00fc%   42|7    |"},
        {wide_format(L"%s=%d, %ls=%s", "a", 1, L"\u00e9", "\xc3\xa9"), L"a=1, \u00e9=\u00e9"},
        {wide_format(L"%Lf", 2.5L), L"2.500000"},
        {wide_format(L"100%% %y stays"), L"100% %y stays"},
    };
    // The short length modifiers cut their argument down: 300 as "%hhd" is 300 - 256 = 44, and
    // 70000 as "%hu" is 70000 - 65536 = 4464. An unknown conversion such as "%y" is copied as it
    // stands.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(c.got, c.expected);
    }
    // Starts at -1, so a "%n" that stores nothing is noticed.
    int count = -1;
    EXPECT_EQ(wide_format(L"\u00fc\u00fc%n!", &count), L"\u00fc\u00fc!");
    // The count is in wide characters written so far: 2, where the UTF-8 form would have 4 bytes.
    // "%n" itself adds nothing to the output.
    EXPECT_EQ(count, 2);
    void *p = reinterpret_cast<void *>(0x1234);
    // Only the digits are looked for, which leaves leading zeros or a prefix open.
    EXPECT_NE(wide_format(L"%p", p).find(L"1234"), std::wstring::npos);
}

TEST(Text, DupAndIntToString) {
    // The copy goes by the string's length and not up to the first NUL: three bytes plus a
    // terminator, so indexes 0 to 3 can be read.
    char *copy = dup_to_cstr(std::string("a\0b", 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 'a');
    EXPECT_EQ(copy[1], '\0');
    EXPECT_EQ(copy[2], 'b');
    EXPECT_EQ(copy[3], '\0');
    // The caller owns the copy and releases it with free, so it must not be allocated with new.
    std::free(copy);
    EXPECT_EQ(int_to_string(0), "0");
    EXPECT_EQ(int_to_string(-17), "-17");
    EXPECT_EQ(int_to_string(2147483647), "2147483647");
}

TEST(Text, GroupThousands) {
    struct Case {
        int64_t value;
        char sep;
        const char *expected;
    } cases[] = {
        {0, ',', "0"},
        {999, ',', "999"},
        {1000, ',', "1,000"},
        {1000005, ',', "1,000,005"},
        {1234567, ',', "1,234,567"},
        {1234567, '.', "1.234.567"},
        {100000, ',', "100,000"},
        {9223372036854775807LL, ',', "9,223,372,036,854,775,807"},
    };
    // Groups are counted from the right. 100000 gets no separator in front, 1000005 keeps the
    // zeros of its inner group, and the largest int64_t gives seven groups.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(group_thousands(c.value, c.sep), c.expected);
    }
}

TEST(Text, FormatSizeK) {
    struct Case {
        int64_t bytes;
        const char *expected;
    } cases[] = {
        {0, "?"},     {1, "1k"},           {1024, "1k"},
        {1025, "2k"}, {2000000, "1,954k"}, {1024LL * 1024 * 1024 * 5, "5,242,880k"},
    };
    // Sizes are rounded up to whole units of 1024 bytes: 1025 gives 2k, and 2000000 / 1024 =
    // 1953.125 gives 1,954k. Zero stands for an unknown size and gives "?". The last row does not
    // fit in 32 bits.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size_k(c.bytes), c.expected);
    }
}

TEST(Text, CaseInsensitiveCompare) {
    struct Case {
        const char *a, *b;
        // The number of characters to compare at most; 0 means no limit, so "abc" and "abd" with 0
        // still differ.
        size_t n;
        int expected;
    } cases[] = {
        {"", "", 0, 0},       {"abc", "ABC", 0, 0}, {"abc", "abd", 0, -1},  {"abd", "ABC", 0, 1},
        {"ab", "abc", 0, -1}, {"abc", "ab", 0, 1},  {"abcX", "ABCy", 3, 0}, {"ab", "abc", 3, -1},
        {"abc", "ab", 3, 1},  {"ab", "AB", 3, 0},   {"a_", "aB", 0, 1},     {"setup.LOG", "SETUP.log", 0, 0},
        {"x", "y", 1, -1},    {"", "a", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n));
        // The result is exactly -1, 0 or 1. "a_" sorts after "aB" because letters are compared in
        // upper case: "_" is 5F, above "B" at 42 but below "b" at 62.
        EXPECT_EQ(case_insensitive_compare(c.a, c.b, c.n), c.expected);
        // The std::string overload has to agree with the one for C strings.
        EXPECT_EQ(case_insensitive_compare(std::string(c.a), std::string(c.b), c.n), c.expected);
    }
}

TEST(Text, UrlEscapePart) {
    struct Case {
        std::string in, expected;
    } cases[] = {
        {"", ""},
        {"a:b/c d", "a%3ab%2fc%20d"},
        {"https://mirror.example/korvex/", "https%3a%2f%2fmirror.example%2fkorvex%2f"},
        {"<>\"#{}|\\^~[]`' ", "%3c%3e%22%23%7b%7d%7c%5c%5e%7e%5b%5d%60%27%20"},
        {";/?:@=&%", "%3b%2f%3f%3a%40%3d%26%25"},
        {std::string("\x01\x1f\x7f\x80\xff", 5), "%01%1f%7f%80%ff"},
        {"AZaz09-_.!*()$+,", "AZaz09-_.!*()$+,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(url_escape_part(c.in), c.expected);
        // Because "%" itself is escaped, unescaping restores the input exactly, control bytes and
        // bytes above 7F included.
        EXPECT_EQ(url_unescape(url_escape_part(c.in)), c.in);
    }
}

TEST(Text, UrlUnescape) {
    struct Case {
        std::string in, expected;
    } cases[] = {
        {"a%2fb", "a/b"},
        {"a%2Fb", "a/b"},
        {"a%%b", "a%b"},
        {"a%00b", "a%b"},
        {"a%zzb", "a%zzb"},
        {"a%4", "a%4"},
        {"a%", "a%"},
        {"%41%42", "AB"},
        {"plain", "plain"},
        {"", ""},
        {"%e2%9c%93", "\xe2\x9c\x93"},
    };
    // Hex digits count in either case. A "%" without two hex digits after it stays, also at the
    // very end of the text, while "%%" and "%00" both become a single "%", so no NUL gets into the
    // result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(url_unescape(c.in), c.expected);
    }
}

TEST(Text, CompareVersions) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},     {"", "", 0},
        {"", "0", -1},          {"a", "1", -1},
        {"1", "a", 1},          {"1.0", "1.0a", -1},
        {"007", "7", 0},        {"1.00", "1.0", 0},
        {"1a", "1.5", 1},       {"1-2", "1", 1},
        {"2", "1a", 1},         {"2.941", "2.941", 0},
        {"2.941", "2.94", 1},   {"3.0.1-1", "3.0.1-2", -1},
        {"10", "9", 1},         {"000", "0", 0},
        {"1.2.10", "1.2.9", 1}, {"abc", "abd", -1},
        {"ab", "abc", -1},      {"99999999999999999999", "99999999999999999998", 1},
    };
    // Runs of digits compare as numbers, so 1.10 is above 1.9 and 007 equals 7. The 20-digit row
    // exceeds 64 bits, so the runs cannot be converted to integers first. A number beats letters,
    // and with an equal start the longer text wins.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
        // Swapping the arguments must flip the sign, which a sort relies on; equal versions stay
        // at 0.
        EXPECT_EQ(compare_versions(c.b, c.a), -c.expected);
    }
}
