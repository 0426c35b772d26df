// Files in use: finding the processes that hold a member's file, asking the user (or, unattended,
// stopping them step by step), and replacing the file at the next reboot.
#include "install/files_in_use.h"

#include "core/catch_all.h"
#include "core/dialog_text.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "install/install_context.h"
#include "install/running_process.h"
#include "resource.h"
#include "streams/archive.h"

// Deals with a member whose target file is in use. handle_file_in_use lists the holding processes
// and takes an answer from the dialog, a message box or, unattended, the attempt count. Stopping
// kills the holders and has the caller extract again; continuing goes through continue_with_member
// to install_file_on_reboot, which extracts a ".new" copy and schedules its rename. The caller
// owns the attempt counter of a member, while continue_chosen_ carries a Continue over to later
// members.
static BoolOption no_replace_on_reboot_option(false, 'r', "no-replaceonreboot", IDS_HELP_NO_REPLACEONREBOOT);

namespace {

// Retry of box 191 and the dialog's Stop/Kill button.
constexpr int ANSWER_STOP = 4;
constexpr int ANSWER_RETRY = 5;
// Equal to Windows' IDCONTINUE, so that answer from a message box reaches the same case as the
// dialog's button.
constexpr int ANSWER_CONTINUE = 11;
// Listings of the holding processes per stop attempt, one second apart.
constexpr int STOP_LISTINGS = 15;
// Windows records the rename and carries it out during startup, before the file can be held again;
// the target exists by then, hence the replace flag.
constexpr DWORD MOVE_ON_REBOOT = MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT;

std::wstring member_long_path(const std::string &posix) {
    std::vector<wchar_t> wide;
    if (!to_long_path(to_backslashes(posix_to_native(posix)), wide))
        return std::wstring();
    return std::wstring(wide.data());
}

void show_help_line(HWND dialog, int id, bool visible) {
    ShowWindow(GetDlgItem(dialog, id), visible ? SW_SHOW : SW_HIDE);
}

} // namespace

bool replace_on_reboot_disabled() {
    return no_replace_on_reboot_option.value();
}

INT_PTR CALLBACK in_use_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded(
        "DialogProc",
        [&]() -> INT_PTR {
            switch (message) {
            case WM_INITDIALOG: {
                // Points at a local of handle_file_in_use, which outlives the dialog because
                // DialogBoxParamW is modal. It is used only during this message.
                const auto *params = reinterpret_cast<const InUseDialogParams *>(lparam);
                translate_dialog(dialog, IDD_FILE_INUSE, true);
                SetDlgItemTextW(dialog, IDC_FILE_INUSE_MSG, params->message.c_str());
                SetDlgItemTextW(dialog, IDC_FILE_INUSE_EDIT, utf8_to_wide(params->process_list).c_str());
                HICON warning = LoadIconW(nullptr, MAKEINTRESOURCEW(32515));
                SendDlgItemMessageW(dialog, IDC_HEADER_ICON, STM_SETICON, WPARAM(warning), 0);
                const int attempt = params->attempt;
                // The three ranges cover every attempt number without overlap, so exactly one help
                // line shows.
                show_help_line(dialog, IDC_FILE_INUSE_HELP_0, attempt <= 0);
                show_help_line(dialog, IDC_FILE_INUSE_HELP_1, attempt == 1);
                show_help_line(dialog, IDC_FILE_INUSE_HELP_2, attempt >= 2);
                // Only the label changes after a first stop; the button still ends the dialog with
                // ANSWER_STOP.
                if (attempt >= 1)
                    SetDlgItemTextW(dialog, ANSWER_STOP, load_wstring(IDS_KILL_PROCESSES).c_str());
                return TRUE;
            }
            case WM_COMMAND: {
                const int id = LOWORD(wparam);
                // A zero high word is a button click. Other identifiers, such as the IDCANCEL sent
                // by Escape, do not close the dialog, so one of the three answers has to be given.
                if (HIWORD(wparam) == 0 &&
                    (id == ANSWER_STOP || id == ANSWER_RETRY || id == ANSWER_CONTINUE)) {
                    EndDialog(dialog, id);
                    return TRUE;
                }
                return FALSE;
            }
            default:
                return FALSE;
            }
        },
        dialog);
}

void enable_protected_renames() {
    const REGSAM access = KEY_ALL_ACCESS | (target_machine == 0x14C ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    kvx::RegKey key;
    // Full access to this machine-wide key normally needs elevation; without it the setting stays
    // as it was.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, access,
                      key.put()) != ERROR_SUCCESS)
        return;
    DWORD one = 1;
    RegSetValueExW(key.get(), L"AllowProtectedRenames", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one),
                   sizeof one);
}

InUseOutcome InstallContext::handle_file_in_use(archive *source, const std::string &prefix_url,
                                                const std::string &prefix_path, const std::string &name,
                                                HWND owner, int &attempt) {
    // After a Continue, later members of the same pass go straight on, with no process listing and
    // no question. extract_archive_entries clears the flag at the start of a pass.
    if (continue_chosen_)
        return continue_with_member(source, prefix_url, prefix_path, name);

    const std::wstring path = member_long_path(prefix_path + name);
    std::vector<RunningProcess> holders = RunningProcess::list_using_module(path);
    std::string list_text;
    for (const RunningProcess &p : holders) {
        std::string shown = p.display_name();
        Log(LOG_DETAIL) << shown << endLog;
        // A Windows edit control breaks lines at "\r\n", not at a bare line feed.
        if (!list_text.empty())
            list_text += "\r\n";
        list_text += shown;
    }

    int answer;
    if (unattended_mode) {
        // Attempts 0, 1 and 2 each stop the holders and extract again. A fourth call for the
        // member arrives with 3, gives up and continues, as if the user had chosen that.
        if (attempt > 2) {
            continue_chosen_ = true;
            return continue_with_member(source, prefix_url, prefix_path, name);
        }
        answer = ANSWER_STOP;
    } else if (holders.empty()) {
        answer = mbox_resource(owner, IDS_EXTRACT_IN_USE, MB_TASKMODAL | MB_ICONWARNING | MB_RETRYCONTINUE,
                               name.c_str());
        // With no known holder there is nothing to kill or wait for, so the stop case only raises
        // the attempt count and extracts again.
        if (answer == IDRETRY)
            answer = ANSWER_STOP;
    } else {
        InUseDialogParams params;
        params.message = load_wstring(IDS_UNABLE_TO_EXTRACT) + L" /" + utf8_to_wide(name);
        params.process_list = list_text;
        params.attempt = attempt;
        Log(LOG_SUMMARY) << "in-use dialog: " << name << " held by " << holders.size() << " process(es)"
                         << endLog;
        answer = int(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FILE_INUSE), owner,
                                     in_use_dialog_proc, reinterpret_cast<LPARAM>(&params)));
        Log(LOG_SUMMARY) << "in-use dialog answer " << answer << endLog;
    }

    switch (answer) {
    case ANSWER_RETRY:
        return IN_USE_EXTRACT_AGAIN;
    case ANSWER_STOP:
        // The holders get the same attempt number that the dialog showed, because the count is
        // raised only after the wait.
        for (const RunningProcess &p : holders)
            p.kill(attempt);
        if (!holders.empty()) {
            // Ending a process takes time, so the file is looked at again until nobody holds it.
            // The first listing comes at once and up to 14 more follow, one second apart. If
            // holders remain, extraction is tried all the same, and a further retry result comes
            // back here with a higher attempt.
            std::vector<RunningProcess> left = RunningProcess::list_using_module(path);
            for (int listing = 1; !left.empty() && listing < STOP_LISTINGS; ++listing) {
                Sleep(1000);
                left = RunningProcess::list_using_module(path);
            }
        }
        ++attempt;
        return IN_USE_EXTRACT_AGAIN;
    case ANSWER_CONTINUE:
        continue_chosen_ = true;
        return continue_with_member(source, prefix_url, prefix_path, name);
    // Covers a dialog that could not be shown, for example. The member continues, but
    // continue_chosen_ stays unset, so the next file in use asks again.
    default:
        return continue_with_member(source, prefix_url, prefix_path, name);
    }
}

InUseOutcome InstallContext::continue_with_member(archive *source, const std::string &prefix_url,
                                                  const std::string &prefix_path, const std::string &name) {
    // Counted as an error and reported as skipped, which keeps run_extraction from recording the
    // package as installed.
    if (replace_on_reboot_disabled()) {
        ++error_count;
        Log(LOG_SUMMARY) << "Not replacing in-use file " << prefix_url << prefix_path << name << endLog;
        return IN_USE_SKIPPED;
    }
    return install_file_on_reboot(source, prefix_url, prefix_path, name) ? IN_USE_SKIPPED : IN_USE_INSTALLED;
}

// Returns true when the ".new" copy could not be extracted, which the caller turns into a skipped
// member. Once the copy exists the result is false, also when scheduling its rename failed; that
// failure is logged and counted here.
bool InstallContext::install_file_on_reboot(archive *source, const std::string &prefix_url,
                                            const std::string &prefix_path, const std::string &name) {
    if (archive::extract_member_to(source, prefix_url, prefix_path, ".new") != EXTRACT_DONE) {
        Log(LOG_SUMMARY) << "Unable to install file " << prefix_url << prefix_path << name << ".new"
                         << endLog;
        ++error_count;
        return true;
    }
    const std::string target = to_backslashes(posix_to_native(prefix_path + name));
    const std::string replacement = to_backslashes(posix_to_native(prefix_path + name + ".new"));
    LongWidePath target_wide(target), replacement_wide(replacement);
    if (target_wide && replacement_wide &&
        MoveFileExW(replacement_wide.get(), target_wide.get(), MOVE_ON_REBOOT)) {
        // Needed only once a rename is pending, so a failed MoveFileExW leaves both the registry
        // and reboot_needed alone.
        enable_protected_renames();
        log_reboot_replace_scheduled(target, replacement);
        reboot_needed = true;
    } else {
        DWORD err = GetLastError();
        log_reboot_replace_failure(target, replacement, err);
        ++error_count;
    }
    return false;
}

void InstallContext::log_reboot_replace_scheduled(const std::string &target, const std::string &source) {
    Log(LOG_SUMMARY) << "Scheduled reboot replacement of file " << target << " with " << source << endLog;
}

void InstallContext::log_reboot_replace_failure(const std::string &target, const std::string &source,
                                                unsigned long error) {
    Log(LOG_SUMMARY) << "Unable to schedule reboot replacement of file " << target << " with " << source
                     << " (Win32 Error " << error << ")" << endLog;
}
