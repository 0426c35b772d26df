// A fresh directory per test, made the installation root of the mount table.
#pragma once

#include "core/long_path.h"
#include "core/mount.h"
#include "core/security.h"
#include "core/state.h"
#include "core/win.h"
#include "streams/io_stream.h"
#include "tests/support/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// Gives each test an empty directory and loads the mount table with it as root, so the same file
// can be reached by native path, by file URL and by kvxfile URL. SetUp must run before the
// helpers, which build their paths from root_. TearDown deletes the directory but leaves the mount
// table pointing at it until the next SetUp loads another.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        target_machine = 0x8664;
        // The token is prepared once per process; the SIDs may already exist by then, hence the
        // separate check.
        static bool token_ready = false;
        if (!token_ready) {
            token_ready = true;
            if (!process_security.sids_created())
                process_security.create_standard_sids();
            process_security.setup_token();
        }
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The counter separates the tests of one process, and the process id separates programs
        // running at the same time.
        static int counter = 0;
        dir_ = std::filesystem::path(temp) /
               (L"kvx-st-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
        // Process ids are reused, so an old directory may bear this name, and create_directories
        // returns false for one that exists.
        remove_tree(dir_.wstring());
        ASSERT_TRUE(std::filesystem::create_directories(dir_));
        root_ = wide_to_utf8(dir_.wstring());
        load_mount_table(root_);
        ASSERT_EQ(root_native_path(), root_);
    }
    void TearDown() override { remove_tree(dir_.wstring()); }
    // Native path of a name under the root ("a/b" -> root\a\b).
    std::string native(const std::string &rel) const { return root_ + "\\" + to_backslashes(rel); }
    std::filesystem::path fs_path(const std::string &rel) const {
        std::wstring w;
        utf8_to_wide(native(rel), w);
        return std::filesystem::path(w);
    }
    void write(const std::string &rel, const std::string &text) {
        std::filesystem::create_directories(fs_path(rel).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // on return.
        std::ofstream(fs_path(rel), std::ios::binary) << text;
    }
    std::string read(const std::string &rel) {
        std::ifstream in(fs_path(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string read_url(const std::string &url) {
        std::unique_ptr<io_stream> s(io_stream::open(url, "rb", 0));
        // Tells a failed open from an empty file, which gives "".
        if (!s)
            return "<none>";
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = s->read(buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

    std::filesystem::path dir_;
    std::string root_;
};
