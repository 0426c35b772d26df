// Directory walking: order of callbacks, the depth budget, names in UTF-8, path forms, and
// links to directories that are not followed.
#include "core/find.h"

#include "core/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Walks a small tree in the temp directory, files a and b and a directory s holding c, and
// compares what the visitor was told with the expected names. Recorder notes each file, and each
// directory with its depth value, such as "s@1", then passes the directory on to
// FindVisitor::on_directory, which does the descending; without that call c would not be listed.
// The lists grow from call to call, so checking a single walk takes a fresh Recorder.
class Recorder : public FindVisitor {
public:
    void on_file(const DirectoryWalker &w, const FindEntry &e) override { files.push_back(e.cFileName); }
    void on_directory(const DirectoryWalker &w, const FindEntry &e, int depth) override {
        dirs.push_back(std::string(e.cFileName) + "@" + std::to_string(depth));
        FindVisitor::on_directory(w, e, depth);
    }
    std::vector<std::string> files, dirs;
};

class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // The process id keeps test programs running at the same time apart; the removal below
        // clears what an earlier process with the same id left.
        dir_ = fs::path(tmp) / ("kvx-walk-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "s");
        touch(dir_ / "a");
        touch(dir_ / "b");
        touch(dir_ / "s" / "c");
    }
    void TearDown() override { fs::remove_all(dir_); }
    static void touch(const fs::path &p) { std::ofstream(p) << "x"; }
    std::string path() { return dir_.u8string(); }
    fs::path dir_;
};

// The order in which a directory lists its entries depends on the file system, so names are sorted
// before comparing.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(Walk, DepthBudget) {
    Recorder one;
    // With a budget of 1, s is entered and c found. With 0, s is still reported but not entered.
    EXPECT_EQ(DirectoryWalker(path()).walk(one, 1), 0);
    EXPECT_EQ(sorted(one.files), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(one.dirs, (std::vector<std::string>{"s@1"}));

    Recorder zero;
    EXPECT_EQ(DirectoryWalker(path()).walk(zero, 0), 0);
    EXPECT_EQ(sorted(zero.files), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(zero.dirs, (std::vector<std::string>{"s@0"}));
}

TEST_F(Walk, MissingDirectory) {
    Recorder r;
    EXPECT_EQ(DirectoryWalker(path() + "/nothing-here").walk(r, 3), -1);
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.dirs.empty());
}

TEST_F(Walk, PathFormsListTheSameDirectory) {
    std::string p = path();
    std::string slashes = p, backslashes = p;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    for (const std::string &form : {slashes, slashes + "/", backslashes + "\\"}) {
        SCOPED_TRACE(form);
        DirectoryWalker w(form);
        // The first form has no separator at its end, so the walker has to add one; either kind
        // will do.
        EXPECT_TRUE(w.path().back() == '/' || w.path().back() == '\\');
        Recorder r;
        EXPECT_EQ(w.walk(r, 0), 0);
        EXPECT_EQ(sorted(r.files), (std::vector<std::string>{"a", "b"}));
    }
}

TEST_F(Walk, NamesArriveInUtf8) {
    fs::path odd = dir_ / "s" / fs::u8path(u8"\u00fc\u20ac\u4e2d.txt");
    touch(odd);
    Recorder r;
    EXPECT_EQ(DirectoryWalker((dir_ / "s").u8string()).walk(r, 0), 0);
    EXPECT_EQ(sorted(r.files), (std::vector<std::string>{"c", u8"\u00fc\u20ac\u4e2d.txt"}));
}

TEST_F(Walk, DirectoryLinksAreNotFollowed) {
    // Wine cannot make junctions, so the walker is handed the entry of one directly: a link
    // back to the walked directory would otherwise repeat the tree.
    Recorder r;
    DirectoryWalker w(path());
    FindEntry entry{};
    entry.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    std::strcpy(entry.cFileName, "s");
    // The qualified call goes past Recorder's override straight to the descending code. A budget
    // of 5 leaves the link attribute as the one reason to stay out, and the second call, without
    // it, does list c.
    r.FindVisitor::on_directory(w, entry, 5);
    EXPECT_TRUE(r.files.empty());
    entry.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    r.FindVisitor::on_directory(w, entry, 5);
    EXPECT_EQ(r.files, (std::vector<std::string>{"c"}));
}

} // namespace
