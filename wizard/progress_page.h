// The progress page: three text lines and three bars that every lengthy step passes through,
// and the dispatcher that starts one worker thread per task and turns its result into the next
// page or the next task.
#pragma once

#include "core/feedback.h"
#include "wizard/property_page.h"

#include <string>

// Window messages sent to the progress page; a result travels in lparam, wparam is 0.
enum ProgressMessage : UINT {
    RunDownload = 0x8000,
    DownloadFinished = 0x8001, // lparam: 215 install next; 0 nothing (unexpected); else a page id
    RunInstall = 0x8002,
    InstallFinished = 0x8003,
    RunMirrorListFetch = 0x8004,
    MirrorListFetched = 0x8005, // lparam: the next page
    RunIndexLoad = 0x8006,
    IndexLoaded = 0x8007, // lparam: 1 success, 0 failure
    AutoFinish = 0x8008,  // the finish page's own
    RunPostInstall = 0x8009,
    PostInstallFinished = 0x800A, // lparam: the next page
    RunDependencyCheck = 0x800B,
    DependencyCheckFinished = 0x800C, // lparam: the next page
};

// The name of a ProgressMessage ("RunDownload", ...), or "" outside the range.
const char *progress_message_name(UINT message);

// Starts a worker over the progress page's window. Each worker keeps its own start record.
using WorkerStart = void (*)(HINSTANCE instance, HWND progress_window);
// Names the start function of the worker for a Run... task (replacing an earlier one). A task
// whose worker is not part of the program ends the run with an error when it comes up.
void set_worker_start(ProgressMessage task, WorkerStart start);

class ThreeBarProgressPage : public PropertyPage, public ProgressDisplay {
public:
    ThreeBarProgressPage();
    ~ThreeBarProgressPage() override;

    // The page record from dialog 216; registers the page as the progress display.
    bool create();

    // The task posted to the page when it is activated.
    void set_next_task(ProgressMessage task) { next_task_ = task; }
    ProgressMessage next_task() const { return next_task_; }

    // ProgressDisplay: callable from worker threads.
    void set_stage_text(const std::string &text) override;
    void set_stage_text_id(unsigned string_id) override;
    void set_subject_text(const std::string &text) override;
    void set_detail_text(const std::string &text) override;
    void set_detail_text_id(unsigned string_id) override;
    void set_bar_label_id(unsigned string_id) override;
    void set_package_bar(int64_t done, int64_t total) override;
    void set_total_bar(int64_t done, int64_t total) override;
    void set_disk_bar(int64_t done, int64_t total) override;
    void set_stage_text(const std::wstring &text);
    void set_subject_text(const std::wstring &text);

    void init_dialog() override;
    void page_activated() override;
    bool handle_app_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // -1: the page stays until a worker moves the wizard on.
    int unattended_step() override;

private:
    void start_worker(ProgressMessage task);
    void select_page(int dialog_id);
    [[noreturn]] void end_unattended(const char *reason);

    ProgressMessage next_task_ = RunIndexLoad;
    HWND stage_ = nullptr;
    HWND subject_ = nullptr;
    HWND detail_ = nullptr;
    HWND package_bar_ = nullptr;
    HWND total_bar_ = nullptr;
    HWND disk_bar_ = nullptr;
};

// The one progress page, reachable by workers and other pages.
extern ThreeBarProgressPage progress_page;

// Retry budget of failed index loads in an unattended network run; starts at 4, never reset.
extern int index_retries_left;

// Bar position in percent: done * 100.0 / total, truncated; 0 for a total of 0 or less.
int bar_percent(int64_t done, int64_t total);
