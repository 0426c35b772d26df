// Message boxes: unattended answers and their log lines, text formatting, and real boxes answered
// by a helper thread (the Retry/Continue box with its relabelled button).
#include "core/msgbox.h"

#include "core/log.h"
#include "core/state.h"

#include "log_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvx_test;

namespace {

const char default_line[] = "unattended_mode is set at mbox: returning default value";

class Unattended : public ::testing::Test {
protected:
    void SetUp() override { unattended_mode = 1; }
    void TearDown() override { unattended_mode = 0; }
};

// Waits (bounded) for the box captioned `caption` of this process, reads the text of the button
// `read_id`, then presses the button `press_id`.
class BoxAnswerer {
public:
    BoxAnswerer(const char *caption, int read_id, int press_id)
        : thread_([=] {
              for (int i = 0; i < 200 && !box_; ++i) {
                  HWND w = FindWindowA("#32770", caption);
                  DWORD pid = 0;
                  if (w && GetWindowThreadProcessId(w, &pid) && pid == GetCurrentProcessId())
                      box_ = w;
                  else
                      Sleep(50);
              }
              if (!box_)
                  return;
              Sleep(100);
              char text[100] = "";
              GetDlgItemTextA(box_, read_id, text, sizeof text);
              label_ = text;
              HWND button = GetDlgItem(box_, press_id);
              PostMessageA(box_, WM_COMMAND, MAKEWPARAM(press_id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(button));
          }) {}
    ~BoxAnswerer() {
        if (thread_.joinable())
            thread_.join();
    }
    void join() { thread_.join(); }
    bool found() const { return box_ != nullptr; }
    const std::string &label() const { return label_; }

private:
    std::atomic<HWND> box_{nullptr};
    std::string label_;
    std::thread thread_;
};

} // namespace

TEST(Mbox, UnattendedAnswerTable) {
    struct Case {
        UINT type;
        int expected;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_ABORTRETRYIGNORE, IDIGNORE},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNO, IDYES},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDYES},
        {MB_CANCELTRYCONTINUE, 0},
        {MB_RETRYCONTINUE, 0},
        {15, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(unattended_answer(c.type), c.expected);
    }
    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    EXPECT_GE(last_index_of(texts, "unattended_mode failed for 7"), 0);
    EXPECT_GE(last_index_of(texts, "unattended_mode failed for 15"), 0);
}

TEST_F(Unattended, BoxesAnswerThemselvesAndAreLogged) {
    EXPECT_EQ(yesno(nullptr, 117, "C:\\k\\setup.log.full"), IDYES);
    EXPECT_EQ(note(nullptr, 111, "C:\\k\\setup.log"), IDOK);
    EXPECT_EQ(mbox(nullptr, "three packages", "Warning", MB_OKCANCEL | MB_ICONWARNING), IDOK);
    EXPECT_EQ(mbox(nullptr, "solver", "Parse Errors", MB_RETRYCANCEL), IDCANCEL);

    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    int y =
        last_index_of(texts, "mbox yesno: Installation incomplete.  Check C:\\k\\setup.log.full for details");
    int n = last_index_of(texts, "mbox note: Cannot open log file C:\\k\\setup.log for writing");
    int w = last_index_of(texts, "mbox Warning: three packages");
    int p = last_index_of(texts, "mbox Parse Errors: solver");
    ASSERT_GE(y, 0);
    ASSERT_LT(y, n);
    ASSERT_LT(n, w);
    ASSERT_LT(w, p);
    for (int i : {y, n, w, p})
        EXPECT_EQ(texts[i + 1], default_line);
}

TEST_F(Unattended, LongTextIsCutAt999Bytes) {
    std::string path(2000, 'p');
    note(nullptr, 111, path.c_str());
    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    std::string expected = "mbox note: " + std::string("Cannot open log file ") + path;
    expected.resize(std::string("mbox note: ").size() + 999);
    EXPECT_GE(last_index_of(texts, expected), 0);
}

TEST_F(Unattended, ResourceBoxLogsEnglishOnce) {
    // A German thread still logs the English text.
    LCID locale = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    EXPECT_EQ(mbox_resource(nullptr, 107, MB_YESNO), IDYES);
    SetThreadLocale(locale);
    EXPECT_EQ(mbox_resource(nullptr, 117, MB_ABORTRETRYIGNORE, "D:\\x\\setup.log.full"), IDIGNORE);
    EXPECT_EQ(mbox_resource(nullptr, 64999, MB_OK), IDOK);
    EXPECT_EQ(mbox_resource(nullptr, 110, MB_RETRYCONTINUE), 0);

    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    int a = last_index_of(texts, "mbox : Installation Complete");
    int b = last_index_of(texts, "mbox : Installation incomplete.  Check D:\\x\\setup.log.full for details");
    int c = last_index_of(texts, "mbox : Internal error: format string resource not found");
    int d = last_index_of(texts, "mbox : Download Complete");
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1); // no "returning default value" line between them
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(d, c + 1);
    ASSERT_GT(texts.size(), static_cast<size_t>(d) + 1);
    EXPECT_EQ(texts[d + 1], "unattended_mode failed for 7");
}

TEST(Mbox, AttendedBoxHasTheCaptionAndReturnsTheButton) {
    ASSERT_EQ(unattended_mode, 0);
    BoxAnswerer answer("Korvex Setup", IDYES, IDNO);
    EXPECT_EQ(yesno(nullptr, 107), IDNO);
    answer.join();
    EXPECT_TRUE(answer.found());
    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    int box = last_index_of(texts, "mbox yesno: Installation Complete");
    ASSERT_GE(box, 0);
    EXPECT_EQ(box + 1, static_cast<int>(texts.size())); // shown, not answered by itself
}

TEST(Mbox, RetryContinueRelabelsCancel) {
    struct Case {
        int press;
        int expected;
    } cases[] = {{IDCANCEL, IDCONTINUE}, {IDRETRY, IDRETRY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.press);
        BoxAnswerer answer("Korvex Setup", IDCANCEL, c.press);
        EXPECT_EQ(mbox_resource(nullptr, 117, MB_RETRYCONTINUE | MB_ICONWARNING, "C:\\x"), c.expected);
        answer.join();
        ASSERT_TRUE(answer.found());
        EXPECT_EQ(answer.label(), "Continue");
    }
    // The hook is gone after the box: an ordinary Retry/Cancel box keeps its Cancel label.
    BoxAnswerer plain("Korvex Setup", IDCANCEL, IDCANCEL);
    EXPECT_EQ(mbox_resource(nullptr, 117, MB_RETRYCANCEL, "C:\\x"), IDCANCEL);
    plain.join();
    ASSERT_TRUE(plain.found());
    EXPECT_NE(plain.label(), "Continue");
}
