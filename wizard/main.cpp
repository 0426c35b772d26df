// The program's entry point: prepares the process, decides whether to hand the run to an elevated
// copy, refuses unsupported systems, settles the symlink type, then runs the wizard and leaves
// through the exit routine.
#include "wizard/main.h"

#include "catalogue/extra_keys.h"
#include "catalogue/index_signature.h"
#include "catalogue/package_db.h"
#include "catalogue/package_meta.h"
#include "core/catch_all.h"
#include "core/exception.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/platform.h"
#include "core/security.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/version.h"
#include "core/win.h"
#include "net/connection_settings.h"
#include "net/local_cache.h"
#include "net/site_list.h"
#include "resource.h"
#include "wizard/antivirus_page.h"
#include "wizard/chooser_page.h"
#include "wizard/confirm_page.h"
#include "wizard/desktop_page.h"
#include "wizard/download_worker.h"
#include "wizard/ini_worker.h"
#include "wizard/local_dir_page.h"
#include "wizard/net_page.h"
#include "wizard/postinstall_page.h"
#include "wizard/prereq_page.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/root_page.h"
#include "wizard/site_page.h"
#include "wizard/source_page.h"
#include "wizard/splash_page.h"
#include "wizard/startup.h"
#include "wizard/window.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Options of start-up; their meanings are settled in WinMain below.
static StringChoiceOption arch_option({{"64", 0x8664},
                                       {"x64", 0x8664},
                                       {"x86_64", 0x8664},
                                       {"amd64", 0x8664},
                                       {"32", 0x14C},
                                       {"x86", 0x14C},
                                       {"i686", 0x14C},
                                       {"aarch64", 0xAA64},
                                       {"arm64", 0xAA64}},
                                      'a', "arch", IDS_HELP_ARCH, false, -1, -1);
StringChoiceOption quiet_mode_option({{"unattended", 0}, {"noinput", 1}, {"hidden", 2}}, 'q', "quiet-mode",
                                     IDS_HELP_QUIET_MODE, true, -1, 0);
static BoolOption package_manager_option(false, 'M', "package-manager", IDS_HELP_PACKAGE_MANAGER);
static BoolOption no_admin_option(false, 'B', "no-admin", IDS_HELP_NO_ADMIN);
static BoolOption wait_option(false, 'W', "wait", IDS_HELP_WAIT);
static BoolOption help_option(false, 'h', "help", IDS_HELP_HELP);
static BoolOption version_option(false, 'V', "version", IDS_HELP_VERSION);
// Accepted and listed in the help; nothing warns about deprecated Windows versions any more.
static BoolOption no_warn_deprecated_windows_option(false, 'w', "no-warn-deprecated-windows",
                                                    IDS_HELP_NO_WARN_DEPRECATED_WINDOWS);
static StringChoiceOption symlink_type_option(
    {{"native", SYMLINK_NATIVE}, {"lnk", SYMLINK_LNK}, {"sys", SYMLINK_SYS}, {"wsl", SYMLINK_WSL}}, 0,
    "symlink-type", IDS_HELP_SYMLINK_TYPE, false, SYMLINK_SYS, -1);
static StringOption lang_option("", 0, "lang", IDS_HELP_LANG, true);

namespace {

// UTF-8 text of a string-table entry of this program ("" when missing).
std::string resource_text(int id) {
    return load_string_utf8(static_cast<unsigned>(id));
}

// Only the system directory is searched for DLLs loaded by name, and never the current one.
void restrict_dll_search_path() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto set_default = kernel32 ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void *>(
                                      GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                                : nullptr;
    if (set_default)
        set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

// A GUI program started from a console has no standard output of its own: borrow the parent's
// console, unless output already goes somewhere (a pipe or file given by the caller).
void attach_parent_console() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != INVALID_HANDLE_VALUE && out != nullptr && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The stream stays open until the process ends.
    if (freopen("conout$", "w", stdout))
        fflush(stdout);
}

// Writes the help listing, preceded by the error line after a bad command line.
void print_help(bool bad_options) {
    std::ostream &out = Log(LOG_SUMMARY);
    if (bad_options)
        out << '\n' << resource_text(IDS_HELP_FRAME_ERROR) << '\n';
    out << "Korvex setup " << KVX_SETUP_VERSION << '\n' << resource_text(IDS_HELP_FRAME_HEADING) << '\n';
    GetOption::singleton().print_help(out, resource_text);
    out << resource_text(IDS_HELP_FRAME_DEFAULT) << endLog;
}

// Refuses a 32-bit target and Windows before 8.1, unless "allow-unsupported-windows" is given.
void refuse_unsupported_system() {
    if (allow_unsupported_windows_option.value())
        return;
    if (target_machine == MACHINE_X86) {
        mbox_resource(nullptr, IDS_REFUSE_32BIT, MB_ICONWARNING);
        exit_program(1, false);
    }
    const OsVersion &v = os_version();
    if (!windows_version_supported(v.major, v.minor)) {
        mbox_resource(nullptr, IDS_REFUSE_WINDOWS_VERSION, MB_ICONWARNING);
        exit_program(1, false);
    }
}

// The symlink type from "symlink-type", else from the KORVEX variable; a type this system cannot
// serve ends the process at once, with its reason on the error output.
SymlinkChoice settle_symlink_type(bool elevating) {
    SymlinkChoice choice{SYMLINK_SYS, ""};
    if (symlink_type_option.present()) {
        choice.mode = symlink_type_option.chosen();
    } else {
        std::string korvex;
        const bool set = environment_variable(L"KORVEX", korvex);
        choice = symlink_choice_from_environment(set ? korvex.c_str() : nullptr);
    }
    const OsVersion &v = os_version();
    bool native_allowed = false;
    if (choice.mode == SYMLINK_NATIVE && !elevating && v.major >= 6)
        native_allowed = developer_mode_enabled() || process_security.can_create_symlinks();
    if (const char *refusal = symlink_refusal(choice.mode, v.major, v.build, elevating, native_allowed)) {
        fputs(refusal, stderr);
        fflush(stderr);
        exit(1);
    }
    symlink_mode = choice.mode;
    return choice;
}


// The pages and the sheet, from common controls and COM to their teardown; false when the sheet
// could not run (logged).
bool run_pages() {
    SplashPage splash;
    AntiVirusPage antivirus;
    SourcePage source;
    RootPage root;
    LocalDirPage local_directory;
    NetPage net;
    SitePage site;
    PrereqPage prereq;
    ChooserPage chooser;
    ConfirmPage confirm;
    DesktopSetupPage desktop;
    auto sheet = std::make_unique<PropSheet>();

    Log(LOG_SUMMARY) << "Current Directory: " << local_dir << endLog;

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;
    InitCommonControlsEx(&controls);
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void **>(&shell_link));
    if (FAILED(hr)) {
        shell_link = nullptr;
        mbox_resource(nullptr, IDS_SHELL_LINK_FAILED, MB_OK, static_cast<unsigned>(hr));
    }

    module_instance = GetModuleHandleW(nullptr);
    // The wizard's pages in order.
    splash.create();
    sheet->append_page(&splash);
    antivirus.create();
    sheet->append_page(&antivirus);
    source.create();
    sheet->append_page(&source);
    root.create();
    sheet->append_page(&root);
    local_directory.create();
    sheet->append_page(&local_directory);
    net.create();
    sheet->append_page(&net);
    site.create();
    sheet->append_page(&site);
    chooser.create();
    sheet->append_page(&chooser);
    prereq.create();
    sheet->append_page(&prereq);
    confirm.create();
    sheet->append_page(&confirm);
    progress_page.create();
    sheet->append_page(&progress_page);
    // The workers of the network tasks.
    set_worker_start(RunMirrorListFetch, start_site_list_thread);
    set_worker_start(RunDownload, start_download_thread);
    postinstall_results_page.create();
    sheet->append_page(&postinstall_results_page);
    desktop.create();
    sheet->append_page(&desktop);

    const bool ran = sheet->run(nullptr);

    // Teardown: the shell link, COM, the sheet, then the pages last-created first.
    if (shell_link) {
        shell_link->Release();
        shell_link = nullptr;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    sheet.reset();
    return ran;
}

// Everything after the hand-over decision: the settings, the wizard, and the settings written
// back. Returns the exit code.
int run_wizard() {
    // The workers of the wizard's tasks, and the local package cache the package database asks
    // whether a version has a local copy.
    set_worker_start(RunIndexLoad, start_ini_thread);
    set_worker_start(RunDependencyCheck, start_prereq_thread);
    set_cached_copy_finder([](packagesource &source, Feedback &feedback, bool relaxed) {
        return find_cached_copy(source, feedback, relaxed, false);
    });
    // libgcrypt's self-tests run on a thread of their own while the first pages are shown, so
    // the first index check does not wait for them.
    start_signature_self_test();
    SettingsStore settings;
    settings.read_file(local_dir);
    {
        // The scoped settings objects live around the wizard. They load in this order and,
        // being locals, are destroyed in the reverse one after the pages; each but
        // LocalDirPrefs stores its values into the store then, before the file is written.
        LocalDirPrefs local_dir_prefs;
        SourcePrefs source_prefs;
        ConnectionPrefs connection_prefs;
        SitePrefs site_prefs;
        ExtraKeyList extra_keys;
        if (!run_pages()) {
            // Nothing was shown or chosen: end as a failure, leaving the settings file as it was.
            Log(LOG_SUMMARY) << "The wizard could not be shown" << endLog;
            return 1;
        }
    }
    settings.write_file();
    if (reboot_needed) {
        exit_message_id = 118;
        return 118;
    }
    // An installation that ended with errors says so in its exit code too, not only in its
    // closing note: a script running the program unattended sees nothing else.
    if (exit_message_id == 117)
        return 1;
    return 0;
}

// Start-up in its fixed order; returns only when the program's own path is unavailable.
int start() {
    restrict_dll_search_path();
    char locale[16];
    snprintf(locale, sizeof locale, ".%u", GetACP());
    setlocale(LC_ALL, locale);

    // Every text that enters here is wide and becomes UTF-8 once: the arguments, the start
    // directory and (below) the environment.
    const std::vector<std::string> arguments = process_arguments();
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    local_dir = current_directory();

    const bool bad_options =
        !GetOption::singleton().parse_command_line(static_cast<int>(arguments.size()), argv.data(), nullptr);
    const bool show_help = bad_options || help_option.value();
    const bool print_and_exit = show_help || version_option.value();

    target_machine = arch_option.present() ? static_cast<uint16_t>(arch_option.chosen()) : build_machine();
    if (lang_option.present()) {
        unsigned short language = 0;
        if (sscanf(lang_option.value().c_str(), "%hx", &language) == 1) {
            ui_language = language;
            SetThreadUILanguage(language);
        }
    }
    if (package_manager_option.value())
        unattended_mode = 2;
    else if (quiet_mode_option.chosen() >= 0)
        unattended_mode = 1;
    else
        unattended_mode = 0;

    bool elevate = false;
    process_security.create_standard_sids();
    if (!print_and_exit && os_version().major > 5 && !no_admin_option.value())
        elevate = must_elevate(os_version().major, false, process_security.in_administrators_group());

    // An attended run that hands over shows nothing here: the elevated copy does the talking.
    if (!(elevate && unattended_mode == 0))
        attach_parent_console();
    if (!print_and_exit && !elevate) {
        const std::string prefix = log_directory_prefix(local_dir);
        global_log().add_target(LOG_DETAIL, prefix + "setup.log.full", false);
        global_log().add_target(LOG_SUMMARY, prefix + "setup.log", true);
        Log(LOG_SUMMARY) << "Starting korvex install, version " << KVX_SETUP_VERSION << endLog;
    }

    for (const std::string &arg : GetOption::singleton().plain_arguments())
        Log(LOG_SUMMARY) << "Ignoring non-option argument: " << arg << endLog;

    if (show_help) {
        print_help(bad_options);
        exit_program(bad_options ? 1 : 0, false);
    }
    if (version_option.value()) {
        Log(LOG_SUMMARY) << "Korvex setup " << KVX_SETUP_VERSION << endLog;
        exit_program(0, false);
    }

    refuse_unsupported_system();
    process_security.setup_token();
    const SymlinkChoice symlinks = settle_symlink_type(elevate);

    if (elevate) {
        const std::string parameters =
            elevated_parameters(command_line_arguments(GetCommandLineW()), symlinks.child_args);
        int code = 1;
        if (hand_over_to_elevated_child(own_program_path, launch_elevated, parameters, wait_option.value(),
                                        code))
            exit_message_id = 139;
        exit_program(code, false);
    }

    // Packages' one-time messages are shown as message boxes from here on.
    set_package_message_presenter(show_package_message);
    exit_program(run_wizard());
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return run_guarded("main", [] { return start(); });
}
