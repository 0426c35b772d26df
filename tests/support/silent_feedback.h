// A feedback for tests and tools that shows nothing: every operation does nothing, a parse counts
// as failed once an error was added, and a fatal open ends the process with code 1.
#pragma once

#include "core/feedback.h"

#include <cstdlib>
#include <string>

class SilentFeedback : public Feedback {
public:
    void begin_parse() override {}
    void end_parse() override {}
    void parse_progress(uint32_t, uint32_t) override {}
    void set_index_name(const std::string &) override {}
    void show_warning(const std::string &) override {}
    void report_parse_errors() override {}
    void add_parse_error(int, const std::string &) override { ++error_count; }
    bool parse_failed() override { return error_count != 0; }
    void set_quiet_fetch(bool) override {}
    void begin_fetch(const std::string &, int64_t) override {}
    void set_expected_length(int64_t) override {}
    void set_overall_total(int64_t) override {}
    void report_fetched_bytes(int64_t) override {}
    void refresh_disk_bar() override {}
    void add_overall_done(int64_t) override {}
    [[noreturn]] void fatal_open_for_writing(const std::string &, const std::string &) override { std::exit(1); }
    void begin_hash_check(const std::string &, const std::string &) override {}
    void report_hash_progress(int64_t, int64_t) override {}
    void set_stage(unsigned) override {}
    void report_measure_progress(int, int) override {}
    HWND__ *parent_window() override { return nullptr; }

    int error_count = 0;
};
