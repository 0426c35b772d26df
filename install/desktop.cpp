// Shortcuts of the terminal, their icon files, titles and folders.
#include "install/desktop.h"

#include "core/file_info.h"
#include "core/links.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/platform.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <shlobj.h>

#include <cstdio>

// Writes the terminal's icon files and its start-menu and desktop shortcuts. create_shortcuts
// turns POSIX paths under the root into native ones, writes both icons, then calls make_link for
// the shortcuts whose flags are set. The folders follow install_scope; the title and the
// start-menu folder's suffix follow the target and native architectures. create_shortcuts reads
// the two create_ flags and not the options defined beside them, so the flags must hold the final
// choice before it is called.
BoolOption no_shortcuts_option(false, 'n', "no-shortcuts", IDS_HELP_NO_SHORTCUTS);
BoolOption no_startmenu_option(false, 'N', "no-startmenu", IDS_HELP_NO_STARTMENU);
BoolOption no_desktop_option(false, 'd', "no-desktop", IDS_HELP_NO_DESKTOP);

bool create_desktop_shortcut = false;
bool create_start_menu_shortcut = false;

namespace {

constexpr size_t MAX_FOLDER = 259;
// Icon files at most this large are the program's own from an older release and are replaced.
constexpr int64_t REPLACEABLE_ICON_SIZE = 7022;

const char terminal_target[] = "/bin/kvxterm";
const char terminal_arguments[] = "-i /Korvex-Terminal.ico -";
const char terminal_icon[] = "/Korvex-Terminal.ico";
const char program_icon[] = "/Korvex.ico";

std::string special_folder(int all_users, int current_user) {
    PIDLIST_ABSOLUTE list = nullptr;
    // Any scope other than IDC_ROOT_SYSTEM selects the current user's folder.
    const int which = install_scope == IDC_ROOT_SYSTEM ? all_users : current_user;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, which, &list)) || !list)
        return std::string();
    wchar_t path[MAX_PATH];
    std::string folder;
    if (SHGetPathFromIDListW(list, path))
        folder = wide_to_utf8(path, wcslen(path));
    // The shell allocates the item list with the COM task allocator, so it is freed here whether
    // or not the path conversion worked.
    CoTaskMemFree(list);
    return folder;
}

// `folder` + `tail`, cut so that it stays within 259 characters.
std::string append_limited(const std::string &folder, const std::string &tail) {
    std::string out = folder + tail;
    if (out.size() > MAX_FOLDER)
        out.resize(MAX_FOLDER);
    return out;
}

// The mount lookup needs the POSIX form, so the slashes are turned only after it.
std::string native_under_root(const char *posix) {
    return to_backslashes(posix_to_native(posix));
}

} // namespace

std::string start_menu_suffix_for(uint16_t target, uint16_t native) {
    // Tested before the general case, which would otherwise put the machine name in the suffix of
    // an x86 target.
    if (target == MACHINE_X86 && native != MACHINE_X86)
        return " (32-bit)";
    if (target == native)
        return std::string();
    return " (" + machine_name(target) + ")";
}

std::string start_menu_suffix() {
    return start_menu_suffix_for(target_machine, native_machine());
}

std::string shortcut_title_for(uint16_t target, uint16_t native) {
    // Comes before the equality test, so an x86_64 target has the 64 in its title even on an
    // x86_64 machine.
    if (target == MACHINE_AMD64)
        return "Korvex64 Terminal";
    if (target == native)
        return "Korvex Terminal";
    // Only x86 on a foreign machine gets here: on x86_64 the title stays plain, on ARM64 it
    // becomes "Korvex32 Terminal".
    if (target == MACHINE_X86)
        return native == MACHINE_AMD64 ? "Korvex Terminal" : "Korvex32 Terminal";
    return "Korvex Terminal (" + machine_name(target) + ")";
}

std::string shortcut_title() {
    return shortcut_title_for(target_machine, native_machine());
}

std::string start_menu_special_folder() {
    return special_folder(CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS);
}

std::string desktop_special_folder() {
    return special_folder(CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY);
}

std::string start_menu_folder() {
    // The limit counts UTF-8 bytes and applies at both steps: a 255-byte special folder plus
    // "/Korvex" makes 262, is cut to 259, and the suffix then adds nothing.
    return append_limited(append_limited(start_menu_special_folder(), "/Korvex"), start_menu_suffix());
}

std::string shortcut_path(const std::string &folder, const std::string &title) {
    return folder + "/" + title + ".lnk";
}

void write_icon_file(const std::string &path, const char *resource_name) {
    HMODULE module = GetModuleHandleW(nullptr);
    const std::wstring name = utf8_to_wide(resource_name);
    // The icons are stored under the custom type "FILE" rather than as Windows icon resources, so
    // their bytes can go to disk unchanged.
    HRSRC found = FindResourceW(module, name.c_str(), L"FILE");
    if (!found) {
        // Read before logging, because later calls may overwrite the thread's last error.
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "FindResource failed " << err << endLog;
        return;
    }
    HGLOBAL loaded = LoadResource(module, found);
    // LockResource only yields a pointer into the loaded module, so there is nothing to unlock or
    // free afterwards.
    const void *data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    LongWidePath wide(path);
    if (!data || !wide)
        return;
    // An icon already there stays unless it is small enough to be an older one of the program
    // (the low 32 bits of its size are compared; an unreadable size leaves it alone).
    if (get_wide_attributes(wide.get()) != INVALID_ATTRIBUTES &&
        static_cast<uint32_t>(file_size_wide(wide.get())) > REPLACEABLE_ICON_SIZE)
        return;
    FILE *out = open_wide_file_posix(wide.get(), "wb", 0644);
    if (!out)
        return;
    fwrite(data, 1, size, out);
    fclose(out);
}

void make_link(const std::string &folder, const std::string &title, const std::string &target,
               const std::string &arguments, const std::string &icon) {
    const std::string link = shortcut_path(folder, title);
    // Leaving early also keeps whatever changes were made to an existing shortcut.
    if (exists_posix(link.c_str(), 0) == 0)
        return;
    log_detail_printf("make_link %s, %s, %s", link.c_str(), title.c_str(), target.c_str());
    // PARENT_DIR_OF creates the directories above the link and not one with the link's own name;
    // make_path takes a URL, hence the prefix.
    io_stream::make_path(PARENT_DIR_OF, "file://" + link, 0);
    log_detail_printf("make_link_2 (%s, %s, %s, %s)", target.c_str(), arguments.c_str(), icon.c_str(),
                      link.c_str());
    make_link_2(target, arguments, icon, link);
}

void create_shortcuts() {
    const std::string target = native_under_root(terminal_target);
    const std::string icon = native_under_root(terminal_icon);
    // Both icons are written even when neither shortcut is wanted; only the links depend on the
    // flags.
    write_icon_file(native_under_root(program_icon), "KORVEX.ICON");
    write_icon_file(icon, "KORVEX-TERMINAL.ICON");
    const std::string title = shortcut_title();
    if (create_start_menu_shortcut) {
        const std::string folder = start_menu_folder();
        log_detail_printf("Program directory for program link: %s", folder.c_str());
        make_link(folder, title, target, terminal_arguments, icon);
    }
    if (create_desktop_shortcut) {
        const std::string folder = desktop_special_folder();
        log_detail_printf("Desktop directory for desktop link: %s", folder.c_str());
        make_link(folder, title, target, terminal_arguments, icon);
    }
}
