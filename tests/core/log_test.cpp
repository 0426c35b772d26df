// The log: levels and their two files, the line format, newline rules, targets and the cut of
// printf messages.
#include "core/log.h"

#include "core/options/option.h"
#include "log_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <io.h>
#include <regex>
#include <stdexcept>

using namespace kvx_test;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        global_log().clear_targets();
        tag_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(GetTickCount());
    }
    void TearDown() override { global_log().clear_targets(); }

    void commit(int level, const std::string &text) {
        LogStream *s = global_log().open_entry(level);
        *s << text << finish_log_entry;
        delete s;
    }

    TempDir dir_;
    std::string tag_;
};

int count(const std::vector<std::string> &lines, const std::string &text) {
    int n = 0;
    for (const std::string &l : lines)
        n += text_of(l) == text;
    return n;
}

} // namespace

// The stamp is the local time of the commit, to the second: the text of the C library's own
// local time just before and just after the commit brackets it.
TEST_F(LogTest, StampIsTheLocalTimeOfTheCommit) {
    auto local_text = [] {
        __time64_t now = _time64(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", _localtime64(&now));
        return std::string(text);
    };
    std::string full = dir_.file("setup.log.full");
    global_log().add_target(LOG_DETAIL, full, false);
    std::string before = local_text();
    commit(LOG_DETAIL, "stamped " + tag_);
    std::string after = local_text();
    global_log().write_all_targets();
    std::string stamp;
    for (const std::string &line : read_lines(full))
        if (text_of(line) == "stamped " + tag_)
            stamp = line.substr(0, 19);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(LogTest, DetailGoesOnlyToTheFullLogAndSummaryToBoth) {
    std::string full = dir_.file("setup.log.full"), summary = dir_.file("setup.log");
    global_log().add_target(LOG_DETAIL, full, false);
    global_log().add_target(LOG_SUMMARY, summary, true);
    commit(LOG_DETAIL, "detail " + tag_);
    log_summary_printf("summary %s", tag_.c_str());
    global_log().write_all_targets();

    std::vector<std::string> f = read_lines(full), s = read_lines(summary);
    EXPECT_EQ(count(f, "detail " + tag_), 1);
    EXPECT_EQ(count(f, "summary " + tag_), 1);
    EXPECT_EQ(count(s, "detail " + tag_), 0);
    EXPECT_EQ(count(s, "summary " + tag_), 1);

    // Every line starts with the local time as "%Y/%m/%d %H:%M:%S ".
    std::regex stamped(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d summary .*$)");
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(std::regex_match(s.back(), stamped)) << s.back();

    // A second write overwrites the full log and appends to the summary log.
    global_log().write_all_targets();
    EXPECT_EQ(count(read_lines(full), "summary " + tag_), 1);
    EXPECT_EQ(count(read_lines(summary), "summary " + tag_), 2);
}

TEST_F(LogTest, NewlineRules) {
    std::string full = dir_.file("setup.log.full");
    global_log().add_target(LOG_DETAIL, full, false);
    commit(LOG_DETAIL, "begin " + tag_);
    commit(LOG_DETAIL, "ends with newline\n");
    commit(LOG_DETAIL, "");
    commit(LOG_DETAIL, "two\nlines");
    commit(LOG_DETAIL, "end " + tag_);
    global_log().write_all_targets();

    std::vector<std::string> lines = read_lines(full);
    int begin = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (text_of(lines[i]) == "begin " + tag_)
            begin = static_cast<int>(i);
    ASSERT_GE(begin, 0);
    ASSERT_GE(lines.size(), static_cast<size_t>(begin) + 6);
    std::regex prefix_only(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d $)");
    EXPECT_EQ(text_of(lines[begin + 1]), "ends with newline");
    EXPECT_TRUE(std::regex_match(lines[begin + 2], prefix_only)) << lines[begin + 2];
    EXPECT_EQ(text_of(lines[begin + 3]), "two");
    EXPECT_EQ(lines[begin + 4], "lines");
    EXPECT_EQ(text_of(lines[begin + 5]), "end " + tag_);
}

TEST_F(LogTest, TargetsDifferingInCaseAreOne) {
    global_log().add_target(LOG_DETAIL, dir_.file("Setup.LOG"), false);
    global_log().add_target(LOG_SUMMARY, dir_.file("setup.log"), true);
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), "<no log was in use>");
    EXPECT_EQ(global_log().target_path(LOG_SUMMARY), dir_.file("setup.log"));

    commit(LOG_DETAIL, "detail " + tag_);
    global_log().write_all_targets();
    // The file holds the summary level only: the level-1 target was replaced.
    std::vector<std::string> lines = read_lines(dir_.file("setup.log"));
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(count(lines, "detail " + tag_), 0);
}

TEST_F(LogTest, TargetPath) {
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), "<no log was in use>");
    EXPECT_EQ(global_log().target_path(LOG_SUMMARY), "<no log was in use>");
    global_log().add_target(LOG_SUMMARY, "C:/b/setup.log", true);
    global_log().add_target(LOG_DETAIL, "C:/b/setup.log.full", false);
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), "C:/b/setup.log.full");
    EXPECT_EQ(global_log().target_path(LOG_SUMMARY), "C:/b/setup.log");
    global_log().clear_targets();
    EXPECT_EQ(global_log().target_path(LOG_DETAIL), "<no log was in use>");
}

TEST_F(LogTest, ParentDirectoriesAreCreated) {
    std::string nested = dir_.path() + "\\var\\log\\setup.log.full";
    global_log().add_target(LOG_DETAIL, nested, false);
    commit(LOG_SUMMARY, "nested " + tag_);
    global_log().write_all_targets();
    EXPECT_EQ(count(read_lines(nested), "nested " + tag_), 1);
}

TEST_F(LogTest, PrintfCutsAt8191BytesAndDropsOneNewline) {
    std::string big = tag_ + std::string(9000, 'x');
    log_detail_printf("%s", big.c_str());
    log_detail_printf("newline %s\n", tag_.c_str());
    log_detail_printf("two newlines %s\n\n", tag_.c_str());
    std::vector<std::string> texts = logged_texts(LOG_DETAIL);
    int cut = last_index_of(texts, big.substr(0, 8191));
    EXPECT_GE(cut, 0);
    int nl = last_index_of(texts, "newline " + tag_);
    ASSERT_GE(nl, 0);
    // "two newlines" keeps one newline of its own, so no empty line follows it in the file.
    ASSERT_GT(texts.size(), static_cast<size_t>(nl) + 1);
    EXPECT_EQ(texts[nl + 1], "two newlines " + tag_);
    EXPECT_EQ(static_cast<size_t>(nl) + 2, texts.size());
}

TEST_F(LogTest, StreamForms) {
    Log(LOG_SUMMARY) << "macro " << tag_ << ' ' << 42 << endLog;
    // A LogStream deleted without finish_log_entry adds nothing.
    LogStream *dropped = global_log().open_entry(LOG_SUMMARY);
    *dropped << "dropped " << tag_;
    delete dropped;
    // finish_log_entry commits what was built so far; the stream can build another message.
    LogStream *s = global_log().open_entry(LOG_DETAIL);
    *s << "first " << tag_ << finish_log_entry << "second " << tag_ << finish_log_entry;
    delete s;

    std::vector<std::string> texts = logged_texts(LOG_DETAIL);
    EXPECT_GE(last_index_of(texts, "macro " + tag_ + " 42"), 0);
    EXPECT_EQ(last_index_of(texts, "dropped " + tag_), -1);
    EXPECT_GE(last_index_of(texts, "first " + tag_), 0);
    EXPECT_GE(last_index_of(texts, "second " + tag_), 0);

    // On any other stream the manipulator does nothing.
    std::ostringstream other;
    other << "kept" << finish_log_entry;
    EXPECT_EQ(other.str(), "kept");
}

TEST_F(LogTest, InvalidLevelThrowsByPointer) {
    for (int level : {0, 3, -1}) {
        SCOPED_TRACE(level);
        try {
            delete global_log().open_entry(level);
            ADD_FAILURE() << "no exception";
        } catch (std::invalid_argument *e) {
            EXPECT_STREQ(e->what(), "Invalid log_level");
            delete e;
        }
    }
}

namespace {

BoolOption *find_verbose() {
    for (Option *o : process_options().registered_options())
        if (o->long_name() == "verbose")
            return dynamic_cast<BoolOption *>(o);
    return nullptr;
}

// Runs `body` with the C library's standard output sent to a file, and returns what it wrote.
template <class Body> std::string capture_stdout(const TempDir &dir, Body body) {
    std::string path = dir.file("stdout.txt");
    std::fflush(stdout);
    int saved = _dup(1);
    FILE *f = _wfopen(utf8_to_wide(path).c_str(), L"wb");
    _dup2(_fileno(f), 1);
    body();
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    std::fclose(f);
    std::string out;
    for (const std::string &line : read_lines(path))
        out += line + "\n";
    return out;
}

} // namespace

TEST_F(LogTest, ConsoleEchoOfSummaryAlwaysAndDetailWithVerbose) {
    BoolOption *verbose = find_verbose();
    ASSERT_NE(verbose, nullptr);
    EXPECT_EQ(verbose->short_name(), "v");
    EXPECT_EQ(verbose->help_string_id(), 1518);
    ASSERT_FALSE(verbose->value());

    std::string quiet = capture_stdout(dir_, [&] {
        commit(LOG_DETAIL, "hidden " + tag_);
        commit(LOG_SUMMARY, "shown " + tag_);
    });
    EXPECT_EQ(quiet, "shown " + tag_ + "\n");

    verbose->take_value(nullptr, 0);
    std::string loud = capture_stdout(dir_, [&] { commit(LOG_DETAIL, "detail " + tag_); });
    verbose->take_value(nullptr, 1); // back to false
    EXPECT_EQ(loud, "detail " + tag_ + "\n");
    EXPECT_FALSE(verbose->value());
}

namespace {

// "Jürgen 日本語 ディレクトリ" as UTF-8 and as wide text.
const char console_name[] =
    "J\xc3\xbcrgen \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac"
    "\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa";
const wchar_t console_name_wide[] = L"J\u00fcrgen \u65e5\u672c\u8a9e \u30c7\u30a3\u30ec\u30af\u30c8\u30ea";

// The whole screen buffer of this process's console as wide text, or "" without a console.
std::wstring console_screen() {
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return std::wstring();
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::wstring screen;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
        screen.assign(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, &screen[0], cells, COORD{0, 0}, &read);
        screen.resize(read);
    }
    CloseHandle(out);
    return screen;
}

} // namespace

// Run only as the child of the test below, in a console of its own whose code page cannot hold
// the name: the echo shows it intact on the console, and a redirected output gets it as UTF-8.
TEST(ConsoleEcho, DISABLED_InItsOwnConsole) {
    SetConsoleOutputCP(437);
    Log(LOG_SUMMARY) << "console: " << console_name << endLog;
    EXPECT_NE(console_screen().find(std::wstring(L"console: ") + console_name_wide), std::wstring::npos);
    TempDir dir;
    const std::string redirected =
        capture_stdout(dir, [] { Log(LOG_SUMMARY) << "file: " << console_name << endLog; });
    EXPECT_EQ(redirected, std::string("file: ") + console_name + "\n");
}

TEST(ConsoleEcho, NamesReachTheConsoleAndRedirectedOutputIntact) {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(own) +
        L"\" --gtest_filter=ConsoleEcho.DISABLED_InItsOwnConsole --gtest_also_run_disabled_tests";
    STARTUPINFOW si = {sizeof si};
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                               nullptr, &si, &pi));
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 98);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child did not end within 60 s";
    EXPECT_EQ(code, 0u);
}
