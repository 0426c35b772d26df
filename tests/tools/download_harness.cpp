// A wizard of the download road for the tests of the download worker: a plan made from a list of
// archives, then a sheet of a chooser stand-in (213), a confirmation stand-in (225), the progress
// page (216) with the real download worker behind RunDownload, and a finish stand-in (219).
//
//   download_harness.exe LIST [--download] [-q]
//
// LIST holds one archive per line: package name, archive path, size, SHA-512 in hex and the
// sites in order. The current directory is the local package directory and gets the logs
// (setup.log, setup.log.full). The chooser and confirmation stand-ins pass on Next, the
// confirmation's starting the download; unattended, the confirmation moves on by itself. The
// install request (215) logs "install requested" and ends the run with code 0, as does the
// finish stand-in unattended.
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "wizard/download_worker.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/worker.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool option_given(const char *long_name) {
    for (Option *option : GetOption::singleton().registered_options())
        if (option->long_name() == long_name)
            return option->present();
    return false;
}

bool hex_digest(const std::string &hex, unsigned char out[64]) {
    if (hex.size() != 128)
        return false;
    for (size_t i = 0; i < 64; ++i) {
        unsigned value = 0;
        if (sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1)
            return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

bool load_plan(const std::string &list_path) {
    std::ifstream list(std::filesystem::u8path(list_path));
    if (!list)
        return false;
    PackageDatabase db;
    std::vector<PlannedAction> plan;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name, path, hex, site;
        long long size = 0;
        if (!(fields >> name >> path >> size >> hex))
            continue;
        PackageVersionData data;
        data.version = "1.0-1";
        data.archive_record.set_archive_path(path);
        data.archive_record.size = size;
        if (!hex_digest(hex, data.archive_record.sha512))
            return false;
        data.archive_record.sha512_set = true;
        while (fields >> site)
            data.archive_record.sites.push_back(site);
        plan.push_back({db.add_binary_version(name, data)->version_by_string("1.0-1"), PLANNED_INSTALL});
    }
    solve_result().set_actions(plan);
    return true;
}

class StandIn : public PropertyPage {
public:
    StandIn(int dialog, const char *name) : name_(name) { create(dialog); }
    void page_activated() override { Log(LOG_SUMMARY) << "page " << name_ << " activated" << endLog; }
    int unattended_step() override { return PAGE_MOVE_ON; }

private:
    const char *name_;
};

class ConfirmStandIn : public StandIn {
public:
    ConfirmStandIn() : StandIn(IDD_CONFIRM, "confirm") {}
    int next_pressed() override {
        progress_page.set_next_task(RunDownload);
        return IDD_INSTATUS;
    }
    int unattended_step() override { return next_pressed(); }
};

class FinishStandIn : public StandIn {
public:
    FinishStandIn() : StandIn(IDD_DESKTOP, "finish") {}
    int unattended_step() override { exit_program(0); }
};

UINT install_requested(WorkerRecord &, LPARAM &) {
    Log(LOG_SUMMARY) << "install requested" << endLog;
    exit_program(0);
}

WorkerRecord install_record = {"install", install_requested};

void start_install(HINSTANCE instance, HWND window) {
    start_worker_thread(install_record, instance, window);
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(wide_to_codepage(wide[i], CP_UTF8));
    LocalFree(wide);
    if (args.empty() ||
        !GetOption::singleton().parse_arguments(std::vector<std::string>(args.begin() + 1, args.end()))) {
        std::fprintf(stderr, "usage: download_harness LIST [--download] [-q]\n");
        return 2;
    }
    unattended_mode = option_given("quiet-mode") ? 1 : 0;
    install_source = option_given("download") ? IDC_SOURCE_DOWNLOAD : IDC_SOURCE_NETINST;
    target_machine = 0x8664;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    local_dir = wide_to_codepage(cwd, CP_UTF8);
    global_log().add_target(LOG_DETAIL, local_dir + "\\setup.log.full", false);
    global_log().add_target(LOG_SUMMARY, local_dir + "\\setup.log", false);
    if (!load_plan(args[0])) {
        std::fprintf(stderr, "cannot read the archive list %s\n", args[0].c_str());
        return 2;
    }

    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    set_worker_start(RunDownload, start_download_thread);
    set_worker_start(RunInstall, start_install);
    StandIn chooser(IDD_CHOOSE, "chooser");
    ConfirmStandIn confirm;
    FinishStandIn finish;
    PropSheet sheet;
    sheet.append_page(&chooser);
    sheet.append_page(&confirm);
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.append_page(&finish);
    sheet.run(nullptr);
    exit_program(0);
}
