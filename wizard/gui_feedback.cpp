// Progress feedback on the progress page.
#include "wizard/gui_feedback.h"

#include "core/mount.h"
#include "core/msgbox.h"
#include "core/strings.h"
#include "core/text.h"
#include "install/disk_usage.h"
#include "resource.h"
#include "wizard/progress_page.h"

#include <cstdio>

namespace {

// Time of the last download progress shown, shared by every download (one reports at a time).
unsigned last_fetch_update = 0;
unsigned (*tick_source)() = nullptr;

// The count is unsigned and wraps, so callers must compare times by subtraction, which stays right
// across the wrap, and not with < or >.
unsigned now_ticks() {
    return tick_source ? tick_source() : unsigned(GetTickCount());
}

ProgressDisplay &page() {
    return progress_display();
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format. Results longer than 255 characters are cut by vsnprintf.
std::string format(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

HWND progress_window() {
    return progress_page.handle();
}

} // namespace

void set_feedback_tick_source(unsigned (*ticks)()) {
    tick_source = ticks;
    // A time from the old source means nothing on the new one and could hold back the first
    // reports.
    last_fetch_update = 0;
}

GuiFeedback::GuiFeedback(HWND owner) : owner_(owner) {}
GuiFeedback::~GuiFeedback() = default;

// Drops the errors collected so far, so they must be reported before the next parse begins.
void GuiFeedback::begin_parse() {
    page().set_stage_text_id(IDS_PROGRESS_PARSING);
    page().set_subject_text(std::string());
    page().set_detail_text(std::string());
    page().set_bar_label_id(IDS_PROGRESS_PROGRESS);
    last_percent_ = 0;
    error_count_ = 0;
    error_text_.clear();
}

void GuiFeedback::end_parse() {
    page().set_subject_text(std::string());
    page().set_detail_text(std::string());
    page().set_bar_label_id(IDS_PROGRESS_PACKAGE);
    page().set_package_bar(0, 1);
}

void GuiFeedback::parse_progress(uint32_t position, uint32_t total) {
    if (total == 0)
        return;
    // Widened before multiplying: at position 50,000,000 the product is 5,000,000,000, which does
    // not fit 32 bits.
    int percent = int(uint64_t(position) * 100 / total);
    // The shown percentage only rises until it reaches 100; the next report then starts again from
    // 0, as for another index. The bar itself follows the raw position.
    if (last_percent_ == 100)
        last_percent_ = 0;
    if (percent > last_percent_)
        last_percent_ = percent;
    page().set_package_bar(position, total);
    page().set_detail_text(
        format("%d %%  (%ldk/%ldk)", last_percent_, long(position / 1000), long(total / 1000)));
}

void GuiFeedback::set_index_name(const std::string &name) {
    page().set_subject_text(name);
    page().set_detail_text(std::string());
    // Kept as the prefix of later parse errors, so the name must be set before the index's errors
    // are added.
    index_name_ = name;
}

void GuiFeedback::show_warning(const std::string &text) {
    mbox(progress_window(), text.c_str(), "Warning", MB_OK);
}

// Shows the box even when nothing was collected; parse_failed tells whether there is something to
// show.
void GuiFeedback::report_parse_errors() {
    mbox(progress_window(), error_text_.c_str(), "Parse Errors", MB_OK);
}

void GuiFeedback::add_parse_error(int line, const std::string &message) {
    if (!error_text_.empty())
        error_text_ += '\n';
    error_text_ += index_name_ + " line " + std::to_string(line) + ": " + message;
    ++error_count_;
}

bool GuiFeedback::parse_failed() {
    return error_count_ > 0;
}

// Silences begin_fetch and report_fetched_bytes only; checksum, stage and parse displays still
// appear.
void GuiFeedback::set_quiet_fetch(bool quiet) {
    quiet_ = quiet;
}

void GuiFeedback::begin_fetch(const std::string &url, int64_t expected_length) {
    if (quiet_)
        return;
    // Split at the last slash: "x/y/a.xz" gives the directory "x/y" and the file "a.xz". Without a
    // slash the whole text stands for both.
    size_t slash = url.rfind('/');
    std::string directory = slash == std::string::npos ? url : url.substr(0, slash);
    std::string file = slash == std::string::npos ? url : url.substr(slash + 1);
    expected_length_ = expected_length;
    page().set_stage_text_id(IDS_PROGRESS_DOWNLOADING);
    std::wstring from = load_wstring(IDS_PROGRESS_FETCH_FROM);
    page().set_subject_text(
        wide_to_codepage(wide_format(from.c_str(), file.c_str(), directory.c_str()), CP_UTF8));
    page().set_detail_text_id(IDS_PROGRESS_CONNECTING);
    page().set_package_bar(0, 1);
    // The speed is averaged from this moment on, so time spent connecting counts too.
    fetch_start_ = now_ticks();
}

void GuiFeedback::set_expected_length(int64_t length) {
    expected_length_ = length;
}

// Starts the overall count again. With a total of 0 the total and disk bars are left alone.
void GuiFeedback::set_overall_total(int64_t total) {
    overall_total_ = total;
    overall_done_ = 0;
}

void GuiFeedback::report_fetched_bytes(int64_t bytes) {
    if (quiet_)
        return;
    unsigned now = now_ticks();
    // An equal tick would make the speed divide by zero. Otherwise at most one update per 200 ms
    // is shown, even across files, so a file's last report may be dropped.
    if (now == fetch_start_ || now - last_fetch_update < 200)
        return;
    last_fetch_update = now;
    // Bytes per millisecond equal kB/s: 500,000 bytes after 250 ms give 2000 kB/s.
    double speed = double(bytes) / double(now - fetch_start_);
    // With no known length there is no percentage to work out, so only the text changes and both
    // bars stay as they are.
    if (expected_length_ < 1) {
        page().set_detail_text(format("%lld  %2.1f kB/s", (long long)bytes, speed));
        return;
    }
    page().set_package_bar(bytes, expected_length_);
    int percent = int(double(bytes) * 100.0 / double(expected_length_));
    page().set_detail_text(format("%d %%  (%lldk/%lldk)  %03.1f kB/s", percent, (long long)(bytes / 1000),
                                  (long long)(expected_length_ / 1000), speed));
    // `bytes` counts the current file alone, so its size may join overall_done_ only once it is
    // finished, or it would count twice.
    if (overall_total_ > 0)
        page().set_total_bar(overall_done_ + bytes, overall_total_);
}

void GuiFeedback::refresh_disk_bar() {
    if (overall_total_ > 0)
        page().set_disk_bar(disk_usage_percent(root_native_path()), 100);
}

void GuiFeedback::add_overall_done(int64_t bytes) {
    overall_done_ += bytes;
    page().set_detail_text(std::string());
}

void GuiFeedback::fatal_open_for_writing(const std::string &name, const std::string &reason) {
    fatal(owner_, IDS_CANT_WRITE, name.c_str(), reason.c_str());
}

// The text goes into the stage line, unlike begin_fetch, which fills the subject line; the file
// name shown there stays.
void GuiFeedback::begin_hash_check(const std::string &algorithm, const std::string &file_name) {
    std::wstring text = load_wstring(IDS_PROGRESS_HASH);
    page().set_stage_text(
        wide_to_codepage(wide_format(text.c_str(), algorithm.c_str(), file_name.c_str()), CP_UTF8));
    page().set_bar_label_id(IDS_PROGRESS_PROGRESS);
    page().set_package_bar(0, 1);
}

void GuiFeedback::report_hash_progress(int64_t done, int64_t total) {
    page().set_package_bar(done, total);
}

// Clears what the previous stage left in the texts and the bar, so old figures do not stand under
// the new title.
void GuiFeedback::set_stage(unsigned string_id) {
    page().set_stage_text_id(string_id);
    page().set_subject_text(std::string());
    page().set_detail_text(std::string());
    page().set_package_bar(0, 1);
    page().set_bar_label_id(IDS_PROGRESS_PROGRESS);
}

void GuiFeedback::report_measure_progress(int done, int total) {
    page().set_package_bar(done, total);
}
