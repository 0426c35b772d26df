// The one catch-all behind the wizard's callbacks: whatever a page's dialog procedure or a window
// procedure lets escape (the program's Exception by pointer, a standard exception by value,
// something that is no exception class at all) becomes the fatal box that names the procedure,
// and the program ends with exit code 1. Each case runs in a child process (a death test).
#include "core/catch_all.h"
#include "core/exception.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "tests/support/file_text.h"
#include "wizard/prop_sheet.h"
#include "wizard/property_page.h"
#include "wizard/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

const wchar_t log_variable[] = L"KVX_CATCH_ALL_LOG";

// The full log of the child: the parent names it in the environment, the child inherits it.
std::string log_path() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(log_variable, buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path =
        std::wstring(temp) + L"kvx-catch-all-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(log_variable, path.c_str());
    return wide_to_codepage(path, CP_UTF8);
}

// The text the log holds for the fatal box, line ends as "\n".
std::string logged_box(const std::string &path) {
    std::string text = kvx_test::read_file_text(path);
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    size_t start = text.find("mbox fatal: ");
    if (start == std::string::npos)
        return text;
    // The box's entry ends where the next entry's line begins.
    size_t end = text.find("unattended_mode is set", start);
    if (end != std::string::npos)
        end = text.rfind('\n', end);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

enum ThrowKind { BY_POINTER, BY_VALUE, NOT_AN_EXCEPTION_CLASS };

void throw_one(ThrowKind kind) {
    switch (kind) {
    case BY_POINTER:
        throw new Exception(TOSTRING_LOCATION, "page failed", APPERR_IO_ERROR);
    case BY_VALUE:
        throw std::runtime_error("thrown by value");
    case NOT_AN_EXCEPTION_CLASS:
        throw 42;
    }
}

class ThrowingPage : public PropertyPage {
public:
    explicit ThrowingPage(ThrowKind kind) : kind_(kind) { create(IDD_SOURCE); }
    void init_dialog() override { throw_one(kind_); }

private:
    ThrowKind kind_;
};

class ThrowingWindow : public Window {
public:
    LRESULT window_proc(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_CREATE)
            throw_one(BY_VALUE);
        return Window::window_proc(message, wparam, lparam);
    }
};

// Runs in the child: the log target, unattended boxes (the fatal box answers by itself).
void child_setup(const std::string &path) {
    global_log().clear_targets();
    global_log().add_target(LOG_DETAIL, path, false);
    unattended_mode = 1;
    module_instance = GetModuleHandleW(nullptr);
}

const char box_start[] = "mbox fatal: Fatal Error: Uncaught Exception\nThread: ";

class CatchAllTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = log_path();
        DeleteFileW(utf8_to_wide(path_).c_str());
    }
    void TearDown() override { DeleteFileW(utf8_to_wide(path_).c_str()); }
    std::string path_;
};

TEST_F(CatchAllTest, ExceptionInAPageDialogProcedureIsFatal) {
    const struct {
        ThrowKind kind;
        std::string box;
    } cases[] = {
        {BY_POINTER, std::string(box_start) + "DialogProc\nType: " +
                         exception_type_name(Exception("", "", 0)) + "\nMessage: page failed\nAppErrNo: 2"},
        {BY_VALUE, std::string(box_start) + "DialogProc\nType: " +
                       exception_type_name(std::runtime_error("")) + "\nMessage: thrown by value"},
        {NOT_AN_EXCEPTION_CLASS, std::string(box_start) +
                                     "DialogProc\nType: unknown\nMessage: an exception that is not a "
                                     "std::exception"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        DeleteFileW(utf8_to_wide(path_).c_str());
        EXPECT_EXIT(
            {
                child_setup(path_);
                ThrowingPage page(c.kind);
                PropSheet sheet;
                sheet.append_page(&page);
                sheet.run();
                std::exit(7); // not reached: the page's first message throws
            },
            testing::ExitedWithCode(1), "");
        EXPECT_EQ(logged_box(path_), c.box);
    }
}

TEST_F(CatchAllTest, ExceptionInAWindowProcedureIsFatal) {
    EXPECT_EXIT(
        {
            child_setup(path_);
            ThrowingWindow window;
            window.create_window(WS_OVERLAPPEDWINDOW);
            std::exit(7);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged_box(path_), std::string(box_start) +
                                     "WindowProc\nType: " + exception_type_name(std::runtime_error("")) +
                                     "\nMessage: thrown by value");
}

} // namespace
