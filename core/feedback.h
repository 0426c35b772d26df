// How index loading, downloads, checksum checks and mirror measuring report to the user without
// knowing the wizard: `Feedback` for progress, warnings and parse errors, and `ProgressDisplay`
// for the lines and bars of the progress page. Free of Windows headers, so catalogue and streams
// code can take a Feedback.
#pragma once

#include <cstdint>
#include <string>

// The window type of <windows.h> (STRICT handles), declared here so this header stays free of it.
struct HWND__;

// Receiver of progress reports. Callers get it by reference and never own it; the wizard's
// implementation (GuiFeedback) shows everything on the progress page.
class Feedback {
public:
    // Parsing of one index.
    virtual void begin_parse() = 0;
    virtual void end_parse() = 0;
    // Position and total in bytes of the index stream; total 0 reports nothing.
    virtual void parse_progress(uint32_t position, uint32_t total) = 0;
    virtual void set_index_name(const std::string &name) = 0;
    // A message box "Warning" with OK only.
    virtual void show_warning(const std::string &text) = 0;
    // Shows the collected parse errors in one message box.
    virtual void report_parse_errors() = 0;
    // Collects one parse error charged to the line number of the index being parsed.
    virtual void add_parse_error(int line, const std::string &message) = 0;
    // True when at least one parse error was collected since begin_parse.
    virtual bool parse_failed() = 0;

    // Downloads.
    virtual void set_quiet_fetch(bool quiet) = 0;
    // expected_length below 1: unknown. Sizes and counts are 64-bit: archives of 2 GiB and more
    // must show their progress too.
    virtual void begin_fetch(const std::string &url, int64_t expected_length) = 0;
    virtual void set_expected_length(int64_t length) = 0;
    virtual void set_overall_total(int64_t total) = 0;
    // Bytes of the current download so far; updates are throttled to one per 200 ms.
    virtual void report_fetched_bytes(int64_t bytes) = 0;
    virtual void refresh_disk_bar() = 0;
    virtual void add_overall_done(int64_t bytes) = 0;
    // A download target that cannot be written: shows the fatal message and ends the process.
    [[noreturn]] virtual void fatal_open_for_writing(const std::string &name, const std::string &reason) = 0;

    // Checksum checks of archives ("SHA512" or "MD5").
    virtual void begin_hash_check(const std::string &algorithm, const std::string &file_name) = 0;
    virtual void report_hash_progress(int64_t done, int64_t total) = 0;

    // A new stage line by string id; clears the other lines and the package bar.
    virtual void set_stage(unsigned string_id) = 0;
    virtual void report_measure_progress(int done, int total) = 0;

    // The window that owns message boxes raised on behalf of this feedback (may be null).
    virtual HWND__ *parent_window() = 0;

protected:
    // Not deleted through this interface.
    ~Feedback() = default;
};

// The lines and bars of the progress page, as the workers set them. Bars are given as done of
// total and shown in percent (a total of 0 shows 0). Texts are UTF-8. The calls may come from a
// worker thread: the implementation only sends messages to the page's controls.
class ProgressDisplay {
public:
    virtual void set_stage_text(const std::string &text) = 0;
    virtual void set_stage_text_id(unsigned string_id) = 0;
    virtual void set_subject_text(const std::string &text) = 0;
    virtual void set_detail_text(const std::string &text) = 0;
    virtual void set_detail_text_id(unsigned string_id) = 0;
    virtual void set_bar_label_id(unsigned string_id) = 0;
    virtual void set_package_bar(int64_t done, int64_t total) = 0;
    // Also puts the percentage into the sheet's title.
    virtual void set_total_bar(int64_t done, int64_t total) = 0;
    virtual void set_disk_bar(int64_t done, int64_t total) = 0;

protected:
    ~ProgressDisplay() = default;
};

// The progress page's display once the wizard registered it; before that (and in programs
// without the wizard, such as tests) a display that shows nothing. Never null.
ProgressDisplay &progress_display();
// Registers the display that progress_display() returns; null restores the silent one.
void set_progress_display(ProgressDisplay *display);
