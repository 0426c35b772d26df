// Comparisons of native paths in their long and plain forms, as the files-in-use check and the
// link check of extraction make them.
#include "core/link_guard.h"

#include <gtest/gtest.h>

// Checks two comparisons of native paths by their text, each table row giving two paths and the
// expected answer; the tests create no files. The long prefix, the UNC spelling and letter case,
// even for Ü, must make no difference. A matching beginning is not enough: x.dll.new is not x.dll.
TEST(NativePaths, SameFileByText) {
    struct Case {
        const wchar_t *a;
        const wchar_t *b;
        bool same;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\Korvex\\bin\\x.dll", L"C:\\Korvex\\bin\\x.dll", true},
        {L"\\\\?\\C:\\Korvex\\bin\\x.dll", L"\\\\?\\c:\\korvex\\BIN\\X.DLL", true},
        {L"\\\\?\\UNC\\server\\share\\bin\\x.dll", L"\\\\server\\share\\bin\\x.dll", true},
        {L"\\\\?\\UNC\\server\\share\\x.dll", L"\\\\other\\share\\x.dll", false},
        {L"\\??\\C:\\a\\x.dll", L"\\\\?\\C:\\a\\x.dll", true},
        {L"\\\\?\\C:\\a\\x.dll", L"\\\\?\\C:\\a\\x.dll.new", false},
        {L"\\\\?\\C:\\a\\x.dll", L"\\\\?\\D:\\a\\x.dll", false},
        {L"\\\\?\\C:\\J\u00dcRGEN\\x", L"\\\\?\\C:\\j\u00fcrgen\\x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(same_native_path(c.a, c.b), c.same);
    }
}

// A directory counts as within itself, with or without a closing backslash. A match has to end at
// a separator, so KorvexOther is not inside Korvex, and the drive root is not within a directory
// below it.
TEST(NativePaths, WithinADirectory) {
    struct Case {
        const wchar_t *inner;
        const wchar_t *outer;
        bool within;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\Korvex\\usr\\lib", L"\\\\?\\C:\\Korvex", true},
        {L"\\\\?\\C:\\Korvex", L"\\\\?\\C:\\Korvex\\", true},
        {L"\\\\?\\C:\\KorvexOther\\x", L"\\\\?\\C:\\Korvex", false},
        {L"\\\\?\\c:\\korvex\\X", L"C:\\Korvex", true},
        {L"\\\\?\\C:\\Windows", L"\\\\?\\C:\\Korvex", false},
        {L"\\\\?\\UNC\\srv\\share\\root\\a", L"\\\\srv\\share\\root", true},
        {L"\\\\?\\C:\\", L"\\\\?\\C:\\Korvex", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner << " in " << c.outer);
        EXPECT_EQ(long_path_within(c.inner, c.outer), c.within);
    }
}
