// The progress page: its lines and bars, and the dispatch of the worker threads.
#include "wizard/progress_page.h"

#include "core/exit.h"
#include "core/log.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/worker.h"

#include <commctrl.h>

#include <map>
#include <mutex>

// Carries the wizard through its lengthy steps on one reusable page. Activation posts the chosen
// task to the page, the message handler starts the worker registered for that task, and the
// worker's finishing message returns to the same handler, which posts a follow-up task or selects
// another page. Meanwhile progress arrives through the display setters, which write to controls
// looked up when the dialog is initialised. A worker's start function has to be registered before
// its task comes up, otherwise the run ends.
ThreeBarProgressPage progress_page;
int index_retries_left = 4;

namespace {

// Page ids the results of the workers name.
constexpr int IDD_INSTALL_NEXT = 215; // DownloadFinished: go on with the install task

// Indexed by message minus RunDownload, so the order must follow ProgressMessage without gaps:
// RunIndexLoad is 0x8006, which gives index 6. A message added to the enum needs its name at the
// same position here.
const char *const message_names[] = {
    "RunDownload",
    "DownloadFinished",
    "RunInstall",
    "InstallFinished",
    "RunMirrorListFetch",
    "MirrorListFetched",
    "RunIndexLoad",
    "IndexLoaded",
    "AutoFinish",
    "RunPostInstall",
    "PostInstallFinished",
    "RunDependencyCheck",
    "DependencyCheckFinished",
};

// The worker of each Run... task and its thread name.
struct WorkerSlot {
    const char *thread_name;
    WorkerStart start;
};

// Held by set_worker_start and start_worker while they touch the slot table.
std::mutex worker_lock;
std::map<UINT, WorkerSlot> &worker_slots() {
    // Built on the first call, so a worker can be registered even during static initialisation of
    // another source file. The start pointers are null until then.
    static std::map<UINT, WorkerSlot> slots = {
        {RunDownload, {"download", nullptr}},       {RunInstall, {"install", nullptr}},
        {RunMirrorListFetch, {"site", nullptr}},    {RunIndexLoad, {"ini", nullptr}},
        {RunPostInstall, {"postinstall", nullptr}}, {RunDependencyCheck, {"prereq_check", nullptr}},
    };
    return slots;
}

// The control handles stay null until init_dialog has run; text set before that is dropped.
void set_window_text(HWND window, const std::wstring &text) {
    if (window)
        SetWindowTextW(window, text.c_str());
}

void set_bar(HWND bar, int percent) {
    if (bar)
        SendMessageW(bar, PBM_SETPOS, WPARAM(percent), 0);
}

} // namespace

const char *progress_message_name(UINT message) {
    if (message < RunDownload || message > DependencyCheckFinished)
        return "";
    return message_names[message - RunDownload];
}

void set_worker_start(ProgressMessage task, WorkerStart start) {
    std::lock_guard<std::mutex> guard(worker_lock);
    // A task without a slot, such as DownloadFinished, is ignored and adds no entry.
    auto it = worker_slots().find(task);
    if (it != worker_slots().end())
        it->second.start = start;
}

int bar_percent(int64_t done, int64_t total) {
    if (total <= 0)
        return 0;
    // Working in double keeps done * 100 from overflowing int64_t for large byte counts. The cast
    // cuts off the fraction: 2 of 3 is 66.67 and becomes 66.
    return int(double(done) * 100.0 / double(total));
}

ThreeBarProgressPage::ThreeBarProgressPage() {
    size_tracker().add_table(progress_page_anchors);
}

ThreeBarProgressPage::~ThreeBarProgressPage() {
    // Unregisters only while this page is still the current display, so one registered later stays
    // in place.
    if (&progress_display() == this)
        set_progress_display(nullptr);
}

bool ThreeBarProgressPage::create() {
    set_progress_display(this);
    return PropertyPage::create(IDD_INSTATUS);
}

void ThreeBarProgressPage::set_stage_text(const std::wstring &text) {
    set_window_text(stage_, text);
}
void ThreeBarProgressPage::set_stage_text(const std::string &text) {
    set_window_text(stage_, utf8_to_wide(text));
}
void ThreeBarProgressPage::set_stage_text_id(unsigned id) {
    set_window_text(stage_, load_wstring(id));
}
void ThreeBarProgressPage::set_subject_text(const std::wstring &text) {
    set_window_text(subject_, text);
}
void ThreeBarProgressPage::set_subject_text(const std::string &text) {
    set_window_text(subject_, utf8_to_wide(text));
}
void ThreeBarProgressPage::set_detail_text(const std::string &text) {
    set_window_text(detail_, utf8_to_wide(text));
}
void ThreeBarProgressPage::set_detail_text_id(unsigned id) {
    set_window_text(detail_, load_wstring(id));
}

void ThreeBarProgressPage::set_bar_label_id(unsigned id) {
    if (handle())
        set_window_text(item(IDC_INS_BL_PACKAGE), load_wstring(id));
}

void ThreeBarProgressPage::set_package_bar(int64_t done, int64_t total) {
    set_bar(package_bar_, bar_percent(done, total));
}
void ThreeBarProgressPage::set_disk_bar(int64_t done, int64_t total) {
    set_bar(disk_bar_, bar_percent(done, total));
}

void ThreeBarProgressPage::set_total_bar(int64_t done, int64_t total) {
    int percent = bar_percent(done, total);
    set_bar(total_bar_, percent);
    // The sheet's title repeats the overall percentage: 1 of 4 gives "25% - " followed by the
    // title string.
    HWND sheet = handle() ? GetParent(handle()) : nullptr;
    if (sheet)
        SetWindowTextW(sheet,
                       wide_format(L"%d%% - %ls", percent, load_wstring(IDS_PROGRESS_TITLE).c_str()).c_str());
}

void ThreeBarProgressPage::init_dialog() {
    stage_ = item(IDC_INS_ACTION);
    subject_ = item(IDC_INS_PKG);
    detail_ = item(IDC_INS_FILE);
    package_bar_ = item(IDC_INS_PPROGRESS);
    total_bar_ = item(IDC_INS_IPROGRESS);
    disk_bar_ = item(IDC_INS_DISKFULL);
    for (HWND bar : {package_bar_, total_bar_, disk_bar_})
        if (bar)
            SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    set_progress_display(this);
}

// The button message has to be posted, not sent. on_set_active has already posted the usual button
// flags to the same sheet window, and posted messages arrive in order, so this 0 comes last and
// leaves Back and Next disabled while the worker runs.
void ThreeBarProgressPage::page_activated() {
    // The page's parent is the sheet it is shown in.
    if (HWND sheet = GetParent(handle()))
        PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, 0);
    // The page is reused between tasks, so the positions left by the previous one are cleared; the
    // total bar also returns the sheet's title to 0%.
    set_package_bar(0, 1);
    set_total_bar(0, 1);
    set_disk_bar(0, 1);
    bool short_task =
        next_task_ == RunMirrorListFetch || next_task_ == RunIndexLoad || next_task_ == RunDependencyCheck;
    // Showing matters as much as hiding: an index load hides these controls, and a later download
    // on the same page needs them back. The package bar stays visible for every task.
    int show = short_task ? SW_HIDE : SW_SHOW;
    for (int id : {IDC_INS_IPROGRESS, IDC_INS_DISKFULL, IDC_INS_BL_TOTAL, IDC_INS_BL_DISK})
        ShowWindow(item(id), show);
    post_to_self(next_task_);
}

int ThreeBarProgressPage::unattended_step() {
    return PAGE_STAY;
}

void ThreeBarProgressPage::select_page(int dialog_id) {
    if (HWND sheet = GetParent(handle()))
        SendMessageW(sheet, PSM_SETCURSELID, 0, dialog_id);
}

void ThreeBarProgressPage::end_unattended(const char *reason) {
    Log(LOG_SUMMARY) << reason << endLog;
    exit_message_id = 117;
    exit_program(1);
}

void ThreeBarProgressPage::start_worker(ProgressMessage task) {
    WorkerSlot slot;
    {
        // The slot is copied under the lock and started after its release, so a start function may
        // call set_worker_start without deadlock. Indexing with [] would insert an empty slot for
        // an unknown task, but the Run... cases that lead here all have one.
        std::lock_guard<std::mutex> guard(worker_lock);
        slot = worker_slots()[task];
    }
    if (!slot.start) {
        // The worker of this task is not part of this build: going on would report work that
        // was never done.
        Log(LOG_SUMMARY) << "error: the \"" << slot.thread_name << "\" worker ("
                         << progress_message_name(task) << ") is not part of this build; ending" << endLog;
        exit_program(1);
    }
    slot.start(module_instance, handle());
}

bool ThreeBarProgressPage::handle_app_message(UINT message, WPARAM, LPARAM lparam) {
    switch (message) {
    case RunDownload:
    case RunInstall:
    case RunMirrorListFetch:
    case RunIndexLoad:
    case RunPostInstall:
    case RunDependencyCheck:
        start_worker(ProgressMessage(message));
        return true;
    case DownloadFinished:
        if (lparam == IDD_INSTALL_NEXT)
            post_to_self(RunInstall);
        else if (lparam == 0)
            Log(LOG_SUMMARY) << "Unexpected fallthrough from the download thread" << endLog;
        else
            select_page(int(lparam));
        return true;
    // The result value is not looked at: post-install follows whatever lparam holds.
    case InstallFinished:
        post_to_self(RunPostInstall);
        return true;
    case MirrorListFetched:
    case PostInstallFinished:
    case DependencyCheckFinished:
        select_page(int(lparam));
        return true;
    case IndexLoaded:
        if (lparam) {
            select_page(IDD_CHOOSE);
        } else if (install_source == IDC_SOURCE_LOCALDIR) {
            // A failed local directory gets no retry in an unattended run, and the retry counter
            // is left alone.
            if (unattended_mode)
                end_unattended("can't install from bad local package dir");
            select_page(IDD_SOURCE);
        } else if (unattended_mode) {
            // The test uses the value before the decrement. Starting at 4, the first four failures
            // return to the site page and leave 3, 2, 1 and 0; the fifth finds 0 and ends the run.
            if (index_retries_left-- > 0)
                select_page(IDD_SITE);
            else
                end_unattended("download/verify error in unattended_mode: out of retries");
        } else {
            select_page(IDD_SITE);
        }
        return true;
    case HoldForExit:
        park_window_thread();
    default:
        return false;
    }
}
