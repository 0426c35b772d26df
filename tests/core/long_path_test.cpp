// Long wide paths: conversion rules, the NT-level primitives and names in UTF-8.
#include "core/long_path.h"

#include "core/win.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Converts with the smallest buffer that callers may rely on, the source length plus eight. A
// failure becomes "<fail>", which no converted path can equal, because '<' in a name is mapped to
// U+F03C.
std::wstring convert(const std::string &source) {
    // The filler makes a missing terminator visible: the '#' characters would stay in the result
    // and spoil the comparison.
    std::wstring out(source.size() + 8, L'#');
    if (make_long_wide_path(&out[0], source.c_str(), out.size()) != 0)
        return L"<fail>";
    out.resize(wcslen(out.c_str()));
    return out;
}

// Repeated slashes and "." parts vanish, and ".." removes the part before it but never climbs
// above the drive. A final ".." is the exception and stays, while a final "." is dropped. Reserved
// and control characters become U+F000 plus their code, so ':' (0x3A) turns into U+F03A. Some wide
// literals are split after such an escape because a following 'b' would be read as another hex
// digit.
TEST(LongPath, ConversionTable) {
    const struct {
        const char *source;
        const wchar_t *expected;
    } cases[] = {
        {"C:/usr//bin/./x", L"\\\\?\\C:\\usr\\bin\\x"},
        {"C:\\a\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
        {"C:\\..\\x", L"\\\\?\\C:\\x"},
        {"C:\\a\\..\\..\\..\\x", L"\\\\?\\C:\\x"},
        {"//srv/share/f", L"\\\\?\\UNC\\srv\\share\\f"},
        {"\\\\srv\\share\\", L"\\\\?\\UNC\\srv\\share"},
        {"C:/tmp/a:b?", L"\\\\?\\C:\\tmp\\a\xF03A"
                        L"b\xF03F"},
        {"C:/t/<|>*\"\x01", L"\\\\?\\C:\\t\\\xF03C\xF07C\xF03E\xF02A\xF022\xF001"},
        {"C:\\x\\.", L"\\\\?\\C:\\x"},
        {"C:\\x\\.bashrc", L"\\\\?\\C:\\x\\.bashrc"},
        {"C:\\x\\..y", L"\\\\?\\C:\\x\\..y"},
        {"C:\\x\\..", L"\\\\?\\C:\\x\\.."},
        {"C:/", L"\\\\?\\C:"},
        // Already long: not a UNC path, and unchanged.
        {"\\\\?\\C:\\kx\\etc", L"\\\\?\\C:\\kx\\etc"},
        {"\\\\?\\UNC\\srv\\share\\f", L"\\\\?\\UNC\\srv\\share\\f"},
        {"\\\\?\\C:\\kx/etc/fstab", L"\\\\?\\C:\\kx\\etc\\fstab"},
        // UTF-8 names become the same characters in UTF-16, outside the BMP as a pair.
        {"C:/d/na\xC3\xAFve-\xE6\x97\xA5\xE6\x9C\xAC", L"\\\\?\\C:\\d\\na\x00EFve-\x65E5\x672C"},
        {"C:/d/\xF0\x9F\x98\x80", L"\\\\?\\C:\\d\\\xD83D\xDE00"},
        // Invalid UTF-8 (a lone continuation byte, an overlong '/', a cut sequence).
        {"C:/d/\x80", L"<fail>"},
        {"C:/d/\xC0\xAF", L"<fail>"},
        {"C:/d/\xE6\x97", L"<fail>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(convert(c.source), c.expected);
    }
}

// A drive path grows by the four characters of "\\?\". A UNC path grows by six, as "\\?\UNC\"
// replaces the two leading slashes: "//a/b" goes from 5 to 11, 12 with the terminator, and 13 are
// available.
TEST(LongPath, CapacityOfLengthPlusEightSuffices) {
    for (const char *source : {"//a/b", "\\\\s\\h", "C:", "x", "//", "C:/a/b/c/d", "\\\\?\\C:\\x"}) {
        SCOPED_TRACE(source);
        size_t capacity = strlen(source) + 8;
        std::wstring out(capacity, L'#');
        EXPECT_EQ(make_long_wide_path(&out[0], source, capacity), 0);
    }
    wchar_t small[6];
    // The result "\\?\C:\abcdef" needs 14 characters with its terminator, so a buffer of six must
    // be reported as too small.
    EXPECT_EQ(make_long_wide_path(small, "C:/abcdef", 6), -1);
}

// A link target stays relative: the slashes turn and ':' is mapped, but ".." is kept and no "\\?\"
// prefix is added. to_backslashes turns the slashes only.
TEST(LongPath, ReservedCharactersForLinkTargets) {
    wchar_t out[32];
    ASSERT_EQ(map_reserved_chars_wide(out, "../a:b/c", 32), 0);
    EXPECT_EQ(std::wstring(out), L"..\\a\xF03A"
                                 L"b\\c");
    EXPECT_EQ(to_backslashes("a/b/c"), "a\\b\\c");
}

// Gives each test an empty directory, as a path in base_ for std::filesystem and as UTF-8 in
// base_utf8_ for the functions under test. The static counter_ keeps the names of tests in one
// process apart.
class LongPathFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        base_ = fs::path(temp) /
                (L"kvx-lp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_));
        fs::remove_all(base_);
        // create_directories returns false for a directory that already exists, so this also
        // proves that the removal above worked.
        ASSERT_TRUE(fs::create_directories(base_));
        base_utf8_ = wide_to_utf8(base_.wstring());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string at(const std::string &rel) const { return base_utf8_ + "\\" + rel; }

    fs::path base_;
    std::string base_utf8_;
    static inline int counter_ = 0;
};

TEST_F(LongPathFiles, CreateRenameDeleteBeyondMaxPath) {
    std::string deep = base_utf8_;
    // Twelve names of 30 characters, each with a backslash, add 372 characters, well beyond the
    // 260 of MAX_PATH.
    for (int i = 0; i < 12; ++i)
        deep += "\\" + std::string(30, static_cast<char>('a' + i));
    ASSERT_GT(deep.size(), 300u);
    // Directories first, through the same long form.
    std::string level = base_utf8_;
    for (int i = 0; i < 12; ++i) {
        level += "\\" + std::string(30, static_cast<char>('a' + i));
        // CreateDirectoryW makes just the last part of a path, so the tree is built one level at a
        // time.
        LongWidePath w(level);
        ASSERT_TRUE(CreateDirectoryW(w.get(), nullptr)) << GetLastError();
    }
    // Unmapped, "f:1" would name the stream "1" of a file "f". With the colon stored as U+F03A it
    // is an ordinary file name.
    FILE *f = open_file_posix(deep + "\\f:1", "wb", 0);
    ASSERT_NE(f, nullptr) << errno;
    fputs("data", f);
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(exists_posix((deep + "\\f:1").c_str(), 0), 0);
    EXPECT_EQ(rename_posix(deep + "\\f:1", deep + "\\g"), 0);
    EXPECT_EQ(exists_posix((deep + "\\f:1").c_str(), 0), -1);
    EXPECT_EQ(unlink_posix(deep + "\\g"), 0);
    EXPECT_EQ(exists_posix((deep + "\\g").c_str(), 0), -1);
    // std::filesystem cannot remove what lies beyond MAX_PATH.
    for (int i = 11; i >= 0; --i) {
        LongWidePath w(deep);
        EXPECT_EQ(rmdir_wide(w.get()), 1) << i;
        // Cuts off the directory just removed, so each round deletes the deepest one left. After
        // twelve rounds deep is base_utf8_ again, which TearDown removes.
        deep.resize(deep.rfind('\\'));
    }
}

TEST_F(LongPathFiles, AttributesAndDeleteKinds) {
    FILE *f = open_file_posix(at("ro"), "wb", 0);
    ASSERT_NE(f, nullptr);
    fclose(f);
    LongWidePath file(at("ro"));
    EXPECT_EQ(set_wide_attributes(file.get(), ATTRIBUTE_READONLY), 1);
    EXPECT_TRUE(get_wide_attributes(file.get()) & ATTRIBUTE_READONLY);
    EXPECT_EQ(set_wide_attributes(file.get(), 0), 1);
    EXPECT_FALSE(get_wide_attributes(file.get()) & ATTRIBUTE_READONLY);
    // The long form is restored after each call.
    EXPECT_EQ(std::wstring(file.get()).substr(0, 4), L"\\\\?\\");

    fs::create_directory(base_ / L"dir");
    LongWidePath dir(at("dir"));
    EXPECT_TRUE(get_wide_attributes(dir.get()) & ATTRIBUTE_DIRECTORY);
    // Each delete function must refuse the other kind with 0 and leave it in place; the calls with
    // the right function then return 1.
    EXPECT_EQ(unlink_wide(dir.get()), 0);
    EXPECT_EQ(rmdir_wide(file.get()), 0);
    EXPECT_EQ(rmdir_wide(dir.get()), 1);
    EXPECT_EQ(unlink_wide(file.get()), 1);
    EXPECT_EQ(get_wide_attributes(file.get()), INVALID_ATTRIBUTES);
    // The last error must still be the one from get_wide_attributes, so no other system call may
    // come between the two checks.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(LongPathFiles, OpenModesAndErrors) {
    // The order matters: the first case creates "new", which "rb" then needs. An unknown mode is
    // EINVAL even though that file exists, and a missing parent directory is ENOENT even when
    // writing.
    const struct {
        const char *rel;
        const char *mode;
        int expected_errno; // 0: opens
    } cases[] = {
        {"new", "wb", 0},     {"new", "rb", 0},      {"new", "ab+", 0},         {"new", "wt", 0},
        {"new", "x", EINVAL}, {"new", "rz", EINVAL}, {"missing", "rb", ENOENT}, {"nodir\\f", "wb", ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.rel) + " " + c.mode);
        // Cleared so that an error left by an earlier case cannot pass for this one.
        errno = 0;
        FILE *f = open_file_posix(at(c.rel), c.mode, 0);
        if (c.expected_errno == 0) {
            EXPECT_NE(f, nullptr) << errno;
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, c.expected_errno);
        }
        if (f)
            fclose(f);
    }
    errno = 0;
    // A lone 0x80 is not valid UTF-8, so the name fails in conversion and no file is made.
    EXPECT_EQ(open_file_posix(at("bad\x80"), "wb", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // A name the NT layer rejects, and a file held without sharing.
    std::wstring invalid = L"\\\\?\\" + base_.wstring() + L"\\a*b";
    errno = 0;
    // This function takes a path already in its long form and does not map the '*', which
    // open_file_posix would have turned into U+F02A.
    EXPECT_EQ(open_wide_file_posix(&invalid[0], "wb", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    LongWidePath held(at("held"));
    // Share mode 0 bars every other open while h is held; the sharing violation has to arrive as
    // EACCES.
    HANDLE h = CreateFileW(held.get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(open_file_posix(at("held"), "rb", 0), nullptr);
    EXPECT_EQ(errno, EACCES);
    CloseHandle(h);
    // Append mode keeps what is there.
    FILE *f = open_file_posix(at("app"), "wb", 0);
    fputs("ab", f);
    fclose(f);
    f = open_file_posix(at("app"), "ab", 0);
    fputs("cd", f);
    fclose(f);
    // Two bytes from each open make 4; a mode that truncated would leave 2.
    EXPECT_EQ(fs::file_size(base_ / L"app"), 4u);
}

// A name in UTF-8 is created with exactly those characters; KVX_NAMES_DIR lets the
// end-to-end test choose a directory it then lists from Linux.
TEST_F(LongPathFiles, Utf8NamesOnDisk) {
    std::string dir = base_utf8_;
    // Files written to a directory given this way stay there, since TearDown removes only base_.
    if (const wchar_t *given = _wgetenv(L"KVX_NAMES_DIR"))
        dir = wide_to_utf8(given, wcslen(given));
    const struct {
        const char *utf8;
        const wchar_t *wide;
    } names[] = {
        {"na\xC3\xAFve-\xE6\x97\xA5\xE6\x9C\xAC.txt", L"na\x00EFve-\x65E5\x672C.txt"},
        {"a:b", L"a\xF03A"
                L"b"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.utf8);
        FILE *f = open_file_posix(dir + "\\" + n.utf8, "wb", 0);
        ASSERT_NE(f, nullptr) << errno;
        fclose(f);
        std::wstring wide_dir;
        ASSERT_TRUE(utf8_to_wide(dir, wide_dir));
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((wide_dir + L"\\" + n.wide).c_str(), &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FindClose(h);
        // The search itself ignores case, so the name stored on disk is compared character by
        // character.
        EXPECT_EQ(std::wstring(data.cFileName), n.wide);
    }
}

} // namespace
