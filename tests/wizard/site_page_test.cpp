// The site page in a sheet of its own, unattended: with a site chosen it goes on to the index
// download, logging "site: " and the url; with none the run ends ("No package repository site(s)
// specified", exit code 1).
#include "wizard/site_page.h"

#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "net/site_list.h"
#include "resource.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/worker.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

namespace {

std::string index_log;

// The index worker of these tests: notes the sites it was given and cancels the wizard.
UINT note_sites(WorkerRecord &record, LPARAM &) {
    for (const SiteEntry &site : selected_sites)
        index_log += "index from " + site.url + "\n";
    unattended_mode = 2;
    PostMessageW(GetDlgItem(GetParent(record.window), IDCANCEL), BM_CLICK, 0, 0);
    return 0;
}
WorkerRecord index_record = {"ini", note_sites};
void start_index(HINSTANCE i, HWND w) {
    start_worker_thread(index_record, i, w);
}

void prepare_gui() {
    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    set_worker_start(RunIndexLoad, start_index);
}

// Runs the sheet of the site page and the progress page.
void run_site_sheet() {
    SitePage site;
    site.create();
    PropSheet sheet;
    sheet.append_page(&site);
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run();
}

} // namespace

TEST(SitePage, UnattendedWithASiteGoesOnToTheIndex) {
    prepare_gui();
    all_sites.clear();
    selected_sites.clear();
    add_site_from_url("https://chosen.example.org/korvex");
    all_sites.push_back(SiteEntry("https://other.example.org/", "", "", "", true, false, ""));
    unattended_mode = 1;
    index_log.clear();
    run_site_sheet();
    unattended_mode = 0;
    EXPECT_EQ(index_log, "index from https://chosen.example.org/korvex/\n");
    all_sites.clear();
    selected_sites.clear();
}

// The child of the test below: the site page unattended with nothing chosen.
TEST(SitePage, DISABLED_UnattendedWithoutASite) {
    wchar_t log[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"KVX_SITE_PAGE_LOG", log, MAX_PATH), 0u);
    global_log().add_target(LOG_DETAIL, wide_to_codepage(log, CP_UTF8), false);
    prepare_gui();
    all_sites.push_back(SiteEntry("https://hidden.example.org/", "", "", "", true, true, ""));
    all_sites.push_back(SiteEntry("https://shown.example.org/", "", "", "", true, false, ""));
    unattended_mode = 1;
    run_site_sheet();
    FAIL() << "the run did not end";
}

TEST(SitePage, UnattendedWithoutASiteEndsTheRun) {
    wchar_t temp[MAX_PATH], own[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::wstring log =
        std::wstring(temp) + L"kvx-site-page-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"KVX_SITE_PAGE_LOG", log.c_str());
    std::wstring command =
        L"\"" + std::wstring(own) +
        L"\" --gtest_filter=SitePage.DISABLED_UnattendedWithoutASite --gtest_also_run_disabled_tests";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    DWORD code = 0xFFFF;
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 0xFFFE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    SetEnvironmentVariableW(L"KVX_SITE_PAGE_LOG", nullptr);
    EXPECT_EQ(code, 1u);
    const std::string text = kvx_test::read_file_text(log);
    EXPECT_NE(text.find("No package repository site(s) specified"), std::string::npos) << text;
    EXPECT_NE(text.find("Unable to continue"), std::string::npos);
    DeleteFileW(log.c_str());
}
