// Start-up decisions: the symlink type from the environment and its refusals, the log place, the
// elevated copy's parameters and the hand-over, including a program path that cannot be had.
#include "wizard/startup.h"

#include "core/state.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
