// The local directory page: where archives and index copies are stored or read from.
#include "wizard/local_dir_page.h"

#include "catalogue/index_acquisition.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mkdir.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/progress_page.h"
#include "wizard/startup.h"

#include <shlobj.h>

#include <cwchar>

static StringOption local_package_dir_option("", 'l', "local-package-dir", IDS_HELP_LOCAL_PACKAGE_DIR, false);

namespace {

const char *const last_cache_key = "last-cache";

// The folder browser's state while it is open.
struct BrowseState {
    std::wstring initial;  // local_dir when the browser opened
    std::wstring selected; // the folder selected last
};

std::wstring folder_path(PCIDLIST_ABSOLUTE list) {
    wchar_t path[MAX_PATH];
    if (!list || !SHGetPathFromIDListW(list, path))
        return std::wstring();
    return path;
}

int CALLBACK browse_callback(HWND browser, UINT message, LPARAM lparam, LPARAM data) {
    auto *state = reinterpret_cast<BrowseState *>(data);
    switch (message) {
    case BFFM_INITIALIZED:
        if (!state->initial.empty())
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->initial.c_str()));
        break;
    case BFFM_SELCHANGED:
        state->selected = folder_path(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam));
        break;
    case BFFM_VALIDATEFAILEDW: {
        // A typed name that is no folder: offer to create it beside the selected folder.
        const wchar_t *typed = reinterpret_cast<const wchar_t *>(lparam);
        std::wstring candidate = state->selected + L"\\" + (typed ? typed : L"");
        if (candidate.size() > MAX_PATH - 1)
            candidate.resize(MAX_PATH - 1);
        const bool created = offer_create_dir(browser, wide_to_utf8(candidate)) == 0;
        const std::wstring &select = created ? candidate : state->selected;
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(select.c_str()));
        if (created)
            state->selected = candidate;
        return 1; // keep the browser open
    }
    default:
        break;
    }
    return 0;
}

bool localdir_command_hook(HWND page, int control_id, HWND, int) {
    if (control_id == IDC_LOCAL_DIR_BROWSE)
        browse_for_local_dir(page);
    else if (control_id == IDC_LOCAL_DIR)
        local_dir = get_item_string(page, IDC_LOCAL_DIR);
    return false;
}

// The system's text for an error code, "(unknown error)" when it has none.
std::string system_message(DWORD error) {
    wchar_t text[1000];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                             text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n'))
        --n;
    if (n == 0)
        return "(unknown error)";
    return wide_to_utf8(text, n);
}

// What the attributes of local_dir call for, repeated while the user retries or a missing
// download directory was just created.
int check_local_dir(HWND page) {
    const bool local_install = install_source == IDC_SOURCE_LOCALDIR;
    for (;;) {
        DWORD attributes = INVALID_ATTRIBUTES;
        DWORD error = ERROR_INVALID_NAME;
        LongWidePath wide(local_dir);
        if (wide) {
            attributes = get_wide_attributes(wide.get());
            error = attributes == INVALID_ATTRIBUTES ? GetLastError() : 0;
        }
        if (attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_DIRECTORY)) {
            if (!local_install)
                return PAGE_MOVE_ON;
            find_local_setup_inis(local_dir);
            progress_page.set_next_task(RunIndexLoad);
            return IDD_INSTATUS;
        }
        if (attributes == INVALID_ATTRIBUTES &&
            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            if (local_install) {
                if (mbox_resource(page, IDS_LOCAL_DIR_NOT_FOUND, MB_OKCANCEL | MB_ICONEXCLAMATION,
                                  local_dir.c_str()) == IDCANCEL)
                    return PAGE_STAY;
                progress_page.set_next_task(RunIndexLoad);
                return IDD_INSTATUS;
            }
            if (offer_create_dir(page, local_dir) == 0)
                continue;
            return PAGE_STAY;
        }
        // Something else is in the way (a file, a device, no access).
        if (attributes != INVALID_ATTRIBUTES)
            error = ERROR_DIRECTORY;
        const std::string reason = system_message(error);
        const int answer =
            mbox_resource(page, IDS_LOCAL_DIR_CHDIR_FAILED, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION,
                          local_dir.c_str(), reason.c_str(), static_cast<unsigned>(error));
        if (answer == IDABORT)
            return PAGE_STAY;
        if (answer == IDRETRY)
            continue;
        if (!local_install)
            return PAGE_MOVE_ON;
        progress_page.set_next_task(RunIndexLoad);
        return IDD_INSTATUS;
    }
}

// The files of the two log targets.
struct LogPlaces {
    std::string full;
    std::string summary;
};

LogPlaces current_log_places() {
    return LogPlaces{global_log().target_path(LOG_DETAIL), global_log().target_path(LOG_SUMMARY)};
}

void restore_log_places(const LogPlaces &places) {
    // What LogFile::target_path answers for a level without a target.
    const std::string none = "<no log was in use>";
    global_log().clear_targets();
    if (places.full != none)
        global_log().add_target(LOG_DETAIL, places.full, false);
    if (places.summary != none)
        global_log().add_target(LOG_SUMMARY, places.summary, true);
}

} // namespace

std::string without_trailing_separators(const std::string &text) {
    size_t end = text.find_last_not_of("/\\");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

LocalDirPrefs::LocalDirPrefs() {
    if (!local_package_dir_option.value().empty()) {
        local_dir = local_package_dir_option.value();
        return;
    }
    SettingsStore *store = SettingsStore::instance();
    if (const char *saved = store ? store->lookup(last_cache_key) : nullptr)
        local_dir = saved;
}

void LocalDirPrefs::save() {
    if (SettingsStore *store = SettingsStore::instance())
        store->assign(last_cache_key, local_dir.c_str());
    // Log entries stay in memory until the exit writes them, so the whole log of the run ends
    // up in the new place.
    global_log().clear_targets();
    const std::string root = root_native_path();
    if (!download_only && !root.empty()) {
        make_dirs(MAKE_DIRS_SELF, posix_to_native("/var/log"), 01777);
        global_log().add_target(LOG_DETAIL, posix_to_native("/var/log/setup.log.full"), false);
        global_log().add_target(LOG_SUMMARY, posix_to_native("/var/log/setup.log"), true);
        return;
    }
    const std::string prefix = log_directory_prefix(local_dir);
    global_log().add_target(LOG_DETAIL, prefix + "setup.log.full", false);
    global_log().add_target(LOG_SUMMARY, prefix + "setup.log", true);
}

int offer_create_dir(HWND owner, const std::string &path) {
    if (path.empty())
        return -1;
    if (unattended_mode == 0 &&
        mbox_resource(owner, IDS_CREATE_DIR_QUESTION, MB_YESNO | MB_ICONHAND, path.c_str()) != IDYES)
        return -1;
    if (make_dirs(MAKE_DIRS_SELF, path, 0) == 0)
        return 0;
    note(owner, IDS_CREATE_DIR_FAILED, path.c_str());
    return 1;
}

void browse_for_local_dir(HWND page) {
    const bool local_install = install_source == IDC_SOURCE_LOCALDIR;
    const std::wstring title = load_wstring(local_install ? IDS_SELECT_LOCAL_DIR : IDS_SELECT_DOWNLOAD_DIR);
    BrowseState state;
    state.initial = utf8_to_wide(local_dir);
    if (local_dir.empty())
        state.initial.clear();
    BROWSEINFOW info{};
    info.hwndOwner = page;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    // In the download modes the user may type the name of a folder to be made.
    if (!local_install)
        info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
    info.lpfn = browse_callback;
    info.lParam = reinterpret_cast<LPARAM>(&state);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen)
        return;
    const std::wstring path = folder_path(chosen);
    CoTaskMemFree(chosen);
    if (!path.empty())
        set_item_string(page, IDC_LOCAL_DIR, wide_to_utf8(path));
}

LocalDirPage::LocalDirPage() {
    size_tracker().add_table(local_dir_page_anchors);
}

bool LocalDirPage::create() {
    return create_with_hooks(nullptr, localdir_command_hook, IDD_LOCAL_DIR);
}

void LocalDirPage::page_activated() {
    const bool local_install = install_source == IDC_SOURCE_LOCALDIR;
    ShowWindow(item(IDC_LOCAL_DIR_DOWNLOAD_DESC), local_install ? SW_HIDE : SW_SHOW);
    ShowWindow(item(IDC_LOCAL_DIR_INSTALL_DESC), local_install ? SW_SHOW : SW_HIDE);
    set_item_string(handle(), IDC_LOCAL_DIR, local_dir);
}

int LocalDirPage::back_pressed() {
    local_dir = get_item_string(handle(), IDC_LOCAL_DIR);
    return PAGE_MOVE_ON;
}

int LocalDirPage::next_pressed() {
    const LogPlaces before = current_log_places();
    local_dir = without_trailing_separators(get_item_string(handle(), IDC_LOCAL_DIR));
    LocalDirPrefs::save();
    Log(LOG_SUMMARY) << "Selected local directory: " << local_dir << endLog;
    const int step = check_local_dir(handle());
    // A refused directory may not exist: the logs would be lost at the exit, so they go back
    // where they were until a directory is taken.
    if (step == PAGE_STAY)
        restore_log_places(before);
    return step;
}

int LocalDirPage::unattended_step() {
    // Unattended, only a download directory that cannot be made keeps the page: nobody is
    // there to choose another one.
    const int step = next_pressed();
    return step == PAGE_STAY ? PAGE_CANNOT_DECIDE : step;
}
