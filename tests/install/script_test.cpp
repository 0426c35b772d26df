// The script runner: script records, the scripts' environment, the interpreters' command lines,
// captured output, the ".done" marks and script groups. Batch files run through Wine's own
// cmd.exe; shell scripts through a stand-in bash.exe/dash.exe under the root that records what
// it was given.
#include "install/script.h"

#include "core/log.h"
#include "core/mount.h"
#include "core/platform.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "install/desktop.h"
#include "install/script_env.h"
#include "streams/io_stream.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// A root whose path holds blanks and parentheses, so a command word that is not quoted breaks.
// It lies in a directory of this process, where a decoy program stands at the root path's first
// blank: an unquoted interpreter path would start it.
std::string base_dir;
std::string root;
std::string decoy;
// The kept variables as this process had them before the scripts' environment was made.
std::map<std::string, std::string> kept_before;

std::string native(const std::string &posix) {
    std::string n = root + posix;
    for (char &c : n)
        if (c == '/')
            c = '\\';
    return n;
}

void write_file(const std::string &path, const std::string &text) {
    FILE *f = _wfopen(utf8_to_wide(path).c_str(), L"wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string read_file(const std::string &path) { return kvx_test::read_file_text(path); }

bool file_exists(const std::string &path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string own_directory() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::string path = wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
    return path.substr(0, path.rfind('\\'));
}

std::string upper(std::string s) {
    for (char &c : s)
        c = char(toupper((unsigned char)c));
    return s;
}

// One run recorded by the stand-in shell.
struct ShellRecord {
    std::string command_line;
    std::string directory;
    std::map<std::string, std::string> environment; // upper-case names
    std::vector<std::string> arguments;
    int exit_code = -1;
};

// The runs recorded in <root>\bin\<shell>.exe.record, oldest first; the file is removed.
std::vector<ShellRecord> take_records(const std::string &shell) {
    std::string path = native("/bin/" + shell + ".exe.record");
    std::istringstream in(read_file(path));
    DeleteFileW(utf8_to_wide(path).c_str());
    std::vector<ShellRecord> records(1);
    std::string line;
    while (std::getline(in, line)) {
        ShellRecord &r = records.back();
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "cmdline")
            r.command_line = value;
        else if (key == "cwd")
            r.directory = value;
        else if (key == "env") {
            size_t e = value.find('=');
            r.environment[upper(value.substr(0, e))] = value.substr(e + 1);
        } else if (key == "arg")
            r.arguments.push_back(value);
        else if (key == "exit")
            r.exit_code = atoi(value.c_str());
        else if (key == "end")
            records.emplace_back();
    }
    records.pop_back();
    return records;
}

// Variables of this process, upper-case names.
std::map<std::string, std::string> own_environment() {
    std::map<std::string, std::string> env;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; *p; p += wcslen(p) + 1) {
        if (*p == L'=')
            continue;
        std::string entry = wide_to_codepage(std::wstring(p), CP_UTF8);
        size_t e = entry.find('=');
        env[upper(entry.substr(0, e))] = entry.substr(e + 1);
    }
    FreeEnvironmentStringsW(block);
    return env;
}

std::string full_log_path() {
    return native("/var/log/test-setup.log.full");
}

// Everything logged so far, as the full log file shows it.
std::string logged_text() {
    global_log().write_all_targets();
    return read_file(full_log_path());
}

// The decoy at the root path's first blank never ran.
void expect_no_decoy_run() {
    EXPECT_FALSE(file_exists(decoy + ".record")) << "a command line started " << decoy;
}

// Prepares the root and the environment once for the whole program: the environment of
// scripts is made once per process.
class ScriptRoot : public ::testing::Environment {
public:
    void SetUp() override {
        base_dir = "Z:\\tmp\\kvx-script-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(utf8_to_wide(base_dir).c_str(), nullptr);
        root = base_dir + "\\kvx progress (root)";
        decoy = base_dir + "\\kvx.exe";
        for (const char *dir : {"", "/bin", "/etc", "/etc/postinstall", "/etc/preremove", "/var", "/var/log",
                                "/tmp", "/usr", "/usr/sbin", "/sbin"})
            CreateDirectoryW(utf8_to_wide(native(dir)).c_str(), nullptr);
        std::string standin = own_directory() + "\\tools\\standin_shell.exe";
        for (const char *shell : {"bash", "dash"})
            ASSERT_TRUE(CopyFileW(utf8_to_wide(standin).c_str(),
                                  utf8_to_wide(native(std::string("/bin/") + shell + ".exe")).c_str(), FALSE))
                << standin;
        ASSERT_TRUE(CopyFileW(utf8_to_wide(standin).c_str(), utf8_to_wide(decoy).c_str(), FALSE)) << decoy;
        for (const wchar_t *name : {L"ComSpec", L"ProgramData", L"windir"}) {
            wchar_t value[MAX_PATH];
            DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
            if (n > 0 && n < MAX_PATH)
                kept_before[upper(wide_to_codepage(name, CP_UTF8))] =
                    wide_to_codepage(std::wstring(value, n), CP_UTF8);
        }
        load_mount_table(root);
        global_log().add_target(LOG_DETAIL, full_log_path(), false);

        if (GetEnvironmentVariableW(L"KVX_SCRIPT_ENV_VARIANT", nullptr, 0) > 0) {
            // The other answers of every row, for ScriptEnvironment.DISABLED_OtherRunState.
            SetEnvironmentVariableW(L"KVX_SCRIPT_ENV_VARIANT", nullptr);
            symlink_mode = SYMLINK_SYS;
            target_machine = MACHINE_X86;
            install_scope = IDC_ROOT_USER;
            no_shortcuts_option.take_value(nullptr, 0);
            SetEnvironmentVariableW(L"KORVEX", nullptr);
            SetEnvironmentVariableW(L"KORVEXFORALL", L"-A");
            prepare_script_environment();
            return;
        }
        symlink_mode = SYMLINK_NATIVE;
        target_machine = native_machine();
        install_scope = IDC_ROOT_SYSTEM;
        SetEnvironmentVariableW(L"KORVEX", L"abc");
        SetEnvironmentVariableW(L"KVX_SHOULD_GO", L"1");
        SetEnvironmentVariableW(L"HOME", L"C:\\users\\someone");
        prepare_script_environment();
    }

    void TearDown() override {
        std::wstring line = utf8_to_wide("cmd.exe /c rd /s /q \"" + base_dir + "\"");
        STARTUPINFOW si = {sizeof si};
        PROCESS_INFORMATION pi;
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &si, &pi)) {
            WaitForSingleObject(pi.hProcess, 30000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

const auto *const script_root = ::testing::AddGlobalTestEnvironment(new ScriptRoot);

} // namespace

TEST(ScriptEntry, SplitsPathIntoStratumTypeAndExtension) {
    struct Case {
        const char *path;
        const char *basename;
        const char *extension;
        char stratum;
        char type;
    };
    const Case cases[] = {
        {"/etc/postinstall/0p_fonts.sh", "0p_fonts.sh", "sh", '0', 'p'},
        {"/etc/postinstall/zr_last.sh", "zr_last.sh", "sh", 'z', 'r'},
        {"/etc/postinstall/_p_x.sh", "_p_x.sh", "sh", '_', 'r'},
        {"/etc/postinstall/ab.sh", "ab.sh", "sh", '_', 'r'},
        {"/etc/postinstall/1r_y.sh", "1r_y.sh", "sh", '_', 'r'},
        {"/etc/postinstall/0x_y.bat", "0x_y.bat", "bat", '_', 'r'},
        {"/etc/postinstall/x.sh.done", "x.sh.done", "done", '_', 'r'},
        {"/etc/postinstall/README", "README", "", '_', 'r'},
        {"/etc/post.d/README", "README", "d/README", '_', 'r'},
        {"noslash.cmd", "", "cmd", '_', 'r'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ScriptEntry s(c.path);
        EXPECT_EQ(s.full_path(), c.path);
        EXPECT_EQ(s.basename(), c.basename);
        EXPECT_EQ(s.extension(), c.extension);
        EXPECT_EQ(s.stratum(), c.stratum);
        EXPECT_EQ(s.type(), c.type);
    }
}

TEST(ScriptEntry, MatchesStrataAndTypesButNeverADoneMark) {
    ScriptEntry perpetual("/etc/postinstall/0p_a.sh");
    ScriptEntry once("/etc/postinstall/b.sh");
    ScriptEntry done("/etc/postinstall/0p_a.sh.done");
    EXPECT_TRUE(perpetual.matches("", ""));
    EXPECT_TRUE(perpetual.matches("0z", "p"));
    EXPECT_FALSE(perpetual.matches("_", ""));
    EXPECT_TRUE(perpetual.is_perpetual_in("0"));
    EXPECT_FALSE(perpetual.is_run_once_in("0"));
    EXPECT_TRUE(once.is_run_once_in("_"));
    EXPECT_TRUE(once.is_runnable("0_z", "r"));
    EXPECT_TRUE(done.matches("0", "p"));
    EXPECT_FALSE(done.is_runnable("", ""));
    EXPECT_FALSE(done.is_perpetual_in("0"));
    EXPECT_FALSE(done.is_run_once_in(""));
    EXPECT_TRUE(ScriptEntry("/x/ab") < ScriptEntry("/a/abc"));
    EXPECT_FALSE(ScriptEntry("/a/b") < ScriptEntry("/z/b"));
}

TEST(ScriptEntry, RecognisesPostinstallMembers) {
    struct Case {
        const char *member;
        bool expected;
    };
    const Case cases[] = {
        {"etc/postinstall/a.sh", true},     {"/etc/postinstall/a.sh", true},
        {"etc/postinstall/", false},        {"/etc/postinstall/", false},
        {"etc/postinstall/sub/", false},    {"usr/etc/postinstall/a.sh", false},
        {"etc/preremove/a.sh", false},      {"", false},
        {"etc/postinstall/sub/b.sh", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(ScriptEntry::is_postinstall_path(c.member), c.expected);
    }
}

TEST(ScriptEnvironment, ShellSeesExactlyTheReducedEnvironment) {
    write_file(native("/etc/postinstall/0p_env.sh"), "echo hi\nexit 0\n");
    EXPECT_EQ(ScriptEntry("/etc/postinstall/0p_env.sh").run(), 0);
    std::vector<ShellRecord> runs = take_records("bash");
    ASSERT_EQ(runs.size(), 1u);
    const ShellRecord &r = runs[0];

    // The interpreter's path is quoted: the blank in the root would otherwise split it and start
    // the decoy. (Wine hands the child a quoted line either way, so the command as built is
    // checked in the log too.)
    EXPECT_EQ(r.command_line,
              "\"" + native("/bin/bash.exe") + "\" --norc --noprofile \"/etc/postinstall/0p_env.sh\"");
    EXPECT_NE(logged_text().find("running: \"" + native("/bin/bash.exe") +
                                 "\" --norc --noprofile \"/etc/postinstall/0p_env.sh\""),
              std::string::npos);
    expect_no_decoy_run();
    ASSERT_EQ(r.arguments.size(), 4u);
    EXPECT_EQ(r.arguments[0], native("/bin/bash.exe"));
    EXPECT_EQ(r.arguments[3], "/etc/postinstall/0p_env.sh");
    std::string cwd = r.directory;
    if (!cwd.empty() && cwd.back() == '\\')
        cwd.pop_back();
    EXPECT_EQ(upper(cwd), upper(root));

    // The set variables, each with its value.
    const std::map<std::string, std::string> expected = {
        {"KORVEX", "abc winsymlinks:native"},
        {"KORVEXROOT", root},
        {"KORVEXFORALL", "-A"},
        {"SHELL", "/bin/bash"},
        {"TEMP", native("/tmp")},
        {"TMP", "/tmp"},
        {"TERM", "dumb"},
    };
    for (const auto &kv : expected) {
        SCOPED_TRACE(kv.first);
        ASSERT_TRUE(r.environment.count(kv.first));
        EXPECT_EQ(r.environment.at(kv.first), kv.second);
    }
    // Options not given, and the target is the machine's own architecture.
    EXPECT_FALSE(r.environment.count("KORVEX_SETUP_OPTIONS"));
    EXPECT_FALSE(r.environment.count("KORVEX_START_MENU_SUFFIX"));
    std::string path = r.environment.count("PATH") ? r.environment.at("PATH") : std::string();
    std::string roots = native("/bin") + ";" + native("/usr/sbin") + ";" + native("/sbin");
    EXPECT_EQ(path.substr(0, roots.size()), roots);

    // Every other name is one of the kept ones; the variables of the test's own are gone.
    const std::set<std::string> set_names = {"KORVEX",
                                             "KORVEXROOT",
                                             "KORVEXFORALL",
                                             "KORVEX_START_MENU_SUFFIX",
                                             "KORVEX_SETUP_OPTIONS",
                                             "SHELL",
                                             "TEMP",
                                             "TMP",
                                             "TERM",
                                             "PATH"};
    const std::set<std::string> kept_names = {"COMSPEC", "PROGRAMDATA", "WINDIR"};
    // Wine adds its own WINE... variables to every process it starts (WINE.md); Windows does not.
    std::map<std::string, std::string> seen;
    for (const auto &kv : r.environment)
        if (kv.first.rfind("WINE", 0) != 0)
            seen.insert(kv);
    for (const auto &kv : seen) {
        SCOPED_TRACE(kv.first);
        bool allowed = set_names.count(kv.first) || kept_names.count(kv.first) ||
                       kv.first.rfind("SYSTEM", 0) == 0 || kv.first.rfind("USER", 0) == 0;
        EXPECT_TRUE(allowed);
    }
    EXPECT_FALSE(r.environment.count("KVX_SHOULD_GO"));
    EXPECT_FALSE(r.environment.count("HOME"));
    EXPECT_EQ(seen, own_environment());
    // The kept names are matched without regard to case (Wine spells them "ComSpec",
    // "ProgramData", "windir"): each arrives with its value, and PATH keeps the Windows directory.
    ASSERT_EQ(kept_before.size(), kept_names.size());
    for (const auto &kv : kept_before) {
        SCOPED_TRACE(kv.first);
        ASSERT_TRUE(r.environment.count(kv.first));
        EXPECT_EQ(r.environment.at(kv.first), kv.second);
    }
    wchar_t windir[MAX_PATH];
    UINT windir_length = GetSystemWindowsDirectoryW(windir, MAX_PATH);
    const std::string windows = upper(wide_to_codepage(std::wstring(windir, windir_length), CP_UTF8));
    bool windows_in_path = false;
    std::istringstream entries(path);
    for (std::string entry; std::getline(entries, entry, ';');)
        windows_in_path = windows_in_path || upper(entry) == windows;
    EXPECT_TRUE(windows_in_path) << path;

    // A perpetual script is never marked done.
    EXPECT_TRUE(file_exists(native("/etc/postinstall/0p_env.sh")));
    EXPECT_FALSE(file_exists(native("/etc/postinstall/0p_env.sh.done")));
}

TEST(ScriptEnvironment, SearchPathKeepsOnlyTheWindowsDirectory) {
    wchar_t windir[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(windir, MAX_PATH);
    std::string w = wide_to_codepage(std::wstring(windir, n), CP_UTF8);
    std::string old_path =
        w + "\\system32;C:\\tools;" + w + ";" + w + "x\\bin;" + upper(w) + "\\System32\\Wbem";
    SetEnvironmentVariableW(L"PATH", utf8_to_wide(old_path).c_str());
    set_script_search_path();
    wchar_t buffer[4096];
    DWORD len = GetEnvironmentVariableW(L"PATH", buffer, 4096);
    std::string roots = native("/bin") + ";" + native("/usr/sbin") + ";" + native("/sbin");
    EXPECT_EQ(wide_to_codepage(std::wstring(buffer, len), CP_UTF8),
              roots + ";" + w + "\\system32;" + w + ";" + upper(w) + "\\System32\\Wbem");
}

TEST(ScriptRun, RunOnceShellScriptIsMarkedDoneAndExitCodesComeBack) {
    struct Case {
        const char *path;
        const char *body;
        int expected;
        const char *shell;
    };
    const Case cases[] = {
        {"/etc/postinstall/a.sh", "exit 0\n", 0, "bash"},
        {"/etc/postinstall/b.sh", "exit 1\n", 1, "bash"},
        {"/etc/postinstall/c.dash", "true\nexit 7\n", 7, "dash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string done = native(std::string(c.path) + ".done");
        write_file(done, "older mark\n");
        write_file(native(c.path), c.body);
        EXPECT_EQ(ScriptEntry(c.path).run(), c.expected);
        std::vector<ShellRecord> runs = take_records(c.shell);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments.back(), c.path);
        if (c.expected == 0) {
            EXPECT_FALSE(file_exists(native(c.path)));
            EXPECT_EQ(read_file(done), c.body);
        } else {
            // A failed run-once script stays to be tried again, and its old mark is gone.
            EXPECT_TRUE(file_exists(native(c.path)));
            EXPECT_FALSE(file_exists(done));
            EXPECT_NE(logged_text().find("abnormal exit: exit code=" + std::to_string(c.expected)),
                      std::string::npos);
        }
    }
    std::vector<ShellRecord> dash_runs;
    write_file(native("/etc/postinstall/d.dash"), "exit 0\n");
    EXPECT_EQ(ScriptEntry("/etc/postinstall/d.dash").run(), 0);
    dash_runs = take_records("dash");
    ASSERT_EQ(dash_runs.size(), 1u);
    EXPECT_EQ(dash_runs[0].command_line, "\"" + native("/bin/dash.exe") + "\" \"/etc/postinstall/d.dash\"");
    EXPECT_NE(logged_text().find("running: \"" + native("/bin/dash.exe") + "\" \"/etc/postinstall/d.dash\""),
              std::string::npos);
    expect_no_decoy_run();
}

// A shell script's POSIX name may hold characters a Windows name cannot (stored mapped), and
// the name must reach the interpreter as one whole argument.
TEST(ScriptRun, ShellScriptNameArrivesAsOneArgument) {
    const char *const names[] = {"/etc/postinstall/q\"x.sh", "/etc/postinstall/q\" -c \"exit 9.sh",
                                 "/etc/postinstall/two \"\" quotes.dash", "/etc/postinstall/blank name.sh"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::unique_ptr<io_stream> out(io_stream::open(std::string("kvxfile://") + name, "wb", 0644));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->write("exit 0\n", 7), 7);
        out.reset();
        EXPECT_EQ(ScriptEntry(name).run(), 0);
        std::string shell = std::string(name).rfind(".dash") != std::string::npos ? "dash" : "bash";
        std::vector<ShellRecord> runs = take_records(shell);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments.back(), name) << runs[0].command_line;
        EXPECT_EQ(runs[0].arguments.size(), shell == "bash" ? 4u : 2u) << runs[0].command_line;
    }
    expect_no_decoy_run();
}

TEST(ScriptRun, BatchScriptOutputGoesToTheFullLogAndSuccessMarksItDone) {
    write_file(native("/etc/postinstall/ok.bat"), "@echo batch says hello from %CD%\r\n@exit /b 0\r\n");
    EXPECT_EQ(ScriptEntry("/etc/postinstall/ok.bat").run(), 0);
    EXPECT_FALSE(file_exists(native("/etc/postinstall/ok.bat")));
    EXPECT_TRUE(file_exists(native("/etc/postinstall/ok.bat.done")));
    std::string log = logged_text();
    EXPECT_NE(log.find("running: "), std::string::npos);
    EXPECT_NE(log.find("cmd.exe /c \"\"" + native("/etc/postinstall/ok.bat") + "\"\""), std::string::npos);
    // The script ran from the root directory.
    EXPECT_NE(upper(log).find(upper("batch says hello from " + root)), std::string::npos);
    // The capture file is gone. It is deleted while the console process that came with cmd.exe may
    // still hold an inherited handle for a moment, so it can stay delete-pending briefly.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int wait = 0; wait < 50; ++wait) {
        WIN32_FIND_DATAW found;
        h = FindFirstFileW(utf8_to_wide(native("/var/log/setup.log.run*")).c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            break;
        FindClose(h);
        Sleep(100);
    }
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

// Characters cmd.exe gives a meaning to on its command line, in the script's name: the script
// itself runs, and nothing of its name is expanded or taken for a second command. Quotes do not
// stop cmd from expanding "%name%", so a path holding '%' must not stand on cmd's line at all.
TEST(ScriptRun, BatchScriptNamesWithCmdCharactersRunAsThemselves) {
    struct Case {
        const char *name;
        bool through_variable;
        // Wine's cmd also expands "%name%" inside the value of a variable, which cmd on Windows
        // does not; there the outcome of a name holding a defined variable cannot be checked.
        bool outcome_checked;
    };
    const Case cases[] = {
        {"/etc/postinstall/pct%windir%.bat", true, false},
        {"/etc/postinstall/pct%x.cmd", true, true},
        {"/etc/postinstall/amp & caret^ (x).bat", false, true},
        {"/etc/postinstall/both%OS%&a.bat", true, true},
    };
    const std::string on_line = "cmd.exe /c \"\"%KORVEX_SCRIPT_PATH%\"\"";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(native(c.name), "@echo ran-as-itself\r\n@exit /b 4\r\n");
        size_t seen = logged_text().size();
        int result = ScriptEntry(c.name).run();
        if (c.outcome_checked)
            EXPECT_EQ(result, 4);
        EXPECT_TRUE(file_exists(native(c.name)));
        std::string log = logged_text().substr(seen);
        if (c.through_variable)
            EXPECT_NE(log.find(on_line), std::string::npos) << log;
        else
            EXPECT_NE(log.find("cmd.exe /c \"\"" + native(c.name) + "\"\""), std::string::npos) << log;
        EXPECT_EQ(GetEnvironmentVariableW(L"KORVEX_SCRIPT_PATH", nullptr, 0), 0u);
    }
}

TEST(ScriptRun, FailingBatchScriptKeepsItsNameAndIsReported) {
    write_file(native("/etc/postinstall/fail.bat"), "@echo about to fail\r\n@exit /b 3\r\n");
    write_file(native("/etc/postinstall/good.cmd"), "@echo fine\r\n");
    std::vector<ScriptEntry> scripts = {
        ScriptEntry("/etc/postinstall/good.cmd"), ScriptEntry("/etc/postinstall/fail.bat"),
        ScriptEntry("/etc/postinstall/missing.sh"), ScriptEntry("/etc/postinstall/README")};
    std::string report = "earlier\r\n";
    {
        RunScript group("_/demo", scripts);
        group.run_all(report);
        EXPECT_EQ(group.done(), 4);
    }
    EXPECT_EQ(report, "earlier\r\nPackage: _/demo\r\n\tfail.bat exit code 3\r\n");
    EXPECT_TRUE(file_exists(native("/etc/postinstall/fail.bat")));
    EXPECT_FALSE(file_exists(native("/etc/postinstall/fail.bat.done")));
    EXPECT_TRUE(file_exists(native("/etc/postinstall/good.cmd.done")));
    std::string log = logged_text();
    EXPECT_NE(log.find("about to fail"), std::string::npos);
    EXPECT_NE(log.find("abnormal exit: exit code=3"), std::string::npos);
    EXPECT_NE(log.find("can't run /etc/postinstall/missing.sh: No such file"), std::string::npos);
}

TEST(ScriptRun, ScriptsThatCannotRun) {
    write_file(native("/etc/postinstall/README"), "read me\n");
    write_file(native("/etc/postinstall/x.py"), "print(1)\n");
    EXPECT_EQ(ScriptEntry("/etc/postinstall/README").run(), SCRIPT_NOT_RUN);
    EXPECT_EQ(ScriptEntry("/etc/postinstall/x.py").run(), SCRIPT_NOT_RUN);
    EXPECT_EQ(ScriptEntry("/etc/postinstall/gone.bat").run(), SCRIPT_NOT_RUN);
    EXPECT_EQ(ScriptEntry("/etc/postinstall/x.sh.done").run(), 0);
    EXPECT_EQ(run_script_checked("/etc/preremove/", "nopkg", ".sh"), 0);
    EXPECT_TRUE(take_records("bash").empty());
}

TEST(ScriptRun, PreremoveScriptRunsWhenPresent) {
    write_file(native("/etc/preremove/pkg.bat"), "@exit /b 5\r\n");
    EXPECT_EQ(run_script_checked("/etc/preremove/", "pkg", ".bat"), 5);
    write_file(native("/etc/preremove/pkg.sh"), "exit 0\n");
    EXPECT_EQ(run_script_checked("/etc/preremove/", "pkg", ".sh"), 0);
    EXPECT_EQ(take_records("bash").size(), 1u);
}

TEST(RunLogged, CommandThatCannotStartGivesMinusTheWindowsError) {
    EXPECT_EQ(run_logged("\"" + native("/bin/no-such-program.exe") + "\""), -int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(quote_argument("plain"), "plain");
    EXPECT_EQ(quote_argument("a b"), "\"a b\"");
    EXPECT_EQ(quote_argument("a \"q\" b\\"), "\"a \\\"q\\\" b\\\\\"");
    EXPECT_EQ(quote_argument(""), "\"\"");
}

TEST(RunLogged, EveryCommandInARowGetsItsOwnCapture) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(run_logged(quoted_cmd_command() + " /c echo capture-" + std::to_string(i)), 0);
    std::string log = logged_text();
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(log.find("capture-" + std::to_string(i) + "\r\n"), std::string::npos) << i;
    EXPECT_EQ(log.find("Unable to remove temporary file"), std::string::npos);
    EXPECT_EQ(log.find("Unable to redirect output"), std::string::npos);
}

// Run only as the child of the test below, with the other run state.
TEST(ScriptEnvironment, DISABLED_OtherRunState) {
    write_file(native("/etc/postinstall/0p_other.sh"), "exit 0\n");
    EXPECT_EQ(ScriptEntry("/etc/postinstall/0p_other.sh").run(), 0);
    std::vector<ShellRecord> runs = take_records("bash");
    ASSERT_EQ(runs.size(), 1u);
    const std::map<std::string, std::string> &env = runs[0].environment;
    EXPECT_EQ(env.count("KORVEX") ? env.at("KORVEX") : "-", "winsymlinks:sys");
    EXPECT_FALSE(env.count("KORVEXFORALL"));
    EXPECT_EQ(env.count("KORVEX_START_MENU_SUFFIX") ? env.at("KORVEX_START_MENU_SUFFIX") : "-", " (32-bit)");
    EXPECT_EQ(env.count("KORVEX_SETUP_OPTIONS") ? env.at("KORVEX_SETUP_OPTIONS") : "-", "no-startmenu");
}

TEST(ScriptEnvironment, OtherRunStateGivesTheOtherValues) {
    if (native_machine() == MACHINE_X86)
        GTEST_SKIP() << "an x86 machine has no 32-bit suffix";
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(own) +
        L"\" --gtest_filter=ScriptEnvironment.DISABLED_OtherRunState --gtest_also_run_disabled_tests";
    SetEnvironmentVariableW(L"KVX_SCRIPT_ENV_VARIANT", L"1");
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableW(L"KVX_SCRIPT_ENV_VARIANT", nullptr);
    DWORD code = 99;
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 98);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u);
}
