// A wizard of the solving road for the tests of the problems page and the solver worker: loads
// a package index and an installed-package database named by the environment, applies the
// selection of the command line (the program's own options) and the chooser's first solve, then
// runs a sheet of a chooser stand-in (213), the problems page (220), a confirmation stand-in
// (225) and the progress page (216), with the real solver worker behind RunDependencyCheck.
//
//   KVX_HARNESS_INDEX=Z:\...\setup.ini KVX_HARNESS_INSTALLED_DB=Z:\...\installed.db
//   [KVX_HARNESS_PICKS=foo,bar] prereq_harness.exe --packages baz [-q | --package-manager]
//
// KVX_HARNESS_PICKS names packages picked for installation after the first solve, as a user
// picks them in the chooser.
//
// The logs go to setup.log and setup.log.full in the current directory. The chooser stand-in's
// Next hands the picks to the solver worker; the confirmation stand-in logs the plan's size
// and, unattended, ends the run with exit code 0.
#include "catalogue/command_line_selection.h"
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "streams/io_stream.h"
#include "tests/support/silent_feedback.h"
#include "wizard/prereq_page.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string environment(const wchar_t *name) {
    wchar_t value[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
    return n && n < sizeof value / sizeof value[0] ? wide_to_codepage(value, CP_UTF8) : std::string();
}

bool option_given(const char *long_name) {
    for (Option *option : GetOption::singleton().registered_options())
        if (option->long_name() == long_name)
            return option->present();
    return false;
}

// The chooser as far as the solving road needs it: Next hands the picks to the solver worker;
// each later activation logs the picks the problems page wrote back.
class ChooserStandIn : public PropertyPage {
public:
    ChooserStandIn() { create(IDD_CHOOSE); }
    void page_activated() override {
        if (activations_++ == 0)
            return;
        Log(LOG_SUMMARY) << "chooser activated again" << endLog;
        for (const auto &entry : PackageDatabase().packages)
            entry.second->log_state();
    }
    int next_pressed() override {
        progress_page.set_next_task(RunDependencyCheck);
        return IDD_INSTATUS;
    }
    int unattended_step() override { return unattended_mode == 2 ? PAGE_STAY : next_pressed(); }

private:
    int activations_ = 0;
};

class ConfirmStandIn : public PropertyPage {
public:
    ConfirmStandIn() { create(IDD_CONFIRM); }
    void page_activated() override {
        Log(LOG_SUMMARY) << "confirmation page: " << solve_result().actions().size() << " actions" << endLog;
    }
    int unattended_step() override { exit_program(0); }
};

bool load_index(const std::string &path) {
    std::unique_ptr<io_stream> in(io_stream::open("file://" + path, "rb", 0));
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    SilentFeedback feedback;
    IniDBBuilderPackage builder(feedback);
    ini_lex_init(in.get(), &builder, &feedback);
    int result = ini_parse();
    ini_lex_init(nullptr, nullptr, nullptr);
    return result == 0 && !feedback.parse_failed();
}

// The chooser's first activation: the preparation, every package kept, the command-line
// selection, and the first trust choice solved (Sync with "force-current", Best without lists
// or with "upgrade-also", else Keep).
void first_chooser_activation() {
    PackageDatabase db;
    SilentFeedback feedback;
    db.prepare(feedback);
    db.keep_all();
    read_command_line_lists();
    apply_command_line_selection(command_line_selection_trust());
    SolveUpdateMode mode = SOLVE_UPDATE_NONE;
    if (force_current_option.value())
        mode = SOLVE_UPDATE_SYNC;
    else if (!command_line_lists_given || upgrade_also_option.value())
        mode = SOLVE_UPDATE_BEST;
    SolveTaskList tasks;
    tasks.collect_from_picks();
    bool test = allow_test_packages_option.value();
    db.resolve_tasks(tasks, mode, test);
    use_test_packages = test;
    NameSet picks;
    parse_comma_list(environment(L"KVX_HARNESS_PICKS"), picks);
    for (const std::string &name : picks) {
        auto found = db.packages.find(name);
        if (found != db.packages.end())
            found->second->apply_menu_choice(ACTION_INSTALL, test ? STABILITY_TEST : STABILITY_CURR);
    }
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(wide_to_codepage(wide[i], CP_UTF8));
    LocalFree(wide);
    if (!GetOption::singleton().parse_arguments(args)) {
        std::fprintf(stderr, "bad options\n");
        return 2;
    }
    unattended_mode = option_given("package-manager") ? 2 : option_given("quiet-mode") ? 1 : 0;
    install_source = IDC_SOURCE_NETINST;
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::string here = wide_to_codepage(cwd, CP_UTF8) + "\\";
    global_log().add_target(LOG_DETAIL, here + "setup.log.full", false);
    global_log().add_target(LOG_SUMMARY, here + "setup.log", false);

    std::string index = environment(L"KVX_HARNESS_INDEX");
    std::string installed = environment(L"KVX_HARNESS_INSTALLED_DB");
    if (!installed.empty())
        PackageDatabase::set_installed_db_url("file://" + installed);
    if (index.empty() || !load_index(index)) {
        std::fprintf(stderr, "no index (KVX_HARNESS_INDEX)\n");
        return 2;
    }
    first_chooser_activation();

    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    set_worker_start(RunDependencyCheck, start_prereq_thread);
    ChooserStandIn chooser;
    PrereqPage prereq;
    prereq.create();
    ConfirmStandIn confirm;
    PropSheet sheet;
    sheet.append_page(&chooser);
    sheet.append_page(&prereq);
    sheet.append_page(&confirm);
    progress_page.create();
    sheet.append_page(&progress_page);
    sheet.run(nullptr);
    exit_program(0);
}
