// The progress page with a worker of the test's own that reports through Feedback: the bars and
// lines it drives, the sheet title, the dispatch of results, a screenshot mid-way; and the
// feedback's texts against a recording display.
#include "wizard/progress_page.h"

#include "core/exit.h"
#include "core/log.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "tests/support/screenshot.h"
#include "wizard/gui_feedback.h"
#include "wizard/prop_sheet.h"
#include "wizard/worker.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every call a Feedback makes on the display, as text.
class RecordingDisplay : public ProgressDisplay {
public:
    // Bars are recorded as whole percentages and string resources as "#" with their number, so the
    // expected lists need no loaded texts.
    std::vector<std::string> calls;
    void set_stage_text(const std::string &t) override { calls.push_back("stage " + t); }
    void set_stage_text_id(unsigned id) override { calls.push_back("stage #" + std::to_string(id)); }
    void set_subject_text(const std::string &t) override { calls.push_back("subject " + t); }
    void set_detail_text(const std::string &t) override { calls.push_back("detail " + t); }
    void set_detail_text_id(unsigned id) override { calls.push_back("detail #" + std::to_string(id)); }
    void set_bar_label_id(unsigned id) override { calls.push_back("label #" + std::to_string(id)); }
    void set_package_bar(int64_t d, int64_t t) override {
        calls.push_back("package " + std::to_string(bar_percent(d, t)));
    }
    void set_total_bar(int64_t d, int64_t t) override {
        calls.push_back("total " + std::to_string(bar_percent(d, t)));
    }
    void set_disk_bar(int64_t d, int64_t t) override {
        calls.push_back("disk " + std::to_string(bar_percent(d, t)));
    }
    // Hands out the calls since the last take and leaves the list empty, so each check sees only
    // what happened after the previous one.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// The time in milliseconds that the feedback sees once fake_ticks is installed. It moves only when
// a test sets it, which makes speeds and throttling exact.
unsigned fake_now = 0;
unsigned fake_ticks() {
    return fake_now;
}

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_instance = GetModuleHandleW(nullptr);
        set_progress_display(&display);
        set_feedback_tick_source(fake_ticks);
    }
    // The display is a member of the fixture, so it has to be unhooked before the fixture is
    // destroyed. The page test further down also relies on feedback reaching the real page again.
    void TearDown() override {
        set_progress_display(nullptr);
        set_feedback_tick_source(nullptr);
    }
    RecordingDisplay display;
};

using Calls = std::vector<std::string>;

// Reading a control of this process sends it a message, so a call from another thread waits until
// the window thread handles it. Texts longer than 511 characters are cut.
std::string text_of(HWND window) {
    wchar_t buffer[512];
    int n = GetWindowTextW(window, buffer, 512);
    return wide_to_codepage(std::wstring(buffer, n > 0 ? n : 0), CP_UTF8);
}

std::string own_directory() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::string path = wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
    // Cuts at the last backslash, so the result has no trailing separator and callers add their
    // own.
    return path.substr(0, path.rfind('\\'));
}

} // namespace

TEST_F(FeedbackTest, ParseProgressNeverGoesBackWithinOneIndex) {
    GuiFeedback feedback(nullptr);
    feedback.begin_parse();
    EXPECT_EQ(display.take(), (Calls{"stage #150", "subject ", "detail ", "label #145"}));
    feedback.parse_progress(0, 0); // an empty index reports nothing
    EXPECT_TRUE(display.take().empty());
    feedback.parse_progress(5000, 20000);
    // A step back within the same index: the bar and the byte count follow it to 20 and 4k, while
    // the percentage in the text stays at the 25 already shown.
    feedback.parse_progress(4000, 20000);
    EXPECT_EQ(display.take(),
              (Calls{"package 25", "detail 25 %  (5k/20k)", "package 20", "detail 25 %  (4k/20k)"}));
    // Positions beyond 2^32 / 100 are computed without overflow.
    feedback.parse_progress(4000000000u, 4000000000u);
    EXPECT_EQ(display.take(), (Calls{"package 100", "detail 100 %  (4000000k/4000000k)"}));
    // The next index starts again from its own percentage.
    feedback.parse_progress(1000, 10000);
    // No begin_parse comes in between, so the feedback has to recognise the new index from the
    // numbers passed to it.
    EXPECT_EQ(display.take(), (Calls{"package 10", "detail 10 %  (1k/10k)"}));
    feedback.end_parse();
    EXPECT_EQ(display.take(), (Calls{"subject ", "detail ", "label #146", "package 0"}));
}

TEST_F(FeedbackTest, ParseErrorsAreCollectedWithTheIndexName) {
    GuiFeedback feedback(nullptr);
    feedback.begin_parse();
    EXPECT_FALSE(feedback.parse_failed());
    // The name is set once and put in front of each error added after it.
    feedback.set_index_name("https://mirror.example/x86_64/setup.zst");
    feedback.add_parse_error(3, "syntax error");
    feedback.add_parse_error(9, "unrecognized line 9 (do you have the latest setup?)");
    EXPECT_TRUE(feedback.parse_failed());
    // Errors are joined by a line break, with none after the last one.
    EXPECT_EQ(feedback.error_text(),
              "https://mirror.example/x86_64/setup.zst line 3: syntax error\n"
              "https://mirror.example/x86_64/setup.zst line 9: unrecognized line 9 (do you have "
              "the latest setup?)");
    // Starting another parse drops the collected errors, so a retry does not report the old ones.
    feedback.begin_parse();
    EXPECT_FALSE(feedback.parse_failed());
    EXPECT_EQ(feedback.error_text(), "");
}

TEST_F(FeedbackTest, DownloadProgressIsThrottledAndShowsSizesAndSpeed) {
    GuiFeedback feedback(nullptr);
    // Set before begin_fetch, because the speed is measured from the time at which the fetch
    // begins.
    fake_now = 10000;
    feedback.begin_fetch("https://mirror.example/x86_64/release/bash/bash-5.2.tar.xz", 400000);
    EXPECT_EQ(display.take(),
              (Calls{"stage #149", "subject bash-5.2.tar.xz from https://mirror.example/x86_64/release/bash",
                     "detail #147", "package 0"}));
    feedback.report_fetched_bytes(1); // no time has passed
    fake_now = 11000;
    feedback.report_fetched_bytes(100000);
    fake_now = 11100; // within 200 ms of the last update
    feedback.report_fetched_bytes(150000);
    // Only the report at 11000 gets through. 100000 of 400000 bytes is 25 %, and 100000 bytes in
    // the 1000 ms since the start is 100.0 kB/s, with a kB of 1000 bytes. The report at 11100
    // comes 100 ms later and is dropped.
    EXPECT_EQ(display.take(), (Calls{"package 25", "detail 25 %  (100k/400k)  100.0 kB/s"}));
    feedback.set_overall_total(1000000);
    feedback.add_overall_done(300000);
    // Throws away whatever setting the totals has drawn, so the next check covers the report
    // alone.
    display.take();
    fake_now = 12000;
    feedback.report_fetched_bytes(200000);
    // The total bar adds the current file to what was done before: 300000 + 200000 of 1000000 is
    // 50 %. The speed is 200000 bytes over 2000 ms.
    EXPECT_EQ(display.take(), (Calls{"package 50", "detail 50 %  (200k/400k)  100.0 kB/s", "total 50"}));

    // Without a known length: only the byte count and the speed.
    feedback.begin_fetch("plainname", 0);
    // The subject is the second call, after the stage. An address without a slash cannot be split,
    // so it stands for both the file and its place.
    EXPECT_EQ(display.take()[1], "subject plainname from plainname");
    fake_now = 14000;
    feedback.report_fetched_bytes(5000);
    // 5000 bytes in the 2000 ms since 12000 give 2.5 kB/s. No bar moves, although an overall total
    // is still set.
    EXPECT_EQ(display.take(), (Calls{"detail 5000  2.5 kB/s"}));

    // Sizes past 2 GiB and 4 GiB: the counts are 64-bit all the way to the display.
    feedback.set_overall_total(10000000000LL);
    feedback.begin_fetch("https://x/big.tar.zst", 6000000000LL);
    display.take();
    fake_now = 16000;
    feedback.report_fetched_bytes(4500000000LL);
    // 4500000000 of 6000000000 is 75 %, and over 2000 ms that is 2250000.0 kB/s. The total bar
    // adds the 300000 bytes from before, which leaves it at 45 % of 10000000000.
    EXPECT_EQ(display.take(), (Calls{"package 75", "detail 75 %  (4500000k/6000000k)  2250000.0 kB/s",
                                     "total 45"}));

    // Quiet fetches show nothing.
    feedback.set_quiet_fetch(true);
    feedback.begin_fetch("https://x/y", 10);
    fake_now = 20000;
    feedback.report_fetched_bytes(5);
    EXPECT_TRUE(display.take().empty());
}

TEST_F(FeedbackTest, StagesAndChecksumChecks) {
    GuiFeedback feedback(nullptr);
    feedback.begin_hash_check("SHA512", "bash-5.2.tar.xz");
    EXPECT_EQ(display.take(),
              (Calls{"stage Checking SHA512 for bash-5.2.tar.xz", "label #145", "package 0"}));
    feedback.report_hash_progress(3, 4);
    feedback.set_stage(IDS_PROGRESS_MIRROR_SPEEDS);
    feedback.report_measure_progress(1, 3);
    // 3 of 4 gives 75. Changing the stage then clears both text lines and the bar before 1 of 3
    // gives 33, so nothing of the checksum step stays on the page.
    EXPECT_EQ(display.take(), (Calls{"package 75", "stage #1215", "subject ", "detail ", "package 0",
                                     "label #145", "package 33"}));
    // No overall total: the disk bar stays.
    feedback.refresh_disk_bar();
    EXPECT_TRUE(display.take().empty());
}

TEST_F(FeedbackTest, WarningsAndParseErrorsAreMessageBoxes) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string path =
        wide_to_codepage(temp, CP_UTF8) + "kvx-feedback-" + std::to_string(GetCurrentProcessId()) + ".log";
    global_log().add_target(LOG_DETAIL, path, false);
    unattended_mode = 1; // boxes answer by themselves and are logged
    GuiFeedback feedback(nullptr);
    feedback.show_warning("a newer setup is available");
    feedback.set_index_name("setup.ini");
    feedback.add_parse_error(2, "syntax error");
    feedback.report_parse_errors();
    // Put back before the checks, because the mode is global and other tests expect boxes to wait
    // for an answer.
    unattended_mode = 0;
    // The log must be written out before the file is read, or the lines just logged could be
    // absent from it.
    global_log().write_all_targets();
    std::string text = kvx_test::read_file_text(path);
    DeleteFileW(utf8_to_wide(path).c_str());
    EXPECT_NE(text.find("mbox Warning: a newer setup is available"), std::string::npos);
    EXPECT_NE(text.find("mbox Parse Errors: setup.ini line 2: syntax error"), std::string::npos);
}

TEST(ProgressMessages, NamesAndBarPercent) {
    EXPECT_STREQ(progress_message_name(0x8000), "RunDownload");
    EXPECT_STREQ(progress_message_name(0x8007), "IndexLoaded");
    EXPECT_STREQ(progress_message_name(0x800C), "DependencyCheckFinished");
    // The number after the last named message gives an empty string, not a null pointer, so
    // callers can print the result as it is.
    EXPECT_STREQ(progress_message_name(0x800D), "");
    // Percentages are cut, not rounded, and a total of 0 gives 0 instead of a division by zero.
    // The last case needs 64-bit values: both numbers lie beyond 32 bits and still give 75.
    EXPECT_EQ(bar_percent(1, 3), 33);
    EXPECT_EQ(bar_percent(5, 0), 0);
    EXPECT_EQ(bar_percent(int64_t(6) << 32, int64_t(8) << 32), 75);
}

namespace {

// What the test worker and the checking thread share.
struct PageRun {
    // The three events put the threads in step: the worker sets midway once the page is filled,
    // the checker sets go_on after reading it, and the worker sets finished before it returns.
    // They are manual-reset and never reset, so they serve a single run per process.
    HANDLE midway = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Counted on the worker thread and read by the test, to show that the task started its worker
    // exactly once.
    std::atomic<int> worker_runs{0};
} page_run;

UINT test_install_worker(WorkerRecord &record, LPARAM &result) {
    ++page_run.worker_runs;
    GuiFeedback feedback(record.window);
    fake_now = 50000;
    // Installed before begin_fetch so that the start time is the fake 50000. The speed is then
    // exactly 240000 bytes over 2000 ms, or 120.0 kB/s.
    set_feedback_tick_source(fake_ticks);
    // begin_fetch replaces this stage text, which is why the checker expects "Downloading...".
    progress_page.set_stage_text_id(IDS_PROGRESS_INSTALL);
    feedback.set_overall_total(1000000);
    feedback.add_overall_done(200000);
    feedback.begin_fetch("https://mirror.example/x86_64/release/bash/bash-5.2.15-3-x86_64.tar.xz", 400000);
    fake_now = 52000;
    // The overall figure comes from 200000 done before plus 240000 now, out of 1000000.
    feedback.report_fetched_bytes(240000); // 60% of this file, 44% of the whole task
    progress_page.set_disk_bar(37, 100);
    SetEvent(page_run.midway);
    // Holds the page in this state while the checker reads it. The limit lets the worker finish
    // even if the checker never answers.
    WaitForSingleObject(page_run.go_on, 30000);
    set_feedback_tick_source(nullptr);
    // A download worker's "no next step": logged, and the wizard stays.
    result = 0;
    SetEvent(page_run.finished);
    // The worker runs for the install task but answers with a download result: the message a
    // worker returns decides what happens next, not the task that started it.
    return DownloadFinished;
}

WorkerRecord test_worker_record = {"install", test_install_worker};

void start_test_worker(HINSTANCE instance, HWND window) {
    start_worker_thread(test_worker_record, instance, window);
}

} // namespace

TEST(ProgressPage, WorkerFeedbackDrivesTheBarsLinesAndTitle) {
    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    unattended_mode = 0;
    set_worker_start(RunInstall, start_test_worker);
    progress_page.set_next_task(RunInstall);

    // The starting values contradict the expectations below, so a reading that was never taken
    // shows up as a failure.
    struct Seen {
        std::string stage, subject, detail, title, package_label;
        int package = -1, total = -1, disk = -1;
        bool total_visible = false, disk_visible = false, next_enabled = true;
        bool screenshot = false;
    } seen;
    std::string shot = own_directory() + "\\..\\test-output\\progress_page.png";
    // Creates only the last directory of the path; if it is there already the call fails without
    // harm.
    CreateDirectoryW(utf8_to_wide(own_directory() + "\\..\\test-output").c_str(), nullptr);

    // sheet.run() keeps the test's own thread busy with the wizard, so the page has to be read and
    // later cancelled from a second thread.
    std::thread checker([&] {
        if (WaitForSingleObject(page_run.midway, 30000) != WAIT_OBJECT_0)
            return;
        // Read only after midway is set, when the page and its frame are sure to exist.
        HWND page = progress_page.handle();
        HWND frame = GetParent(page);
        // Let the window thread paint what the worker set.
        for (int i = 0; i < 20; ++i) {
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Sleep(50);
        }
        seen.stage = text_of(GetDlgItem(page, IDC_INS_ACTION));
        seen.subject = text_of(GetDlgItem(page, IDC_INS_PKG));
        seen.detail = text_of(GetDlgItem(page, IDC_INS_FILE));
        seen.package_label = text_of(GetDlgItem(page, IDC_INS_BL_PACKAGE));
        seen.title = text_of(frame);
        // The position is asked from the control itself, so the check covers what the page shows
        // and not just what the worker sent.
        seen.package = int(SendMessageW(GetDlgItem(page, IDC_INS_PPROGRESS), PBM_GETPOS, 0, 0));
        seen.total = int(SendMessageW(GetDlgItem(page, IDC_INS_IPROGRESS), PBM_GETPOS, 0, 0));
        seen.disk = int(SendMessageW(GetDlgItem(page, IDC_INS_DISKFULL), PBM_GETPOS, 0, 0));
        seen.total_visible = IsWindowVisible(GetDlgItem(page, IDC_INS_IPROGRESS));
        seen.disk_visible = IsWindowVisible(GetDlgItem(page, IDC_INS_DISKFULL));
        seen.next_enabled = IsWindowEnabled(GetDlgItem(frame, 0x3024)); // the sheet's Next button
        seen.screenshot = save_window_png(frame, shot);
        // Set after the last reading, because the worker then goes on to its result and the page
        // may change.
        SetEvent(page_run.go_on);
        WaitForSingleObject(page_run.finished, 30000);
        // The worker sets finished before its result reaches the page. The pause gives the window
        // thread time to handle that result, so the cancel meets a wizard that has stayed on the
        // page.
        Sleep(300);
        unattended_mode = 2; // Cancel confirms itself
        PostMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
    });

    PropSheet sheet;
    ASSERT_TRUE(progress_page.create());
    sheet.append_page(&progress_page);
    ASSERT_TRUE(sheet.run());
    // Joined before the checks, so the values the checker wrote to seen are complete and visible
    // here.
    checker.join();
    unattended_mode = 0;

    EXPECT_EQ(page_run.worker_runs, 1);
    EXPECT_EQ(seen.stage, "Downloading...");
    EXPECT_EQ(seen.subject, "bash-5.2.15-3-x86_64.tar.xz from https://mirror.example/x86_64/release/bash");
    EXPECT_EQ(seen.detail, "60 %  (240k/400k)  120.0 kB/s");
    EXPECT_EQ(seen.package, 60);
    EXPECT_EQ(seen.total, 44);
    EXPECT_EQ(seen.disk, 37);
    EXPECT_TRUE(seen.total_visible);
    EXPECT_TRUE(seen.disk_visible);
    // Next is greyed out while the worker is busy.
    EXPECT_FALSE(seen.next_enabled);
    // The title shows the overall 44 %, not the 60 % of the current file.
    EXPECT_EQ(seen.title, "44% - Korvex Setup");
    EXPECT_TRUE(seen.screenshot) << shot;
}

namespace {

// Raised on the window thread and read by the exit hook on the thread that ends the program, hence
// atomic.
std::atomic<int> timer_ticks{0};

// Runs after the progress page's own exit hook (hooks run last-registered first): by then the
// window thread must stand still.
void check_window_thread_held() {
    int before = timer_ticks;
    // The timer fires many times in 200 ms, so an unchanged count means the window thread really
    // has stopped.
    Sleep(200);
    Log(LOG_SUMMARY) << (timer_ticks == before ? "window thread held" : "window thread still running")
                     << endLog;
}

// Runs on the window thread from its message loop. Each tick touches the page, the worker table,
// the message queue and the log, so the exit can catch the thread in the middle of any of them.
void CALLBACK busy_window_thread(HWND, UINT, UINT_PTR, DWORD) {
    // The window thread keeps using the page and the log while the worker ends the program.
    ++timer_ticks;
    static std::string text;
    text = "window thread tick " + std::to_string(int(timer_ticks));
    progress_page.set_subject_text(text);
    set_worker_start(RunInstall, nullptr);
    PostMessageW(progress_page.handle(), AutoFinish, 0, 0);
    Log(LOG_DETAIL) << text << endLog;
}

UINT ending_worker(WorkerRecord &record, LPARAM &) {
    for (int i = 0; i < 200; ++i) {
        progress_page.set_detail_text("worker step " + std::to_string(i));
        progress_page.set_package_bar(i, 200);
    }
    Log(LOG_SUMMARY) << "worker ends the program" << endLog;
    // Called on the worker thread while the window thread is still ticking. The function returns
    // no value after this line, so exit_program must not come back. The 7 differs from the 0 and 1
    // of a normal gtest run.
    exit_program(7);
}

WorkerRecord ending_worker_record = {"download", ending_worker};

void start_ending_worker(HINSTANCE instance, HWND window) {
    // The timer is started before the worker, so ticks can already arrive while the worker is
    // drawing. Windows raises the interval of 1 ms to its minimum of 10 ms.
    SetTimer(window, 77, 1, busy_window_thread);
    start_worker_thread(ending_worker_record, instance, window);
}

} // namespace

// Run only as the child of the test below.
TEST(ProgressExit, DISABLED_WorkerEndsTheProgram) {
    wchar_t log_path[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_PROGRESS_EXIT_LOG", log_path, MAX_PATH), 0u);
    global_log().add_target(LOG_DETAIL, wide_to_codepage(log_path, CP_UTF8), false);
    // Registered ahead of the page's own hook. Hooks run in reverse order, so the check comes
    // after the page has stopped the window thread; registered later, it would see the thread
    // still running.
    register_exit_hook(check_window_thread_held);
    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    unattended_mode = 0;
    set_worker_start(RunDownload, start_ending_worker);
    progress_page.set_next_task(RunDownload);
    PropSheet sheet;
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run();
    FAIL() << "the sheet ended before the worker ended the program";
}

TEST(ProgressExit, WorkerThatEndsTheProgramKeepsItsExitCode) {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    // Where the window thread stands when the program ends depends on timing, so one good run
    // proves little; the child is run three times.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring log =
            std::wstring(temp) + L"kvx-progress-exit-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log.c_str());
        SetEnvironmentVariableW(L"KVX_PROGRESS_EXIT_LOG", log.c_str());
        std::wstring command =
            L"\"" + std::wstring(own) +
            L"\" --gtest_filter=ProgressExit.DISABLED_WorkerEndsTheProgram --gtest_also_run_disabled_tests";
        STARTUPINFOW si = {sizeof si};
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(
            CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        // The child got its copy when it was created, so the variable can go at once.
        SetEnvironmentVariableW(L"KVX_PROGRESS_EXIT_LOG", nullptr);
        DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // A child that hangs is ended, and its handles are closed, before the assertion below can
        // leave the test.
        if (waited != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        ASSERT_EQ(waited, WAIT_OBJECT_0);
        // The code passed to exit_program on the worker thread has to arrive unchanged as the exit
        // code of the process.
        EXPECT_EQ(code, 7u);
        std::string text = kvx_test::read_file_text(log);
        EXPECT_NE(text.find("worker ends the program"), std::string::npos);
        EXPECT_NE(text.find("Ending korvex install"), std::string::npos);
        EXPECT_EQ(text.find("window thread did not stand still"), std::string::npos);
        // Written by the exit hook, so it also shows that the hooks ran to that point.
        EXPECT_NE(text.find("window thread held"), std::string::npos);
        DeleteFileW(log.c_str());
    }
}
