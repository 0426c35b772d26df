// The orderly exit, the fatal path and the thread catch-alls, each run in a child process (a
// death test) that writes its log files into a directory the parent reads afterwards.
#include "core/catch_all.h"
#include "core/exception.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"

#include "log_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <typeinfo>

using namespace kvx_test;

namespace {

// Each death test runs a block in a child process, which sets up log targets and hooks and ends
// through exit_program, a fatal box or a catch-all; the parent then checks the exit status and
// reads the files left behind. The two processes share one directory, whose path travels in this
// environment variable: SetUp makes or finds it, and TearDown clears the variable again. Targets,
// hooks and exit_message_id set inside the block exist in the child alone, so the parent can judge
// by status and files only.
const wchar_t dir_variable[] = L"KVX_CORE_EXIT_TEST_DIR";

// The parent makes the directory and names it in the environment; the child process of the death
// test inherits the variable and uses the same directory.
std::string shared_dir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(dir_variable, buf, MAX_PATH);
    // The call returns 0 when the variable is not set, and the size needed when the buffer is too
    // small. Only a result between the two is the length of a path that was really copied.
    if (n > 0 && n < MAX_PATH)
        return wide_to_codepage(std::wstring(buf, n), CP_UTF8);
    TempDir *made = new TempDir; // kept until TearDown
    std::string path = made->path();
    // Has to happen before the death test starts its child, since a process receives its
    // environment when it is created.
    SetEnvironmentVariableW(dir_variable, utf8_to_wide(path).c_str());
    return path;
}

std::string hook_file() {
    return shared_dir() + "\\hooks.txt";
}

void append_hook_line(const char *name) {
    // Opens in append mode and closes again for each line, so a hook that runs twice leaves two
    // lines and each is written out before the process ends. This record does not depend on the
    // log, which matters where the log files cannot be written.
    if (FILE *f = _wfopen(utf8_to_wide(hook_file()).c_str(), L"a")) {
        std::fputs(name, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

void hook_a() {
    append_hook_line("A");
    // The log line lets a test see where the hook ran relative to the closing note and the ending
    // line.
    Log(LOG_SUMMARY) << "hook A ran" << endLog;
}
void hook_b() {
    append_hook_line("B");
    Log(LOG_SUMMARY) << "hook B ran" << endLog;
}

class ExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = shared_dir();
        full_ = dir_ + "\\setup.log.full";
        summary_ = dir_ + "\\setup.log";
    }
    void TearDown() override {
        // Cleared so that the next test's shared_dir makes a new directory instead of finding the
        // path of this one.
        SetEnvironmentVariableW(dir_variable, nullptr);
        TempDir remove(dir_);
    }

    // Runs in the child: the targets the entry point names, unattended boxes.
    void child_setup(bool with_full = true) {
        // Starts from an empty list, so the child writes to the targets named here and no others.
        global_log().clear_targets();
        if (with_full)
            global_log().add_target(LOG_DETAIL, full_, false);
        global_log().add_target(LOG_SUMMARY, summary_, true);
        // Boxes then return their default value at once; otherwise the child would wait for a
        // click.
        unattended_mode = 1;
    }

    std::vector<std::string> texts(const std::string &path) {
        std::vector<std::string> out;
        for (const std::string &line : read_lines(path))
            out.push_back(text_of(line));
        return out;
    }

    std::string dir_, full_, summary_;
};

// Skips a leading '*' in the runtime's type name: "*3Foo" and "3Foo" both give "3Foo".
std::string expected_type(const std::type_info &t) {
    const char *name = t.name();
    return *name == '*' ? name + 1 : name;
}

DWORD WINAPI throwing_worker(void *) {
    // The guard has to sit inside the thread function, because an exception leaving it would not
    // reach the thread that created it. The lambda names its return type since a body that only
    // throws would be deduced as void.
    return run_guarded(
        "ini", []() -> DWORD { throw new Exception(TOSTRING_LOCATION, "worker failed", APPERR_IO_ERROR); });
}

} // namespace

TEST_F(ExitTest, HooksRunLastFirstThenNoteEndingLineAndFiles) {
    EXPECT_EXIT(
        {
            child_setup();
            register_exit_hook(hook_a);
            register_exit_hook(hook_b);
            Log(LOG_DETAIL) << "a detail" << endLog;
            exit_message_id = 117;
            exit_program(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> full = texts(full_), summary = texts(summary_);
    std::string note = "note: Installation incomplete.  Check " + full_ + " for details";
    int b = last_index_of(full, "hook B ran"), a = last_index_of(full, "hook A ran");
    int n = last_index_of(full, note), e = last_index_of(full, "Ending korvex install");
    // last_index_of gives -1 for a missing text, and -1 would pass the "less than" checks below.
    // Once b is known to be found, the chain proves that the other three are there too.
    ASSERT_GE(b, 0);
    EXPECT_LT(b, a);
    EXPECT_LT(a, n);
    EXPECT_LT(n, e);
    // The ending line must be the very last: at index 4, the log has five lines.
    EXPECT_EQ(e + 1, static_cast<int>(full.size()));
    EXPECT_GE(last_index_of(full, "a detail"), 0);
    EXPECT_EQ(last_index_of(summary, "a detail"), -1);
    EXPECT_GE(last_index_of(summary, note), 0);
    EXPECT_EQ(read_lines(hook_file()), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ExitTest, NoteNamesTheFullLogWithBackslashesOrTheFallback) {
    // Slashes in the full log's path become backslashes in the note.
    std::string slashed = full_;
    for (char &c : slashed)
        if (c == '\\')
            c = '/';
    // child_setup(false) leaves out the usual full log, so the slashed path is the one detail
    // target that the note can name.
    EXPECT_EXIT(
        {
            child_setup(false);
            global_log().add_target(LOG_DETAIL, slashed, false);
            exit_message_id = 141;
            exit_program(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_GE(last_index_of(texts(summary_), "note: Download incomplete.  Check " + full_ + " for details"),
              0);

    // Without a level-1 target the note names "<no log was in use>"; the ending line is left
    // out when not asked for, and the status is passed through.
    EXPECT_EXIT(
        {
            child_setup(false);
            exit_message_id = 117;
            exit_program(5, false);
        },
        ::testing::ExitedWithCode(5), "");
    std::vector<std::string> summary = texts(summary_);
    int note =
        last_index_of(summary, "note: Installation incomplete.  Check <no log was in use> for details");
    ASSERT_GE(note, 0);
    // The note is the last line, which shows that no ending line followed it.
    EXPECT_EQ(note + 1, static_cast<int>(summary.size()));
}

TEST_F(ExitTest, NoteNamesANonAsciiPathInUtf8) {
    // The two escaped bytes are one letter in UTF-8. The test does not create this subdirectory,
    // so the expected status 0 also requires that opening the log makes it.
    std::string nested = dir_ + "\\l\xc3\xa4uft\\setup.log.full";
    EXPECT_EXIT(
        {
            child_setup(false);
            global_log().add_target(LOG_DETAIL, nested, false);
            exit_message_id = 117;
            exit_program(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_GE(
        last_index_of(texts(summary_), "note: Installation incomplete.  Check " + nested + " for details"),
        0);
}

TEST_F(ExitTest, ClosingNotesWithoutPath) {
    struct Case {
        int id;
        const char *text;
    } cases[] = {
        {106, "Nothing needed to be installed"},
        {107, "Installation Complete"},
        {110, "Download Complete"},
        {112, "Uninstalls complete."},
        {118, "In-use files have been replaced. You need to reboot as soon as possible to activate the new "
              "versions. Korvex may operate incorrectly until you reboot."},
        {139, "Hand installation over to elevated child process."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // exit_program hands its status through, so the reboot note is paired with 118 and the
        // others with 0.
        EXPECT_EXIT(
            {
                child_setup();
                exit_message_id = c.id;
                exit_program(c.id == 118 ? 118 : 0);
            },
            ::testing::ExitedWithCode(c.id == 118 ? 118 : 0), "");
        // The cases share one summary file, but their texts differ, so a line from an earlier case
        // cannot satisfy this check.
        EXPECT_GE(last_index_of(texts(summary_), std::string("note: ") + c.text), 0);
    }
}

TEST_F(ExitTest, UnopenableLogIsFatalAndTheRestIsNotWritten) {
    // "a.log" is held open without sharing, so it cannot be opened for writing; it comes before
    // "b.log" in the target order.
    std::string blocked = dir_ + "\\a.log", later = dir_ + "\\b.log";
    // A share mode of 0 shuts out other opens for as long as the parent keeps the handle, which
    // spans the whole life of the child.
    HANDLE holder =
        CreateFileW(utf8_to_wide(blocked).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EXIT(
        {
            global_log().clear_targets();
            global_log().add_target(LOG_DETAIL, later, false);
            global_log().add_target(LOG_SUMMARY, blocked, true);
            unattended_mode = 1;
            register_exit_hook(hook_a);
            exit_program(0);
        },
        ::testing::ExitedWithCode(1), "");
    // Closed before TearDown, since an open handle without sharing would keep the file from being
    // deleted.
    if (holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);
    // b.log was added first and could have been opened, yet it must not exist: the exit stops at
    // a.log.
    EXPECT_FALSE(file_exists(later));
    // The nested exit of the fatal box runs the hooks again, and nothing else.
    EXPECT_EQ(read_lines(hook_file()), (std::vector<std::string>{"A", "A"}));
}

TEST_F(ExitTest, FatalUnattendedLogsTheBoxAndEndsWithOne) {
    EXPECT_EXIT(
        {
            child_setup();
            fatal(nullptr, 111, "X:\\nowhere\\setup.log");
        },
        ::testing::ExitedWithCode(1), "");
    std::vector<std::string> full = texts(full_);
    // The third argument of fatal fills the place for the path in text 111.
    int box = last_index_of(full, "mbox fatal: Cannot open log file X:\\nowhere\\setup.log for writing");
    ASSERT_GE(box, 0);
    EXPECT_EQ(full[box + 1], "unattended_mode is set at mbox: returning default value");
    EXPECT_EQ(full.back(), "Ending korvex install");
}

TEST_F(ExitTest, MissingStringEndsWithOneAndALogLine) {
    struct Case {
        const char *kind;
        int which;
    } cases[] = {{"note", 0}, {"yesno", 1}, {"fatal", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind of box must end the process by itself. Had one returned, the child would go on
        // to status 7 and fail the check for 1.
        EXPECT_EXIT(
            {
                child_setup();
                if (c.which == 0)
                    note(nullptr, 4321);
                else if (c.which == 1)
                    yesno(nullptr, 4321);
                else
                    fatal(nullptr, 4321);
                std::exit(7); // not reached
            },
            ::testing::ExitedWithCode(1), "");
        std::vector<std::string> full = texts(full_);
        EXPECT_GE(last_index_of(full, "Internal error: string resource 4321 not found"), 0);
    }
}

// The catch-all, for each throw form: by pointer (the program's convention) and by value (what
// the C++ library throws), Exception and other standard exceptions.
TEST_F(ExitTest, CatchAllBothThrowForms) {
    struct Case {
        const char *name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*thrower)();
        std::string expected_box;
    } cases[] = {
        {"Exception by pointer",
         [] { throw new Exception(TOSTRING_LOCATION, "bad archive", APPERR_CORRUPT_PACKAGE); },
         "mbox fatal: Fatal Error: Uncaught Exception\nThread: main\nType: " +
             expected_type(typeid(Exception)) + "\nMessage: bad archive\nAppErrNo: 1"},
        {"Exception by value",
         [] { throw Exception(TOSTRING_LOCATION, std::string("by value"), APPERR_IO_ERROR); },
         "mbox fatal: Fatal Error: Uncaught Exception\nThread: main\nType: " +
             expected_type(typeid(Exception)) + "\nMessage: by value\nAppErrNo: 2"},
        {"std exception by pointer", [] { delete global_log().open_entry(9); },
         "mbox fatal: Fatal Error: Uncaught Exception\nThread: main\nType: " +
             expected_type(typeid(std::invalid_argument)) + "\nMessage: Invalid log_level"},
        {"std exception by value",
         [] {
             const char *null_text = nullptr;
             std::string s(null_text); // std::logic_error from the C++ library
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the log of the case before, so the box found below belongs to this case.
        DeleteFileW(utf8_to_wide(full_).c_str());
        EXPECT_EXIT(
            {
                child_setup();
                run_guarded("main", [&] {
                    // Throws in each case, so the 0 is there just to give run_guarded a result
                    // type. If the guard swallowed the exception, the child would end with 7.
                    c.thrower();
                    return 0;
                });
                std::exit(7);
            },
            ::testing::ExitedWithCode(1), "");
        // The lines of one entry: rebuild the box text from the line of the box onwards.
        std::vector<std::string> full = texts(full_);
        int first = -1;
        for (size_t i = 0; i < full.size(); ++i)
            if (full[i].rfind("mbox fatal: ", 0) == 0)
                first = static_cast<int>(i);
        ASSERT_GE(first, 0);
        std::string box = full[first];
        // A box text with line breaks comes back as several log lines. They are joined again up to
        // the line that unattended mode writes after the box, so "Thread: main", "Type: ..." and
        // "Message: ..." return to one string.
        for (size_t i = first + 1;
             i < full.size() && full[i] != "unattended_mode is set at mbox: returning default value"; ++i)
            box += "\n" + full[i];
        if (!c.expected_box.empty()) {
            EXPECT_EQ(box, c.expected_box);
        } else {
            // The message of this exception belongs to the C++ library, so just the beginning up
            // to "Message: " is compared. rfind with position 0 tests for a prefix.
            EXPECT_EQ(box.rfind("mbox fatal: Fatal Error: Uncaught Exception\nThread: main\nType: " +
                                    expected_type(typeid(std::logic_error)) + "\nMessage: ",
                                0),
                      0u)
                << box;
            // The error number is printed for the program's own Exception, not for other standard
            // exceptions.
            EXPECT_EQ(box.find("AppErrNo"), std::string::npos);
        }
        EXPECT_EQ(full.back(), "Ending korvex install");
    }
}

TEST_F(ExitTest, CatchAllInWorkerThreadNamesTheThread) {
    // The worker's catch-all must end the whole process while the main thread waits. If the thread
    // merely returned, or 30 seconds went by, the child would end with 7.
    EXPECT_EXIT(
        {
            child_setup();
            HANDLE t = CreateThread(nullptr, 0, throwing_worker, nullptr, 0, nullptr);
            WaitForSingleObject(t, 30000);
            std::exit(7);
        },
        ::testing::ExitedWithCode(1), "");
    std::vector<std::string> full = texts(full_);
    EXPECT_GE(last_index_of(full, "Thread: ini"), 0);
    EXPECT_GE(last_index_of(full, "Message: worker failed"), 0);
    EXPECT_GE(last_index_of(full, "AppErrNo: 2"), 0);
}

TEST(CatchAll, PassesResultsThrough) {
    EXPECT_EQ(run_guarded("main", [] { return 42; }), 42);
    int calls = 0;
    // A callable without a result must work too, and must run exactly once.
    run_guarded("DialogProc", [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(exception_type_name(std::runtime_error("x")), expected_type(typeid(std::runtime_error)));
}
