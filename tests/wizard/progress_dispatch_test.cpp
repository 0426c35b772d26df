// The progress page's dispatch in a sheet of real pages: each task starts its worker, each
// result selects the page or the next task the wizard needs, failed index loads go back to the
// page that can fix them, and an unattended network run runs out of retries.
#include "wizard/progress_page.h"

#include "core/exception.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/prop_sheet.h"
#include "wizard/worker.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pages push here from the window thread and workers from their own threads. The order still
// holds, because a worker pushes before it returns the message that moves the wizard on.
std::vector<std::string> trace;
// The result the next index_worker run reports. A page sets it before it leaves for the progress
// page, since the worker reads it on another thread later.
int index_result = 0;

// Whether the total and disk bars (and their labels) show while the worker runs.
std::string bars_shown() {
    HWND page = progress_page.handle();
    std::string shown;
    // One digit per control in this order, so "1111" means both bars and both labels show.
    // IsWindowVisible also looks at the parents, so a "1" needs the progress page itself to be on
    // screen.
    for (int id : {IDC_INS_IPROGRESS, IDC_INS_DISKFULL, IDC_INS_BL_TOTAL, IDC_INS_BL_DISK})
        shown += IsWindowVisible(GetDlgItem(page, id)) ? "1" : "0";
    return shown;
}

// A page that records its activations and lets the test decide what happens next.
class RecordingPage : public PropertyPage {
public:
    // Keeps the pointer, not a copy, so the name must outlive the page; the tests pass string
    // literals.
    RecordingPage(int dialog, const char *name) : name_(name) { create(dialog); }
    std::function<void(RecordingPage &)> on_activate;
    std::function<int(RecordingPage &)> on_unattended;
    int activations = 0;

    // Counts before it calls on_activate, so a callback sees activations == 1 on the first visit.
    // The log line is what a parent test counts in the log of its child process.
    void page_activated() override {
        ++activations;
        trace.push_back(name_);
        Log(LOG_SUMMARY) << "page " << name_ << " activated" << endLog;
        if (on_activate)
            on_activate(*this);
    }
    int unattended_step() override { return on_unattended ? on_unattended(*this) : PAGE_STAY; }

    // Sends the wizard to the progress page with a task, as a page's Next does.
    void leave_for_progress(ProgressMessage task) {
        // The task is set before the page change is requested, so it is in place when the progress
        // page becomes active. The change is posted, not sent, so page_activated returns before
        // the sheet switches pages.
        progress_page.set_next_task(task);
        PostMessageW(GetParent(handle()), PSM_SETCURSELID, 0, IDD_INSTATUS);
    }
    void cancel() {
        // Mode 2 makes the Cancel confirmation answer itself; without it the run would stop at a
        // message box. The mode outlives the sheet, so the test sets it back afterwards.
        unattended_mode = 2;
        PostMessageW(GetDlgItem(GetParent(handle()), IDCANCEL), BM_CLICK, 0, 0);
    }

private:
    const char *name_;
};

// Test workers: each records its name and answers at once.
UINT index_worker(WorkerRecord &, LPARAM &result) {
    // The bars are sampled on the worker thread, while the progress page is up for this task.
    trace.push_back("ini bars " + bars_shown());
    result = index_result;
    return IndexLoaded;
}
UINT download_worker(WorkerRecord &, LPARAM &result) {
    trace.push_back("download bars " + bars_shown());
    result = 215;
    return DownloadFinished;
}
UINT install_worker(WorkerRecord &, LPARAM &) {
    trace.push_back("install");
    return InstallFinished;
}
UINT postinstall_worker(WorkerRecord &, LPARAM &result) {
    trace.push_back("postinstall");
    result = IDD_CHOOSE;
    return PostInstallFinished;
}

// The records sit at namespace scope because the worker threads get a reference to them and must
// not outlive them.
WorkerRecord index_record = {"ini", index_worker};
WorkerRecord download_record = {"download", download_worker};
WorkerRecord install_record = {"install", install_worker};
WorkerRecord postinstall_record = {"postinstall", postinstall_worker};

void start_index(HINSTANCE i, HWND w) {
    start_worker_thread(index_record, i, w);
}
void start_download(HINSTANCE i, HWND w) {
    start_worker_thread(download_record, i, w);
}
void start_install(HINSTANCE i, HWND w) {
    start_worker_thread(install_record, i, w);
}
void start_postinstall(HINSTANCE i, HWND w) {
    start_worker_thread(postinstall_record, i, w);
}

// Sets up what the sheet needs before a page is created: the module handle, the progress bar
// window class and the test workers. RunDependencyCheck gets no worker here, and
// DISABLED_TaskWithoutWorker depends on that.
void prepare_gui() {
    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    set_worker_start(RunIndexLoad, start_index);
    set_worker_start(RunDownload, start_download);
    set_worker_start(RunInstall, start_install);
    set_worker_start(RunPostInstall, start_postinstall);
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs this program again with one disabled test and the given variables; its exit code.
DWORD run_child(const wchar_t *test, const std::wstring &log, const wchar_t *source) {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    // The child inherits these variables, as CreateProcessW is given no environment of its own.
    // They are cleared at the end so that a later child does not pick up old values.
    SetEnvironmentVariableW(L"KVX_DISPATCH_LOG", log.c_str());
    SetEnvironmentVariableW(L"KVX_DISPATCH_SOURCE", source);
    std::wstring command =
        L"\"" + std::wstring(own) + L"\" --gtest_filter=" + test + L" --gtest_also_run_disabled_tests";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    // 0xFFFF stays as the result if the child could not be started, which keeps that case apart
    // from the exit code 1 the tests expect.
    DWORD code = 0xFFFF;
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        // A child that hangs, for instance on a message box nobody answers, is ended after two
        // minutes so that it cannot block the test run.
        if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 0xFFFE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    SetEnvironmentVariableW(L"KVX_DISPATCH_LOG", nullptr);
    SetEnvironmentVariableW(L"KVX_DISPATCH_SOURCE", nullptr);
    return code;
}

} // namespace

TEST(ProgressDispatch, ResultsLeadToTheNextPageOrTask) {
    prepare_gui();
    trace.clear();
    unattended_mode = 0;
    install_source = IDC_SOURCE_NETINST;
    index_result = 0;

    RecordingPage site(IDD_SITE, "site"), chooser(IDD_CHOOSE, "chooser"), source(IDD_SOURCE, "source");
    // The first load reports 0 and the wizard returns here. On the second visit the result becomes
    // 1, so the next load leads on to the chooser.
    site.on_activate = [](RecordingPage &page) {
        if (page.activations == 2)
            index_result = 1;
        // Runs on both visits; index_result has to be settled before this line.
        page.leave_for_progress(RunIndexLoad);
    };
    chooser.on_activate = [](RecordingPage &page) {
        // The first visit starts one more load, this time a failing one from a local directory.
        // The second visit comes after the post-install worker named IDD_CHOOSE as its result, and
        // ends the wizard.
        if (page.activations == 1) {
            // A local-directory install whose index fails goes back to the source page.
            install_source = IDC_SOURCE_LOCALDIR;
            index_result = 0;
            page.leave_for_progress(RunIndexLoad);
        } else {
            page.cancel();
        }
    };
    // The download is followed by the install and post-install workers without a page in between,
    // so this is the last task a page asks for.
    source.on_activate = [](RecordingPage &page) { page.leave_for_progress(RunDownload); };

    PropSheet sheet;
    sheet.append_page(&site);
    sheet.append_page(&chooser);
    sheet.append_page(&source);
    progress_page.create();
    sheet.append_page(&progress_page);
    // Blocks until the chooser's cancel closes the sheet. The pages are locals declared before the
    // sheet, so they are still alive when it is destroyed.
    ASSERT_TRUE(sheet.run());
    // Both are globals this test changed, and later tests in the same process would see them.
    unattended_mode = 0;
    install_source = IDC_SOURCE_NETINST;

    // Index loading hides the total and disk bars; a download shows them again.
    const std::vector<std::string> expected = {"site",    "ini bars 0000", "site",   "ini bars 0000",
                                               "chooser", "ini bars 0000", "source", "download bars 1111",
                                               "install", "postinstall",   "chooser"};
    EXPECT_EQ(trace, expected);
}

// Children of the test below: an unattended run whose index loads always fail.
TEST(ProgressDispatch, DISABLED_UnattendedIndexFailures) {
    wchar_t log[MAX_PATH], source[16];
    // Without the parent's variables the test stops here instead of opening a wizard.
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_DISPATCH_LOG", log, MAX_PATH), 0u);
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_DISPATCH_SOURCE", source, 16), 0u);
    global_log().add_target(LOG_DETAIL, wide_to_codepage(log, CP_UTF8), false);
    prepare_gui();
    unattended_mode = 1;
    // The variable holds the number of the install source: the parent passes 501 for the network
    // and 502 for a local directory.
    install_source = _wtoi(source);
    index_result = 0;
    RecordingPage site(IDD_SITE, "site");
    // Each failed network load brings the wizard back to this page, so the callback queues the
    // load again and jumps to the progress page. That loop is what uses up the retries.
    site.on_unattended = [](RecordingPage &) {
        progress_page.set_next_task(RunIndexLoad);
        return IDD_INSTATUS;
    };
    PropSheet sheet;
    sheet.append_page(&site);
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run();
    // Reached only if the sheet returns. The program is expected to end inside sheet.run().
    FAIL() << "the run did not end";
}

// Runs the test above in a child process, because the behaviour under test ends the whole program.
// A failed gtest run usually exits with 1 as well, so the log lines are what show that the run
// ended for the right reason.
TEST(ProgressDispatch, UnattendedIndexFailuresEndTheRun) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring log =
        std::wstring(temp) + L"kvx-dispatch-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    const wchar_t *child = L"ProgressDispatch.DISABLED_UnattendedIndexFailures";

    // From the network: the site page four more times, then the end on the fifth failure.
    DeleteFileW(log.c_str());
    EXPECT_EQ(run_child(child, log, L"501"), 1u);
    std::string text = kvx_test::read_file_text(log);
    // The first visit plus four retries make five activations; the fifth failure finds no retry
    // left.
    EXPECT_EQ(count_of(text, "page site activated"), 5);
    EXPECT_EQ(count_of(text, "download/verify error in unattended_mode: out of retries"), 1);
    EXPECT_NE(text.find("note: Installation incomplete."), std::string::npos);
    EXPECT_NE(text.find("Ending korvex install"), std::string::npos);

    // From a local directory: the end at once.
    DeleteFileW(log.c_str());
    EXPECT_EQ(run_child(child, log, L"502"), 1u);
    text = kvx_test::read_file_text(log);
    // One activation means the failure was not retried.
    EXPECT_EQ(count_of(text, "page site activated"), 1);
    EXPECT_NE(text.find("can't install from bad local package dir"), std::string::npos);
    EXPECT_NE(text.find("note: Installation incomplete."), std::string::npos);
    DeleteFileW(log.c_str());
}

TEST(ProgressDispatch, TaskWithoutItsWorkerEndsTheRun) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring log =
        std::wstring(temp) + L"kvx-dispatch-gap-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    // The child does not read the source value; "501" only fills the parameter.
    EXPECT_EQ(run_child(L"ProgressDispatch.DISABLED_TaskWithoutWorker", log, L"501"), 1u);
    std::string text = kvx_test::read_file_text(log);
    EXPECT_NE(
        text.find(
            "error: the \"prereq_check\" worker (RunDependencyCheck) is not part of this build; ending"),
        std::string::npos);
    DeleteFileW(log.c_str());
}

TEST(ProgressDispatch, DISABLED_TaskWithoutWorker) {
    wchar_t log[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_DISPATCH_LOG", log, MAX_PATH), 0u);
    global_log().add_target(LOG_DETAIL, wide_to_codepage(log, CP_UTF8), false);
    prepare_gui();
    unattended_mode = 0;
    // The progress page is the sheet's only page, so it comes up first and dispatches this task at
    // once. The run should end there, as no worker is registered for it.
    progress_page.set_next_task(RunDependencyCheck);
    PropSheet sheet;
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run();
    FAIL() << "the run did not end";
}

namespace {

// Throws in one of two ways, picked by the variable: "v" throws a standard exception by value, and
// anything else, including an unset variable, throws a pointer to an Exception.
UINT throwing_worker(WorkerRecord &, LPARAM &) {
    wchar_t kind[16] = L"";
    GetEnvironmentVariableW(L"KVX_DISPATCH_SOURCE", kind, 16);
    if (kind[0] == L'v')
        throw std::logic_error("thrown by value");
    throw new Exception(TOSTRING_LOCATION, "archive is corrupt", APPERR_CORRUPT_PACKAGE);
}

WorkerRecord throwing_record = {"install", throwing_worker};

void start_throwing(HINSTANCE i, HWND w) {
    start_worker_thread(throwing_record, i, w);
}

} // namespace

// Child of the test below: the install worker throws.
TEST(ProgressDispatch, DISABLED_WorkerThrows) {
    wchar_t log[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_DISPATCH_LOG", log, MAX_PATH), 0u);
    global_log().add_target(LOG_DETAIL, wide_to_codepage(log, CP_UTF8), false);
    prepare_gui();
    unattended_mode = 1; // the fatal box answers by itself
    // Has to come after prepare_gui, which registers the normal install worker for the same task.
    set_worker_start(RunInstall, start_throwing);
    progress_page.set_next_task(RunInstall);
    PropSheet sheet;
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run();
    FAIL() << "the run did not end";
}

TEST(ProgressDispatch, ExceptionInAWorkerIsFatalAndNamesTheThread) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring log =
        std::wstring(temp) + L"kvx-dispatch-throw-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    struct Case {
        const wchar_t *kind;
        const char *expected;
    };
    const Case cases[] = {
        {L"p", "Fatal Error: Uncaught Exception\nThread: install\nType: 9Exception\nMessage: archive is "
               "corrupt\nAppErrNo: 1"},
        {L"v",
         "Fatal Error: Uncaught Exception\nThread: install\nType: St11logic_error\nMessage: thrown by value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        DeleteFileW(log.c_str());
        EXPECT_EQ(run_child(L"ProgressDispatch.DISABLED_WorkerThrows", log, c.kind), 1u);
        std::string text = kvx_test::read_file_text(log);
        // Drops the carriage return of each line end, so "a\r\nb" becomes "a\nb" and the
        // multi-line expected texts can match.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.erase(at, 1);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    DeleteFileW(log.c_str());
}
