// The package chooser in a wizard of its own, for the GUI tests and the screenshots: a plain site
// page (204), the chooser (213) over a package index read from a file, and a plain progress page
// (216) where Next leads. It takes the program's options, keeps its logs and "setup.rc" in the
// current directory, and writes the settings back when the wizard ends.
//
//   chooser_harness INDEX [INSTALLED_DB] [source=N] [mode=N] [fresh] [program options]
//
// source= sets install_source (501 by default), mode= unattended_mode (0 by default; in mode 1
// the progress page ends the run with code 0), fresh marks a first installation.
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "streams/io_stream_memory.h"
#include "tests/support/silent_feedback.h"
#include "wizard/chooser_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/property_page.h"

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The page before the chooser: in a quiet run it moves on by itself.
class LeadInPage : public PropertyPage {
public:
    int unattended_step() override { return PAGE_MOVE_ON; }
};

// The page after the chooser: in a quiet run the end of the harness.
class LeadOutPage : public PropertyPage {
public:
    void page_activated() override { Log(LOG_SUMMARY) << "harness: page 216 reached" << endLog; }
    int unattended_step() override { exit_program(0); }
};

bool load_index(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    io_stream_memory input;
    input.write(bytes.data(), bytes.size());
    input.seek(0, IO_SEEK_SET);
    SilentFeedback feedback;
    int result;
    {
        IniDBBuilderPackage builder(feedback);
        ini_lex_init(&input, &builder, &feedback);
        result = ini_parse();
        ini_lex_init(nullptr, nullptr, nullptr);
    }
    return result == 0 && !feedback.parse_failed();
}

} // namespace

int main(int argc, char **argv) {
    module_instance = GetModuleHandleW(nullptr);
    if (!GetOption::singleton().parse_command_line(argc, argv)) {
        std::fprintf(stderr, "bad options\n");
        return 2;
    }
    const std::vector<std::string> &args = GetOption::singleton().plain_arguments();
    if (args.empty()) {
        std::fprintf(stderr, "usage: chooser_harness INDEX [INSTALLED_DB] [source=N] [mode=N] [fresh]\n");
        return 2;
    }
    install_source = IDC_SOURCE_NETINST;
    std::string installed_db = "file://Z:/nonexistent/installed.db";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.rfind("source=", 0) == 0)
            install_source = std::stoi(arg.substr(7));
        else if (arg.rfind("mode=", 0) == 0)
            unattended_mode = std::stoi(arg.substr(5));
        else if (arg == "fresh")
            no_existing_install = true;
        else
            installed_db = "file://" + arg;
    }
    download_only = install_source == IDC_SOURCE_DOWNLOAD;

    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::string here = wide_to_codepage(cwd, CP_UTF8);
    global_log().add_target(LOG_DETAIL, here + "\\setup.log.full", false);
    global_log().add_target(LOG_SUMMARY, here + "\\setup.log", false);
    Log(LOG_SUMMARY) << "harness: chooser over " << args[0] << endLog;

    SettingsStore settings;
    settings.read_file(here);
    PackageDatabase::set_installed_db_url(installed_db);
    if (!load_index(args[0])) {
        std::fprintf(stderr, "cannot load %s\n", args[0].c_str());
        return 2;
    }

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;
    InitCommonControlsEx(&controls);
    {
        LeadInPage site;
        ChooserPage chooser;
        LeadOutPage end;
        site.create(IDD_SITE);
        chooser.create();
        end.create(IDD_INSTATUS);
        PropSheet sheet;
        sheet.append_page(&site);
        sheet.append_page(&chooser);
        sheet.append_page(&end);
        sheet.run(nullptr);
    }
    settings.write_file();
    exit_program(0);
}
