// Directory trees made with make_dirs: missing parents, files in the way, drive roots.
#include "core/mkdir.h"

#include "core/security.h"
#include "core/text.h"
#include "core/win.h"
#include "tests/support/remove_tree.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class MakeDirs : public ::testing::Test {
protected:
    void SetUp() override {
        process_security.create_standard_sids();
        process_security.setup_token();
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        base_ = wide_to_codepage(temp, CP_UTF8) + "kvx-mkdir-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(fs::create_directory(fs::u8path(base_)));
    }
    void TearDown() override { remove_tree(utf8_to_wide(base_)); }
    std::string at(const std::string &rel) const { return base_ + "\\" + rel; }
    // The tests' paths are UTF-8, like the program's; the C++ library takes them through u8path.
    fs::path fs_at(const std::string &rel) const { return fs::u8path(at(rel)); }
    void write_file(const std::string &rel, const char *text) { std::ofstream(fs_at(rel)) << text; }

    std::string base_;
};

TEST_F(MakeDirs, MakesEveryMissingLevelOnce) {
    struct {
        const char *rel;
        unsigned mode;
    } const cases[] = {
        {"a\\b\\c", 0755},
        {"m/n/o", 0700},
        {"p\\q/r\\", 01777},
        {"x\\y", 0},
        {"deep\\1\\2\\3\\4\\5\\6\\7", 0755},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        SetLastError(0);
        EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(c.rel), c.mode), 0) << GetLastError();
        EXPECT_TRUE(fs::is_directory(fs_at(c.rel)));
        EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(c.rel), c.mode), 0);
    }
}

TEST_F(MakeDirs, ParentsOnlyLeaveTheFileAlone) {
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("new\\sub\\file.txt"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(fs_at("new\\sub")));
    EXPECT_FALSE(fs::exists(fs_at("new\\sub\\file.txt")));
    // Parents that exist already, and a name without any directory part.
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("new\\sub\\other.txt"), 0755), 0);
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, "file-without-directory", 0755), 0);
}

TEST_F(MakeDirs, FileInTheWayIsReplaced) {
    write_file("etc", "not a directory");
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at("etc"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(fs_at("etc")));

    // The same for a file where a parent should be.
    write_file("lib", "in the way");
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at("lib\\sub"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(fs_at("lib\\sub")));

    write_file("share", "in the way");
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("share\\doc\\README"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(fs_at("share\\doc")));
}

TEST_F(MakeDirs, DriveRoots) {
    // The parent of "C:\name" is the drive root: it exists, so there is nothing to make.
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 2u);
    std::string drive = wide_to_codepage(std::wstring(windows, 2), CP_UTF8);
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, drive + "\\kvx-no-such-file.txt", 0755), 0);
    EXPECT_FALSE(fs::exists(fs::u8path(drive + "\\kvx-no-such-file.txt")));

    // A drive that does not exist cannot hold anything.
    std::string missing;
    for (char letter = 'Q'; letter <= 'Y' && missing.empty(); ++letter)
        if (GetDriveTypeW((std::wstring(1, wchar_t(letter)) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR)
            missing = std::string(1, letter) + ":";
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, missing + "\\a\\b", 0755), 1);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, missing + "\\a\\file", 0755), 1);
}

TEST_F(MakeDirs, LongPathsAndReservedCharacters) {
    std::string rel;
    for (int i = 0; i < 30; ++i)
        rel += "component-" + std::to_string(i) + "\\";
    rel += "a:b?c";
    ASSERT_GT(at(rel).size(), 300u);
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(rel), 0755), 0) << GetLastError();
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(rel), 0755), 0);
}

// A junction at `link` to the directory `target`, which need not exist; false when the file
// system refuses it (Wine has no FSCTL_SET_REPARSE_POINT).
bool make_junction(const std::string &link, const std::string &target) {
    const std::wstring wide_link = utf8_to_wide(link);
    if (!CreateDirectoryW(wide_link.c_str(), nullptr))
        return false;
    HANDLE h = CreateFileW(wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(wide_link.c_str());
        return false;
    }
    std::wstring substitute = L"\\??\\" + utf8_to_wide(target);
    const USHORT sub_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    // Mount-point reparse data: tag, length, reserved, four offsets/lengths, then both names.
    std::vector<BYTE> data(8 + 8 + sub_bytes + 2 + 2);
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    USHORT data_length = static_cast<USHORT>(data.size() - 8), zero = 0, print_offset = sub_bytes + 2;
    memcpy(&data[0], &tag, 4);
    memcpy(&data[4], &data_length, 2);
    memcpy(&data[6], &zero, 2);
    memcpy(&data[8], &zero, 2);          // substitute name offset
    memcpy(&data[10], &sub_bytes, 2);    // substitute name length
    memcpy(&data[12], &print_offset, 2); // print name offset
    memcpy(&data[14], &zero, 2);         // print name length
    memcpy(&data[16], substitute.data(), sub_bytes);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                              nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    if (!ok)
        RemoveDirectoryW(wide_link.c_str());
    return ok;
}

TEST_F(MakeDirs, BrokenLinkInThePathEnds) {
    // A directory link whose target is missing looks like an existing directory, while nothing
    // can be made under it. Windows gets a junction here; under Wine, links_test.py puts Unix
    // links into KVX_LINKS_DIR\BrokenLinks (a dangling one and one that points at itself).
    std::vector<std::string> links;
    if (make_junction(at("junction"), at("gone"))) {
        links.push_back(at("junction"));
    } else if (const wchar_t *fixed = _wgetenv(L"KVX_LINKS_DIR")) {
        std::string dir = wide_to_codepage(fixed, CP_UTF8) + "\\BrokenLinks";
        for (const char *name : {"dangling", "loop", "to-file"})
            links.push_back(dir + "\\" + name);
    }
    if (links.empty())
        GTEST_SKIP() << "no directory link to a missing target can be made here";
    for (const std::string &link : links) {
        SCOPED_TRACE(link);
        // Either result is sound; what matters is that the call comes back. (Wine reports the
        // deletion of a dangling Unix link as done and keeps the link, so the directory can
        // never be made there: each replacement is tried once.)
        int first = make_dirs(MAKE_DIRS_SELF, link + "\\sub\\dir", 0755);
        int again = make_dirs(MAKE_DIRS_PARENTS, link + "\\sub\\dir\\file", 0755);
        if (first == 0) {
            EXPECT_EQ(again, 0);
        }
    }
}

} // namespace
