// Start-up decisions: the symlink type from the environment and its refusals, the log place, the
// elevated copy's parameters and the hand-over, including a program path that cannot be had; and
// the texts that enter at start-up (arguments, start directory, environment) and leave with the
// elevated copy, with names the ANSI code page cannot hold.
#include "wizard/startup.h"

#include "catalogue/package_meta.h"
#include "core/options/option.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "tests/support/file_text.h"
#include "tests/support/remove_tree.h"
#include "wizard/root_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

// "C:\Users\Jürgen\日本語 ディレクトリ" as UTF-8 and as wide text.
const char juergen_japanese[] = "C:\\Users\\J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
                                "\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";
const wchar_t juergen_japanese_wide[] =
    L"C:\\Users\\J\u00fcrgen\\\u65e5\u672c\u8a9e \u30c7\u30a3\u30ec\u30af\u30c8\u30ea";

std::wstring own_path() {
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::wstring(own, n);
}

std::wstring own_directory() {
    std::wstring path = own_path();
    return path.substr(0, path.rfind(L'\\'));
}

// A new directory under the temporary directory whose last part is `name`.
std::wstring temp_directory(const std::wstring &name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring base = std::wstring(temp) + L"kvx-startup-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base.c_str(), nullptr);
    std::wstring dir = base + L"\\" + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

TEST(SymlinkChoice, FromTheEnvironmentVariable) {
    const struct {
        const char *korvex;
        int mode;
        const char *args;
    } cases[] = {
        {nullptr, SYMLINK_SYS, ""},
        {"", SYMLINK_SYS, ""},
        {"winsymlinks:native", SYMLINK_NATIVE, "--symlink-type native"},
        {"winsymlinks:nativestrict", SYMLINK_NATIVE, "--symlink-type native"},
        {"error_start winsymlinks:wsl", SYMLINK_WSL, "--symlink-type wsl"},
        {"winsymlinks:sys", SYMLINK_SYS, "--symlink-type sys"},
        {"winsymlinks:lnk", SYMLINK_SYS, ""},
        // The search order decides, not the place in the text.
        {"winsymlinks:wsl winsymlinks:native", SYMLINK_NATIVE, "--symlink-type native"},
        {"WINSYMLINKS:NATIVE", SYMLINK_SYS, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.korvex ? c.korvex : "(unset)");
        SymlinkChoice choice = symlink_choice_from_environment(c.korvex);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.child_args, c.args);
    }
}

TEST(SymlinkRefusal, ByTypeAndSystem) {
    const char *wsl = "*** --symlink-type wsl requires Windows 10 1607 or later\n";
    const char *native_old = "*** --symlink-type native requires Windows 6.0 or later\n";
    const char *native_right =
        "*** --symlink-type native requires SeCreateSymbolicLink privilege or 'Developer Mode'\n";
    const char *lnk = "*** --symlink-type lnk is not implemented\n";
    const struct {
        int mode;
        unsigned major, build;
        bool elevating, allowed;
        const char *want;
    } cases[] = {
        {SYMLINK_SYS, 5, 2600, false, false, nullptr},
        {SYMLINK_WSL, 10, 14392, false, false, wsl},
        {SYMLINK_WSL, 10, 14393, false, false, nullptr},
        {SYMLINK_WSL, 6, 9600, false, true, wsl},
        {SYMLINK_WSL, 11, 100, false, false, nullptr},
        {SYMLINK_NATIVE, 5, 2600, true, true, native_old},
        {SYMLINK_NATIVE, 10, 19041, false, false, native_right},
        {SYMLINK_NATIVE, 10, 19041, false, true, nullptr},
        {SYMLINK_NATIVE, 10, 19041, true, false, nullptr}, // the elevated copy checks again
        {SYMLINK_LNK, 10, 19041, false, true, lnk},
        {SYMLINK_LNK, 10, 19041, true, true, lnk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " on " << c.major << "." << c.build);
        const char *got = symlink_refusal(c.mode, c.major, c.build, c.elevating, c.allowed);
        if (c.want)
            EXPECT_STREQ(got, c.want);
        else
            EXPECT_EQ(got, nullptr);
    }
}

TEST(WindowsVersion, EightPointOneAndLaterAreSupported) {
    const struct {
        unsigned major, minor;
        bool supported;
    } cases[] = {{5, 1, false}, {6, 0, false}, {6, 1, false}, {6, 2, false},
                 {6, 3, true},  {6, 4, true},  {10, 0, true}, {11, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        EXPECT_EQ(windows_version_supported(c.major, c.minor), c.supported);
    }
}

TEST(LogDirectory, AddsOneSeparator) {
    EXPECT_EQ(log_directory_prefix("C:\\"), "C:\\");
    EXPECT_EQ(log_directory_prefix("C:\\work"), "C:\\work\\");
    EXPECT_EQ(log_directory_prefix("Z:/tmp/"), "Z:/tmp/");
}

TEST(Elevation, DecisionAndParameters) {
    EXPECT_TRUE(must_elevate(10, false, false));
    EXPECT_FALSE(must_elevate(10, false, true));
    EXPECT_FALSE(must_elevate(10, true, false));
    EXPECT_FALSE(must_elevate(5, false, false));
    EXPECT_EQ(elevated_parameters("--quiet-mode", "--symlink-type native"),
              "--quiet-mode -B --symlink-type native");
    // Without extra arguments a blank stays at the end.
    EXPECT_EQ(elevated_parameters("-q --root \"C:\\K x\"", ""), "-q --root \"C:\\K x\" -B ");
    EXPECT_EQ(elevated_parameters("", ""), " -B ");
}

TEST(Elevation, HandOverReportsEveryOutcome) {
    const struct {
        bool have_path, started, wait;
        int child;
        bool want_started;
        int want_code;
    } cases[] = {
        {false, true, false, 0, false, 1}, // no own path: a failure, never success
        {false, true, true, 0, false, 1},  {true, false, false, 0, false, 1}, {true, true, false, 7, true, 0},
        {true, true, true, 7, true, 7},    {true, true, true, 0, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "path " << c.have_path << " started " << c.started << " wait " << c.wait);
        bool launched = false;
        std::string seen_path, seen_params;
        int code = -1;
        bool started = hand_over_to_elevated_child(
            [&](std::string &path) {
                if (c.have_path)
                    path = "Z:\\k\\setup-x86_64.exe";
                return c.have_path;
            },
            [&](const std::string &path, const std::string &params, bool wait, int &child) {
                launched = true;
                seen_path = path;
                seen_params = params;
                EXPECT_EQ(wait, c.wait);
                child = c.child;
                return c.started;
            },
            "--wait -B ", c.wait, code);
        EXPECT_EQ(started, c.want_started);
        EXPECT_EQ(code, c.want_code);
        EXPECT_EQ(launched, c.have_path);
        if (launched) {
            EXPECT_EQ(seen_path, "Z:\\k\\setup-x86_64.exe");
            EXPECT_EQ(seen_params, "--wait -B ");
        }
    }
}

TEST(CommandLine, ArgumentsFollowTheProgramNameVerbatim) {
    const struct {
        const wchar_t *line;
        const char *arguments;
    } cases[] = {
        {L"setup.exe", ""},
        {L"setup.exe   ", ""},
        {L"setup.exe -q", "-q"},
        {L"\"C:\\Program Files\\setup.exe\" --root \"C:\\K x\"", "--root \"C:\\K x\""},
        // Quotes only toggle: the name runs on to the first blank outside them.
        {L"\"C:\\Program Files\\setup.exe\"--wait -q", "-q"},
        {L"C:\\a\"b c\"\\setup.exe\t -q  --wait ", "-q  --wait "},
        {L"setup.exe --root \"C:\\Users\\J\u00fcrgen\\\u65e5\u672c\u8a9e "
         L"\u30c7\u30a3\u30ec\u30af\u30c8\u30ea\"",
         "--root \"C:\\Users\\J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3"
         "\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(wide_to_codepage(c.line, CP_UTF8));
        EXPECT_EQ(command_line_arguments(c.line), c.arguments);
    }
    EXPECT_EQ(command_line_arguments(nullptr), "");
}

// Run only as the child of the test below: started with a Unicode command line, in a Unicode
// directory and with a Unicode variable, it must see them all as the same UTF-8 text.
TEST(StartupText, DISABLED_ChildSeesItsTextsAsUtf8) {
    std::vector<std::string> arguments = process_arguments();
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], wide_to_codepage(own_path(), CP_UTF8));
    // The last three: the program's own options, parsed as the entry point parses them.
    std::vector<char *> argv = {const_cast<char *>("setup")};
    for (size_t i = arguments.size() - 3; i < arguments.size(); ++i)
        argv.push_back(&arguments[i][0]);
    argv.push_back(nullptr);
    ASSERT_TRUE(GetOption::singleton().parse_command_line(4, argv.data(), nullptr));
    EXPECT_EQ(root_option.value(), juergen_japanese);
    ASSERT_EQ(GetOption::singleton().plain_arguments().size(), 1u);
    EXPECT_EQ(GetOption::singleton().plain_arguments()[0], "J\xc3\xbcrgen");

    std::string expected_dir;
    ASSERT_TRUE(environment_variable(L"KVX_STARTUP_DIR", expected_dir));
    EXPECT_EQ(current_directory(), expected_dir);
    std::string value;
    EXPECT_TRUE(environment_variable(L"KVX_STARTUP_NAME", value));
    EXPECT_EQ(value, juergen_japanese);
    value = "stale";
    EXPECT_TRUE(environment_variable(L"KVX_STARTUP_EMPTY", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(environment_variable(L"KVX_STARTUP_NOT_SET", value));
    // A value longer than the first buffer.
    ASSERT_TRUE(environment_variable(L"KVX_STARTUP_LONG", value));
    EXPECT_EQ(value.size(), 3u * 1000);
}

TEST(StartupText, ArgumentsDirectoryAndEnvironmentArriveAsUtf8) {
    const std::wstring dir = temp_directory(L"\u65e5\u672c\u8a9e \u30c7\u30a3\u30ec\u30af\u30c8\u30ea");
    ASSERT_NE(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
    std::wstring command = L"\"" + own_path() +
                           L"\" --gtest_filter=StartupText.DISABLED_ChildSeesItsTextsAsUtf8 "
                           L"--gtest_also_run_disabled_tests --root \"" +
                           juergen_japanese_wide + L"\" J\u00fcrgen";
    std::wstring long_value;
    for (int i = 0; i < 1000; ++i)
        long_value += L"\u65e5";
    SetEnvironmentVariableW(L"KVX_STARTUP_DIR", dir.c_str());
    SetEnvironmentVariableW(L"KVX_STARTUP_NAME", juergen_japanese_wide);
    SetEnvironmentVariableW(L"KVX_STARTUP_EMPTY", L"");
    SetEnvironmentVariableW(L"KVX_STARTUP_LONG", long_value.c_str());
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi);
    for (const wchar_t *name :
         {L"KVX_STARTUP_DIR", L"KVX_STARTUP_NAME", L"KVX_STARTUP_EMPTY", L"KVX_STARTUP_LONG"})
        SetEnvironmentVariableW(name, nullptr);
    ASSERT_TRUE(started);
    DWORD code = 99;
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 98);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child did not end within 60 s";
    EXPECT_EQ(code, 0u);
}

// The elevated copy gets the arguments as wide text: a stand-in program records the command line
// it was started with. Under Wine "runas" starts the program like "open".
TEST(Elevation, ElevatedCopyGetsNonAsciiArgumentsIntact) {
    const std::wstring dir = temp_directory(L"J\u00fcrgen");
    const std::wstring copy = dir + L"\\setup copy.exe";
    ASSERT_TRUE(CopyFileW((own_directory() + L"\\tools\\standin_shell.exe").c_str(), copy.c_str(), FALSE));
    const std::string parameters =
        elevated_parameters(std::string("--root \"") + juergen_japanese + "\" \"J\xc3\xbcrgen x\"", "");
    int child_code = -1;
    ASSERT_TRUE(launch_elevated(wide_to_codepage(copy, CP_UTF8), parameters, true, child_code));
    EXPECT_EQ(child_code, 0);
    std::istringstream record(kvx_test::read_file_text(wide_to_codepage(copy + L".record", CP_UTF8)));
    std::vector<std::string> args;
    for (std::string line; std::getline(record, line);)
        if (line.rfind("arg=", 0) == 0)
            args.push_back(line.substr(4));
    const std::vector<std::string> expected = {wide_to_codepage(copy, CP_UTF8), "--root", juergen_japanese,
                                               "J\xc3\xbcrgen x", "-B"};
    EXPECT_EQ(args, expected);
    remove_tree(dir);
}

// The presenter start-up installs: a package's one-time message appears as a box with the stop
// icon and the package's text, and its id is stored once the user has seen it. (It is asked to be
// topmost too; Wine's boxes do not show that in their style, so it is not checked here.)
TEST(PackageMessage, ShownAsAStopBoxThenStored) {
    ASSERT_EQ(unattended_mode, 0);
    SettingsStore store;
    set_package_message_presenter(show_package_message);
    packagemeta package("notice-pkg");
    package.message_id = "notice-pkg-1";
    package.message_text = "Read this, J\xc3\xbcrgen";
    std::wstring text;
    HICON icon = nullptr;
    bool found = false;
    std::thread answer([&] {
        for (int i = 0; i < 200 && !found; ++i) {
            HWND box = FindWindowW(L"#32770", L"Korvex Setup");
            DWORD pid = 0;
            if (!box || !GetWindowThreadProcessId(box, &pid) || pid != GetCurrentProcessId()) {
                Sleep(50);
                continue;
            }
            found = true;
            Sleep(100);
            wchar_t buffer[200] = L"";
            GetDlgItemTextW(box, 0xFFFF, buffer, 200);
            text = buffer;
            // The box's icon is a static control holding the system's stop (hand) icon.
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (HICON shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)))
                    icon = shown;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        }
    });
    package.set_binary_picked(true);
    answer.join();
    set_package_message_presenter(nullptr);
    ASSERT_TRUE(found) << "no box within 10 s";
    EXPECT_EQ(text, L"Read this, J\u00fcrgen");
    EXPECT_EQ(icon, LoadIconW(nullptr, MAKEINTRESOURCEW(32513))); // IDI_HAND
    ASSERT_NE(store.lookup("notice-pkg-1"), nullptr);
    EXPECT_STREQ(store.lookup("notice-pkg-1"), "1");

    // Unattended, the presenter shows nothing and says so.
    unattended_mode = 1;
    EXPECT_FALSE(show_package_message("not shown"));
    unattended_mode = 0;
}

TEST(Elevation, OwnPathIsTheProgramsWidePath) {
    std::string path;
    ASSERT_TRUE(own_program_path(path));
    EXPECT_EQ(utf8_to_wide(path), own_path());
}

} // namespace
