// The process-wide progress display: the registered one, or one that shows nothing.
#include "core/feedback.h"

#include <atomic>

namespace {

// Keeps the one process-wide pointer to the registered display and falls back to an object that
// ignores each call, so callers need no null check.
class SilentDisplay : public ProgressDisplay {
public:
    void set_stage_text(const std::string &) override {}
    void set_stage_text_id(unsigned) override {}
    void set_subject_text(const std::string &) override {}
    void set_detail_text(const std::string &) override {}
    void set_detail_text_id(unsigned) override {}
    void set_bar_label_id(unsigned) override {}
    void set_package_bar(int64_t, int64_t) override {}
    void set_total_bar(int64_t, int64_t) override {}
    void set_disk_bar(int64_t, int64_t) override {}
};

SilentDisplay silent_display;
// Atomic because workers may fetch the display on one thread while another registers it.
std::atomic<ProgressDisplay *> current_display{nullptr};

} // namespace

ProgressDisplay &progress_display() {
    ProgressDisplay *d = current_display.load();
    return d ? *d : silent_display;
}

// Takes no ownership: the display must stay alive while registered and while a caller still holds
// the reference.
void set_progress_display(ProgressDisplay *display) {
    current_display.store(display);
}
