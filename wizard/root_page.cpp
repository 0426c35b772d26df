// The root page: the installation root and the install scope.
#include "wizard/root_page.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/platform.h"
#include "core/security.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/prop_sheet.h"

#include <shlobj.h>

#include <cctype>
#include <cstring>

// Takes the installation root and scope from the user and refuses a choice that does not fit
// before the wizard moves on. The root enters from the option or the mount table, is shown in the
// edit, and goes back into the mount table on Back and Next; install_scope carries the scope. Next
// saves first, then checks the typed text, the resolved path and the binaries already there, and
// changes the primary group only once all of that has passed. An unattended run takes the same
// path.
StringOption root_option("", 'R', "root", IDS_HELP_ROOT, false);

namespace {

// The radio ids are also the values of install_scope: save stores the checked id as it is, and 0
// stands for no choice.
const int scope_ids[] = {IDC_ROOT_SYSTEM, IDC_ROOT_USER, 0};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The folder browser selects the current root when it opens.
int CALLBACK select_root_callback(HWND browser, UINT message, LPARAM, LPARAM data) {
    // The browser takes a selection only once it is initialized. TRUE says that data is a path
    // string, not an item id list.
    if (message == BFFM_INITIALIZED && data)
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

uint16_t read_pe_machine(const std::string &path) {
    LongWidePath wide(path);
    if (!wide)
        return 0;
    // Sharing for write and delete lets the open succeed on a binary that another process has open
    // for those uses.
    kvx::FileHandle file(CreateFileW(wide.get(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return 0;
    unsigned char header[376];
    DWORD got = 0;
    if (!ReadFile(file.get(), header, sizeof header, &got, nullptr) || got != sizeof header)
        return 0;
    // The four signature bytes at 128 come before the machine word, which is stored low byte
    // first: 0x64, 0x86 gives 0x8664.
    return static_cast<uint16_t>(header[132] | header[133] << 8);
}

// The size test comes first and makes the three indexes valid. "C:\" passes, "C:" is too short,
// and a "\\server\share" path fails because it does not begin with a letter. The cast is needed
// because isalpha is undefined for negative char values.
bool root_form_acceptable(const std::string &text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           is_separator(text[2]);
}

bool is_drive_root(const std::string &root) {
    // For "C:\" the search from index 2 finds nothing but separators; for "C:\kvx" it stops at 'k'
    // and the answer is false.
    size_t first = root.find_first_of("/\\");
    if (first == std::string::npos)
        return false;
    return root.find_first_not_of("/\\", first) == std::string::npos;
}

void apply_scope_rights(HWND page, bool administrator) {
    if (administrator) {
        probe_install_scope();
        return;
    }
    // Overrides any scope chosen earlier, because the only radio left to the user must match
    // install_scope.
    EnableWindow(GetDlgItem(page, IDC_ROOT_SYSTEM), FALSE);
    install_scope = IDC_ROOT_USER;
}

RootPage::RootPage() {
    size_tracker().add_table(root_page_anchors);
}

bool RootPage::create() {
    return PropertyPage::create(IDD_ROOT);
}

bool RootPage::handle_command(int control_id, HWND, int) {
    switch (control_id) {
    case IDC_ROOT_DIR:
    case IDC_ROOT_SYSTEM:
    case IDC_ROOT_USER:
        update_buttons();
        return true;
    case IDC_ROOT_BROWSE:
        browse_for_root();
        return true;
    default:
        return false;
    }
}

void RootPage::init_dialog() {
    // The option wins; the default mount table is loaded only if there is still no root after it.
    if (!root_option.value().empty())
        load_mount_table_for(root_option.value().c_str());
    if (root_native_path().empty())
        load_mount_table("");
    // Taken after both loads, so next_pressed can tell a changed root from the one the page
    // started with.
    initial_root_ = root_native_path();
    // Must come before the radios are set, since it may change install_scope.
    apply_scope_rights(handle(), process_security.in_administrators_group());
    set_checked_radio(handle(), scope_ids, install_scope);
    // A root from the command line is shown as given, so Next checks the text the user wrote
    // (a relative "--root" is refused like a relative typed root); the mount table has its
    // full path.
    set_item_string(handle(), IDC_ROOT_DIR,
                    root_option.value().empty() ? initial_root_ : root_option.value());
}

void RootPage::page_activated() {
    update_buttons();
}

bool RootPage::is_applicable() const {
    return install_source != IDC_SOURCE_DOWNLOAD;
}

void RootPage::update_buttons() {
    if (!owner())
        return;
    const bool complete = !get_item_string(handle(), IDC_ROOT_DIR).empty() && install_scope != 0;
    owner()->set_wizard_buttons(complete ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

void RootPage::browse_for_root() {
    const std::wstring title = load_wstring(IDS_SELECT_ROOT_DIR);
    const std::wstring root = utf8_to_wide(root_native_path());
    BROWSEINFOW info{};
    info.hwndOwner = handle();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = select_root_callback;
    // The callback gets this pointer while the dialog runs, so root and title must live until
    // SHBrowseForFolderW returns. With 0 the callback selects nothing.
    info.lParam = root.empty() ? 0 : reinterpret_cast<LPARAM>(root.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen)
        return;
    wchar_t path[MAX_PATH];
    // Fails for an item without a file system path; the edit then keeps its text.
    if (SHGetPathFromIDListW(chosen, path))
        set_item_string(handle(), IDC_ROOT_DIR, wide_to_utf8(path, wcslen(path)));
    // The shell allocates the id list and leaves it to the caller to free.
    CoTaskMemFree(chosen);
}

void RootPage::save() {
    // With no radio checked the previous scope stays.
    if (int checked = get_checked_radio(handle(), scope_ids))
        install_scope = checked;
    load_mount_table_for(get_item_string(handle(), IDC_ROOT_DIR).c_str());
}

int RootPage::back_pressed() {
    save();
    return PAGE_MOVE_ON;
}

int RootPage::next_pressed() {
    // Comes first because root_native_path below must reflect the edit's present text.
    save();
    // The form is checked on the text as given: the mount table has made it a full path, which
    // would turn "korvex" or "C:" into an absolute path and let it through.
    const std::string given = get_item_string(handle(), IDC_ROOT_DIR);
    const std::string root = root_native_path();
    if (!root_form_acceptable(given)) {
        note(handle(), IDS_ROOT_NOT_ABSOLUTE);
        return PAGE_STAY;
    }
    // The question is asked only for a changed root, so a drive root the page started with passes
    // without it.
    if (root != initial_root_ && is_drive_root(root) && yesno(handle(), IDS_ROOT_IS_DRIVE_ROOT) != IDYES)
        return PAGE_STAY;
    if (root.find(' ') != std::string::npos && yesno(handle(), IDS_ROOT_HAS_BLANKS) != IDYES)
        return PAGE_STAY;

    uint16_t existing = read_pe_machine(root + "\\bin\\korvex1.dll");
    // The second binary is tried only when the first gives no machine type; if both give 0, the
    // root counts as having no installation.
    if (!existing)
        existing = read_pe_machine(root + "\\bin\\kvxcheck.exe");
    if (!existing) {
        no_existing_install = true;
    } else if (existing != target_machine) {
        // Held in named strings so that the pointers passed to the box stay valid during the call.
        const std::string target_name = machine_name(target_machine);
        const std::string existing_name = machine_name(existing);
        mbox_resource(handle(), IDS_ROOT_CPU_MISMATCH, MB_OK, target_name.c_str(), existing_name.c_str(),
                      existing_name.c_str(), existing_name.c_str(), target_name.c_str());
        return PAGE_STAY;
    }

    Log(LOG_SUMMARY) << "root: " << root << (install_scope == IDC_ROOT_USER ? " user" : " system") << endLog;
    // Done after the last refusal, so staying on the page leaves the process's primary group as it
    // was.
    if (install_scope == IDC_ROOT_USER)
        process_security.restore_primary_group();
    else
        process_security.use_admins_primary_group();
    return PAGE_MOVE_ON;
}

int RootPage::unattended_step() {
    // Nobody can correct a refused root in an unattended run: staying would wait for ever.
    const int step = next_pressed();
    return step == PAGE_STAY ? PAGE_CANNOT_DECIDE : step;
}
