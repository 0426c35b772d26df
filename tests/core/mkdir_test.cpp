// Directory trees made with make_dirs: missing parents, files in the way, drive roots.
#include "core/mkdir.h"

#include "core/security.h"
#include "core/win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class MakeDirs : public ::testing::Test {
protected:
    void SetUp() override {
        process_security.create_standard_sids();
        process_security.setup_token();
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        base_ = std::string(temp) + "kvx-mkdir-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(base_);
        ASSERT_TRUE(fs::create_directory(base_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string at(const std::string &rel) const { return base_ + "\\" + rel; }
    void write_file(const std::string &rel, const char *text) { std::ofstream(at(rel)) << text; }

    std::string base_;
};

TEST_F(MakeDirs, MakesEveryMissingLevelOnce) {
    struct {
        const char *rel;
        unsigned mode;
    } const cases[] = {
        {"a\\b\\c", 0755}, {"m/n/o", 0700}, {"p\\q/r\\", 01777}, {"x\\y", 0}, {"deep\\1\\2\\3\\4\\5\\6\\7", 0755},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rel);
        SetLastError(0);
        EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(c.rel), c.mode), 0) << GetLastError();
        EXPECT_TRUE(fs::is_directory(at(c.rel)));
        EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at(c.rel), c.mode), 0);
    }
}

TEST_F(MakeDirs, ParentsOnlyLeaveTheFileAlone) {
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("new\\sub\\file.txt"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(at("new\\sub")));
    EXPECT_FALSE(fs::exists(at("new\\sub\\file.txt")));
    // Parents that exist already, and a name without any directory part.
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("new\\sub\\other.txt"), 0755), 0);
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, "file-without-directory", 0755), 0);
}

TEST_F(MakeDirs, FileInTheWayIsReplaced) {
    write_file("etc", "not a directory");
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at("etc"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(at("etc")));

    // The same for a file where a parent should be.
    write_file("lib", "in the way");
    EXPECT_EQ(make_dirs(MAKE_DIRS_SELF, at("lib\\sub"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(at("lib\\sub")));

    write_file("share", "in the way");
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, at("share\\doc\\README"), 0755), 0);
    EXPECT_TRUE(fs::is_directory(at("share\\doc")));
}

TEST_F(MakeDirs, DriveRoots) {
    // The parent of "C:\name" is the drive root: it exists, so there is nothing to make.
    char windows[MAX_PATH];
    ASSERT_GT(GetSystemWindowsDirectoryA(windows, MAX_PATH), 2u);
    std::string drive(windows, 2);
    EXPECT_EQ(make_dirs(MAKE_DIRS_PARENTS, drive + "\\kvx-no-such-file.txt", 0755), 0);
    EXPECT_FALSE(fs::exists(drive + "\\kvx-no-such-file.txt"));

    // A drive that does not exist cannot hold anything.
    std::string missing;
    for (char letter = 'Q'; letter <= 'Y' && missing.empty(); ++letter)
        if (GetDriveTypeA((std::string(1, letter) + ":\\").c_str()) == DRIVE_NO_ROOT_DIR)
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

} // namespace
