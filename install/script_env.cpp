// The reduced environment of maintenance scripts and the interpreters' command words.
#include "install/script_env.h"

#include "core/log.h"
#include "core/mount.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "install/desktop.h"

#include <mutex>
#include <vector>

namespace {

// Strips the process's own environment down to a few kept variables, adds the ones maintenance
// scripts read, and builds the quoted command words that start bash, dash and cmd. The change
// applies to the whole process, and children inherit it by default. prepare_once does this a
// single time behind environment_once and also fills bash_path and dash_path, so the bash and dash
// commands call prepare_script_environment before reading them. The cmd word uses neither path and
// asks Windows for the directory on each call.
std::once_flag environment_once;
std::string bash_path;
std::string dash_path;

bool starts_with_nocase(const std::wstring &text, const wchar_t *prefix) {
    size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// The first list must match the whole name, the last two only its start: SystemRoot and
// USERPROFILE stay, while KORVEXROOT does not pass as KORVEX and is dropped.
bool is_kept_name(const std::wstring &name) {
    static const wchar_t *const whole[] = {L"comspec", L"KORVEX", L"path", L"programdata", L"windir"};
    for (const wchar_t *w : whole)
        if (_wcsicmp(name.c_str(), w) == 0)
            return true;
    return starts_with_nocase(name, L"system") || starts_with_nocase(name, L"user");
}

// A null value deletes the variable; a pointer to an empty string still counts as a value to set.
void set_variable(const char *name, const std::string *value) {
    std::wstring wname = utf8_to_wide(name);
    std::wstring wvalue = value ? utf8_to_wide(*value) : std::wstring();
    if (!SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr)) {
        DWORD err = GetLastError();
        // Removing a variable that is not there fails with 203 (ERROR_ENVVAR_NOT_FOUND).
        if (value || err != ERROR_ENVVAR_NOT_FOUND)
            Log(LOG_SUMMARY) << "SetEnvironmentVariableW(" << name << ") failed: " << err << endLog;
    }
}

void set_variable(const char *name, const std::string &value) {
    set_variable(name, &value);
}
void remove_variable(const char *name) {
    set_variable(name, nullptr);
}

std::string get_variable(const wchar_t *name) {
    // The first call returns the size with the terminating zero, the second the length without it:
    // for "abc" 4, then 3, and the resize drops the spare character. Unset and empty variables
    // both give an empty string.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::string();
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, &value[0], n);
    value.resize(n);
    return wide_to_codepage(value, CP_UTF8);
}

// Names of every variable of the process environment. Entries that begin with "=" hold the
// per-drive current directories, not variables, and are left alone.
std::vector<std::wstring> environment_names() {
    std::vector<std::wstring> names;
    wchar_t *block = GetEnvironmentStringsW();
    if (!block) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "GetEnvironmentStringsW() failed: " << err << endLog;
        return names;
    }
    // The block is a run of zero-terminated "name=value" strings closed by an empty one, so the
    // step skips each string and its terminator.
    for (const wchar_t *p = block; *p; p += wcslen(p) + 1) {
        if (*p == L'=')
            continue;
        const wchar_t *eq = wcschr(p, L'=');
        names.emplace_back(p, eq ? size_t(eq - p) : wcslen(p));
    }
    FreeEnvironmentStringsW(block);
    return names;
}

const char *symlink_word() {
    switch (symlink_mode) {
    case SYMLINK_NATIVE:
        return "winsymlinks:native";
    case SYMLINK_WSL:
        return "winsymlinks:wsl";
    default:
        return "winsymlinks:sys";
    }
}

std::string windows_directory() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "GetSystemWindowsDirectoryW() failed: " << err << endLog;
        return std::string();
    }
    return wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
}

std::string backslashed_native(const std::string &posix) {
    std::string native = posix_to_native(posix);
    for (char &c : native)
        if (c == '/')
            c = '\\';
    return native;
}

void prepare_once() {
    // The shortcuts' folders are found through the environment this reduces.
    remember_shortcut_folders();
    std::string old_korvex = get_variable(L"KORVEX");
    for (const std::wstring &name : environment_names())
        if (!is_kept_name(name))
            SetEnvironmentVariableW(name.c_str(), nullptr);

    // Old words stay in front: "abc" becomes "abc winsymlinks:native" in native mode, and an empty
    // old value leaves no leading blank.
    std::string korvex = old_korvex.empty() ? std::string() : old_korvex + " ";
    set_variable("KORVEX", korvex + symlink_word());
    set_variable("KORVEXROOT", root_native_path());
    if (install_scope == IDC_ROOT_SYSTEM)
        set_variable("KORVEXFORALL", std::string("-A"));
    else
        remove_variable("KORVEXFORALL");
    // This variable and the next are set only when they apply; the loop above has already tried to
    // remove inherited ones, since is_kept_name refuses both names.
    std::string suffix = start_menu_suffix();
    if (!suffix.empty())
        set_variable("KORVEX_START_MENU_SUFFIX", suffix);
    if (no_startmenu_option.value() || no_shortcuts_option.value())
        set_variable("KORVEX_SETUP_OPTIONS", std::string("no-startmenu"));
    // Works from the current PATH, so it relies on is_kept_name having spared that variable;
    // otherwise the Windows entries would be lost.
    set_script_search_path();
    set_variable("SHELL", std::string("/bin/bash"));
    set_variable("TEMP", backslashed_native("/tmp"));
    set_variable("TERM", std::string("dumb"));
    set_variable("TMP", std::string("/tmp"));

    bash_path = backslashed_native("/bin/bash.exe");
    dash_path = backslashed_native("/bin/dash.exe");
}

} // namespace

// The first call fixes the result: scope, root, symlink mode and options are read then, and later
// changes to them are not picked up, so they must be settled before the first ScriptEntry is
// built. Nothing reached from prepare_once may call this, because call_once cannot be re-entered
// on the same flag.
void prepare_script_environment() {
    std::call_once(environment_once, prepare_once);
}

void set_script_search_path() {
    std::string old_path = get_variable(L"PATH");
    std::string value = backslashed_native("/bin") + ";" + backslashed_native("/usr/sbin") + ";" +
                        backslashed_native("/sbin");
    std::string windir = windows_directory();
    if (!windir.empty() && windir.back() != '\\')
        windir += '\\';
    std::string windir_bare = windir.empty() ? std::string() : windir.substr(0, windir.size() - 1);
    size_t start = 0;
    // Without a Windows directory the loop is skipped and only the three root directories remain.
    // An empty entry, as after a trailing ';', matches neither test and is dropped.
    while (!windir.empty() && start <= old_path.size()) {
        size_t end = old_path.find(';', start);
        if (end == std::string::npos)
            end = old_path.size();
        std::string entry = old_path.substr(start, end - start);
        // The prefix test includes the backslash: with C:\Windows, the entries C:\Windows and
        // C:\Windows\System32 are kept but C:\WindowsApps is not.
        if (_stricmp(entry.c_str(), windir_bare.c_str()) == 0 ||
            (entry.size() >= windir.size() && _strnicmp(entry.c_str(), windir.c_str(), windir.size()) == 0))
            value += ";" + entry;
        start = end + 1;
    }
    set_variable("PATH", value);
}

std::string quote_argument(const std::string &word) {
    // An empty word must still be quoted, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos)
        return word;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote. Before
        // other characters they are copied as they are.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// The interpreter paths go on a command line: unquoted, a root holding a blank would make
// CreateProcess start whatever program the first word names.
std::string quoted_bash_command() {
    prepare_script_environment();
    return quote_argument(bash_path);
}

std::string quoted_dash_command() {
    prepare_script_environment();
    return quote_argument(dash_path);
}

// A bare "cmd.exe" is searched for in the program's own folder first; take the one in the
// system directory.
std::string quoted_cmd_command() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    std::string dir;
    if (n == 0 || n >= MAX_PATH) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "GetSystemDirectoryW() failed: " << err << endLog;
        dir = windows_directory() + "\\System32";
    } else {
        dir = wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
    }
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return quote_argument(dir + "\\cmd.exe");
}
