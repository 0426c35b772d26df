// The index worker in a sheet with the progress page: a local-directory index loads into the
// package database and leads to the chooser; a network load without sites fails and leads back
// to the site page.
#include "wizard/ini_worker.h"

#include "catalogue/index_acquisition.h"
#include "catalogue/package_db.h"
#include "core/state.h"
#include "core/text.h"
#include "net/site_list.h"
#include "resource.h"
#include "tests/support/remove_tree.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Page names in the order the sheet activated them. Only StepPage adds to it, so visits to the
// progress page between two steps leave no entry.
std::vector<std::string> trace;

class StepPage : public PropertyPage {
public:
    StepPage(int dialog, const char *name) : name_(name) { create(dialog); }
    std::function<void(StepPage &)> on_activate;
    int activations = 0;

    void page_activated() override {
        ++activations;
        trace.push_back(name_);
        if (on_activate)
            on_activate(*this);
    }
    int unattended_step() override { return PAGE_STAY; }
    // The task is set before the page switch is requested. The switch is posted, not sent, so the
    // running page_activated returns before the sheet handles it.
    void leave_for_progress() {
        progress_page.set_next_task(RunIndexLoad);
        PostMessageW(GetParent(handle()), PSM_SETCURSELID, 0, IDD_INSTATUS);
    }
    // Ends the sheet by posting a click on its Cancel button. unattended_mode stays 2 until the
    // test resets it after run().
    void cancel() {
        unattended_mode = 2;
        PostMessageW(GetDlgItem(GetParent(handle()), IDCANCEL), BM_CLICK, 0, 0);
    }

private:
    // Not copied, so the string must outlive the page; the test passes literals.
    const char *name_;
};

TEST(IndexWorker, LoadsAndReportsToTheProgressPage) {
    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Ties the task that leave_for_progress sets to the function that starts its worker.
    set_worker_start(RunIndexLoad, start_ini_thread);
    target_machine = 0x8664;
    unattended_mode = 0;
    // Leaves the second, network load with no site to fetch from, which is what makes it fail.
    selected_sites.clear();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps simultaneous runs apart; the removal below clears leftovers from an
    // earlier process with the same id.
    const std::filesystem::path dir =
        std::filesystem::path(temp) / (L"kvx-ini-worker-" + std::to_wstring(GetCurrentProcessId()));
    remove_tree(dir.wstring());
    std::filesystem::create_directories(dir / L"x86_64");
    // The temporary stream closes at the end of this statement, so the index with its two
    // packages, alpha and beta, is complete on disk before the sheet runs.
    std::ofstream(dir / L"x86_64" / L"setup.ini", std::ios::binary)
        << "release: korvex\narch: x86_64\nsetup-timestamp: 1\nsetup-version: 2.941\n\n"
           "@ alpha\nsdesc: \"a\"\ncategory: Base\nversion: 1.0-1\n"
           "install: x86_64/release/alpha/alpha-1.0-1.tar.xz 10 "
        << std::string(128, '0')
        << "\n\n@ beta\nsdesc: \"b\"\ncategory: Base\nversion: 2.0-1\n"
           "install: x86_64/release/beta/beta-2.0-1.tar.xz 10 "
        << std::string(128, '0') << "\n";
    const std::string local = wide_to_codepage(dir.wstring(), 65001);

    size_t packages_at_chooser = 0;
    StepPage source(IDD_SOURCE, "source"), chooser(IDD_CHOOSE, "chooser"), site(IDD_SITE, "site");
    source.on_activate = [&](StepPage &page) {
        install_source = IDC_SOURCE_LOCALDIR;
        local_dir = local;
        find_local_setup_inis(local_dir);
        page.leave_for_progress();
    };
    // Counts the packages before starting the second load, so the 2 expected below comes from the
    // local index alone.
    chooser.on_activate = [&](StepPage &page) {
        packages_at_chooser = PackageDatabase().packages.size();
        install_source = IDC_SOURCE_NETINST;
        page.leave_for_progress();
    };
    site.on_activate = [](StepPage &page) { page.cancel(); };

    PropSheet sheet;
    sheet.append_page(&source);
    sheet.append_page(&chooser);
    sheet.append_page(&site);
    // The StepPages were created by their constructors; this shared page needs its own call before
    // it is appended.
    progress_page.create();
    sheet.append_page(&progress_page);
    ASSERT_TRUE(sheet.run());
    unattended_mode = 0;
    install_source = IDC_SOURCE_NETINST;
    remove_tree(dir.wstring());

    // A failed local load would not give this order: "chooser" follows the successful load, "site"
    // the failed one.
    EXPECT_EQ(trace, (std::vector<std::string>{"source", "chooser", "site"}));
    EXPECT_EQ(packages_at_chooser, 2u);
}

} // namespace
