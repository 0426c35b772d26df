// Helpers of the site and download tests: files written below the peers' served directory (a
// directory there is a download site under /tree/ and, throttled, /slow/), the peers' request
// log, and a feedback that records what the code under test reports.
#pragma once

#include "tests/net/net_support.h"
#include "tests/support/silent_feedback.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvx_test {

// Writes `bytes` at `relative` ('/'-separated) below the peers' served directory.
inline void serve_file(const std::string &relative, const std::string &bytes) {
    std::filesystem::path path = std::filesystem::u8path(peer("KVX_PEER_FILES") + "/" + relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void unserve_file(const std::string &relative) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(peer("KVX_PEER_FILES") + "/" + relative), ec);
}

// `size` pseudo-random bytes, the same for the same seed.
inline std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(generator() & 0xFF);
    return bytes;
}

// The lines the peers appended to their request log so far.
inline std::vector<std::string> request_lines() {
    std::vector<std::string> lines;
    std::string text = read_file_text(peer("KVX_PEER_REQUESTS"));
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The request-log lines that contain `what`.
inline std::vector<std::string> requests_with(const std::string &what) {
    std::vector<std::string> found;
    for (const std::string &line : request_lines())
        if (line.find(what) != std::string::npos)
            found.push_back(line);
    return found;
}

// A silent feedback that records stages, measuring progress, the overall total and fetches;
// callable from several threads.
class RecordingFeedback : public SilentFeedback {
public:
    void set_stage(unsigned id) override {
        std::lock_guard<std::mutex> guard(lock);
        stages.push_back(id);
    }
    void report_measure_progress(int done, int total) override {
        std::lock_guard<std::mutex> guard(lock);
        measured.emplace_back(done, total);
    }
    void set_overall_total(int64_t total) override { overall_total = total; }
    void add_overall_done(int64_t bytes) override {
        std::lock_guard<std::mutex> guard(lock);
        overall_done += bytes;
    }
    void begin_fetch(const std::string &url, int64_t expected) override {
        std::lock_guard<std::mutex> guard(lock);
        fetches.emplace_back(url, expected);
    }

    std::mutex lock;
    std::vector<unsigned> stages;
    std::vector<std::pair<int, int>> measured;
    std::vector<std::pair<std::string, int64_t>> fetches;
    int64_t overall_total = -1;
    int64_t overall_done = 0;
};

} // namespace kvx_test
