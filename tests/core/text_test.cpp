// Text conversion, number formatting, case-insensitive comparison, escaping and versions.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Text, Utf8ToWide) {
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(utf8_to_wide("abc"), L"abc");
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
    EXPECT_EQ(wide_to_codepage(L"\u00e4\u20ac", 65001), "\xc3\xa4\xe2\x82\xac");
    EXPECT_EQ(wide_to_codepage(L"\u00e4", 1252), "\xe4");
    EXPECT_EQ(wide_to_codepage(L"x", 12345678), "conversion failed");
    EXPECT_EQ(wide_to_codepage(utf8_to_wide("round trip \xe2\x9c\x93"), 65001), "round trip \xe2\x9c\x93");
}

TEST(Text, WideFormat) {
    // "%s" in a wide format takes an 8-bit string, "%ls" a wide one.
    EXPECT_EQ(wide_format(L"%s|%ls|%d|%5.2f", "narrow", L"wide", -42, 3.14159), L"narrow|wide|-42| 3.14");
    EXPECT_EQ(wide_format(L"no conversions", "ignored"), L"no conversions");
    std::string long_arg(5000, 'x');
    std::wstring out = wide_format(L"[%s]", long_arg.c_str());
    EXPECT_EQ(out.size(), 5002u);
    EXPECT_EQ(out.front(), L'[');
    EXPECT_EQ(out.back(), L']');
}

TEST(Text, DupAndIntToString) {
    char *copy = dup_to_cstr(std::string("a\0b", 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 'a');
    EXPECT_EQ(copy[1], '\0');
    EXPECT_EQ(copy[2], 'b');
    EXPECT_EQ(copy[3], '\0');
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size_k(c.bytes), c.expected);
    }
}

TEST(Text, CaseInsensitiveCompare) {
    struct Case {
        const char *a, *b;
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
        EXPECT_EQ(case_insensitive_compare(c.a, c.b, c.n), c.expected);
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
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
        EXPECT_EQ(compare_versions(c.b, c.a), -c.expected);
    }
}
