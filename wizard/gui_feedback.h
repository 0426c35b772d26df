// Progress feedback shown on the progress page: parse progress and errors, download progress
// with speed, checksum checks, stages and mirror measuring.
#pragma once

#include "core/feedback.h"
#include "core/win.h"

#include <cstdint>
#include <string>

class GuiFeedback : public Feedback {
public:
    // Built on the stack of the thread that reports; `owner` owns its message boxes.
    explicit GuiFeedback(HWND owner);
    ~GuiFeedback();

    void begin_parse() override;
    void end_parse() override;
    void parse_progress(uint32_t position, uint32_t total) override;
    void set_index_name(const std::string &name) override;
    void show_warning(const std::string &text) override;
    void report_parse_errors() override;
    void add_parse_error(int line, const std::string &message) override;
    bool parse_failed() override;
    void set_quiet_fetch(bool quiet) override;
    void begin_fetch(const std::string &url, int64_t expected_length) override;
    void set_expected_length(int64_t length) override;
    void set_overall_total(int64_t total) override;
    void report_fetched_bytes(int64_t bytes) override;
    void refresh_disk_bar() override;
    void add_overall_done(int64_t bytes) override;
    [[noreturn]] void fatal_open_for_writing(const std::string &name, const std::string &reason) override;
    void begin_hash_check(const std::string &algorithm, const std::string &file_name) override;
    void report_hash_progress(int64_t done, int64_t total) override;
    void set_stage(unsigned string_id) override;
    void report_measure_progress(int done, int total) override;
    HWND__ *parent_window() override { return owner_; }

    // For tests: the collected parse errors and the highest parse percentage shown.
    const std::string &error_text() const { return error_text_; }
    int last_percent() const { return last_percent_; }

private:
    int last_percent_ = 0;
    std::string index_name_;
    std::string error_text_;
    int error_count_ = 0;
    bool quiet_ = false;
    int64_t expected_length_ = 0;
    int64_t overall_total_ = 0;
    int64_t overall_done_ = 0;
    unsigned fetch_start_ = 0;
    HWND owner_;
};

// The tick count source of the download throttle; tests replace it (null restores GetTickCount).
void set_feedback_tick_source(unsigned (*ticks)());
