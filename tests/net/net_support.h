// Helpers of the network tests: the peers that tests/net/peers.py started, a temporary directory
// with a name outside ASCII, the log as text, and reading files back.
#pragma once

#include "core/log.h"
#include "core/text.h"
#include "core/win.h"
#include "tests/support/file_text.h"
#include "tests/support/remove_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace kvx_test {

// A KVX_PEER_* value, "" outside the peers' harness.
inline std::string peer(const char *name) {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(utf8_to_wide(name).c_str(), value, 1024);
    return n > 0 && n < 1024 ? wide_to_codepage(std::wstring(value, n), CP_UTF8) : std::string();
}

#define KVX_NEED_PEERS()                                                                                     \
    do {                                                                                                     \
        if (kvx_test::peer("KVX_PEER_HTTP").empty())                                                         \
            GTEST_SKIP() << "no network peers: run through tests/net/peers.py (ctest does)";                \
    } while (0)

// Everything logged so far, as the log file would hold it.
inline std::string log_text() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string path = wide_to_codepage(temp, CP_UTF8) + "kvx-net-log-" + std::to_string(GetCurrentProcessId()) +
                       ".txt";
    global_log().clear_targets();
    global_log().add_target(LOG_DETAIL, path, false);
    global_log().write_all_targets();
    global_log().clear_targets();
    std::string text = read_file_text(path);
    DeleteFileW(utf8_to_wide(path).c_str());
    return text;
}

// A new directory named with Japanese words under the temporary directory, removed at the end.
class NetTempDir {
public:
    NetTempDir() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        path_ = wide_to_codepage(temp, CP_UTF8) + "kvx-net-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter) + "\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3"
                "\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";
        std::wstring wide = utf8_to_wide(path_);
        CreateDirectoryW(wide.substr(0, wide.rfind(L'\\')).c_str(), nullptr);
        CreateDirectoryW(wide.c_str(), nullptr);
    }
    ~NetTempDir() {
        std::wstring wide = utf8_to_wide(path_);
        remove_tree(wide.substr(0, wide.rfind(L'\\')));
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

inline bool file_exists(const std::string &path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string file_bytes(const std::string &path) {
    return read_file_text(path);
}

} // namespace kvx_test
