// The program's entry point: prepares the process, parses the command line and answers "help",
// "version" and a bad command line before anything else is set up.
#include "wizard/main.h"

#include "core/exit.h"
#include "core/log.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/version.h"
#include "core/win.h"
#include "resource.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
BoolOption allow_unsupported_windows_option(false, 0, "allow-unsupported-windows",
                                            IDS_HELP_ALLOW_UNSUPPORTED_WINDOWS);
// Accepted and listed in the help; nothing warns about deprecated Windows versions any more.
static BoolOption no_warn_deprecated_windows_option(false, 'w', "no-warn-deprecated-windows",
                                                    IDS_HELP_NO_WARN_DEPRECATED_WINDOWS);
static StringChoiceOption symlink_type_option({{"native", SYMLINK_NATIVE},
                                               {"lnk", SYMLINK_LNK},
                                               {"sys", SYMLINK_SYS},
                                               {"wsl", SYMLINK_WSL}},
                                              0, "symlink-type", IDS_HELP_SYMLINK_TYPE, false, SYMLINK_SYS, -1);
static StringOption lang_option("", 0, "lang", IDS_HELP_LANG, true);

namespace {

// UTF-8 text of a string-table entry of this program ("" when missing).
std::string resource_text(int id) {
    const wchar_t *text = nullptr;
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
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

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The arguments as the C runtime split them, in the ANSI code page.
    int argc = __argc;
    char **argv = __argv;

    char cwd[MAX_PATH];
    DWORD cwd_length = GetCurrentDirectoryA(sizeof cwd, cwd);
    if (cwd_length > 0 && cwd_length < sizeof cwd)
        local_dir = cwd;

    const bool bad_options = !GetOption::singleton().parse_command_line(argc, argv, nullptr);
    const bool show_help = bad_options || help_option.value();
    const bool print_and_exit = show_help || version_option.value();

    // TODO(wizard): target machine, UI language, unattended mode and the elevation decision
    // come here, before the console is attached (an attended run that elevates attaches none).
    (void)print_and_exit;
    attach_parent_console();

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

    // TODO(wizard): refusals, process token, symlink type, elevation, settings and the wizard.
    exit_program(0);
}
