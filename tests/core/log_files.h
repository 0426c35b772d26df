// Test helpers of the core tests: a temporary directory, reading a written log file back, and
// writing the log's entries through its real file writer to read them.
#pragma once

#include "core/log.h"
#include "core/text.h"
#include "core/win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvx_test {

// A new empty directory under the Windows temporary directory, removed on destruction. Paths are
// UTF-8, as the program's are.
class TempDir {
public:
    // A directory that cannot be made is a failure of the test, after a bounded number of names.
    TempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // Process ids come round again quickly under Wine, and a test process that was stopped
        // leaves its directories behind: the start time of the process makes the names its own.
        static const unsigned long long started = GetTickCount64();
        static int counter = 0;
        for (int tries = 0;; ++tries) {
            path_ = wide_to_codepage(base, CP_UTF8) + "kvx-core-" + std::to_string(GetCurrentProcessId()) +
                    "-" + std::to_string(started % 1000000) + "-" + std::to_string(++counter);
            if (CreateDirectoryW(utf8_to_wide(path_).c_str(), nullptr))
                break;
            if (tries == 100) {
                DWORD err = GetLastError();
                ADD_FAILURE() << "no temporary directory could be made; the last try " << path_
                              << " failed with " << err;
                break;
            }
        }
    }
    explicit TempDir(std::string existing) : path_(std::move(existing)) {}
    ~TempDir() {
        // A file written with a mode whose owner entry could not be made (no token read in a test)
        // comes out read-only, and a read-only file is not deleted: clear the attribute first, or
        // the directory stays and a later program of the same process id finds its names taken.
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::u8path(path_);
        for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(root, ec);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// The lines of a text file without line ends; empty when it cannot be read.
inline std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline bool file_exists(const std::string &path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Text of a log line after its "YYYY/MM/DD HH:MM:SS " prefix; the whole line when it has none.
inline std::string text_of(const std::string &line) {
    return line.size() >= 20 && line[4] == '/' && line[19] == ' ' ? line.substr(20) : line;
}

// The texts of every line (prefix removed) that the log file of `level` holds right now, written
// through LogFile::write_all_targets into a scratch directory. The targets are cleared after.
inline std::vector<std::string> logged_texts(int level) {
    TempDir dir;
    std::string path = dir.file("scratch.log");
    global_log().clear_targets();
    global_log().add_target(level, path, false);
    global_log().write_all_targets();
    global_log().clear_targets();
    std::vector<std::string> texts;
    for (const std::string &line : read_lines(path))
        texts.push_back(text_of(line));
    return texts;
}

// Index of the last line equal to `text`, or -1.
inline int last_index_of(const std::vector<std::string> &lines, const std::string &text) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (lines[static_cast<size_t>(i)] == text)
            return i;
    return -1;
}

} // namespace kvx_test
