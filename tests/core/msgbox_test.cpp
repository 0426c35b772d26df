// Message boxes: unattended answers and their log lines, text formatting, and real boxes answered
// by a helper thread (the Retry/Continue box with its relabelled button).
#include "core/msgbox.h"

#include "core/log.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "tests/support/screenshot.h"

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

// Waits (bounded) for the box captioned `caption` of this process, reads the text of the control
// `read_id` (UTF-8), saves a screenshot of the box when `shot` names a file, then presses the
// button `press_id`.
class BoxAnswerer {
public:
    BoxAnswerer(const char *caption, int read_id, int press_id, std::string shot = std::string())
        : thread_([=] {
              const std::wstring wide_caption = utf8_to_wide(caption);
              for (int i = 0; i < 200 && !box_; ++i) {
                  HWND w = FindWindowW(L"#32770", wide_caption.c_str());
                  DWORD pid = 0;
                  if (w && GetWindowThreadProcessId(w, &pid) && pid == GetCurrentProcessId())
                      box_ = w;
                  else
                      Sleep(50);
              }
              if (!box_)
                  return;
              Sleep(100);
              wchar_t text[1000] = L"";
              GetDlgItemTextW(box_, read_id, text, 1000);
              label_ = wide_to_codepage(text, CP_UTF8);
              if (!shot.empty()) {
                  Sleep(400); // let the box finish painting
                  shot_saved_ = save_window_png(box_, shot);
              }
              HWND button = GetDlgItem(box_, press_id);
              PostMessageW(box_, WM_COMMAND, MAKEWPARAM(press_id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(button));
          }) {}
    ~BoxAnswerer() {
        if (thread_.joinable())
            thread_.join();
    }
    void join() { thread_.join(); }
    bool found() const { return box_ != nullptr; }
    const std::string &label() const { return label_; }
    bool shot_saved() const { return shot_saved_; }

private:
    std::atomic<HWND> box_{nullptr};
    std::string label_;
    bool shot_saved_ = false;
    std::thread thread_;
};

// build/test-output/<name>, for screenshots to look at.
std::string output_file(const std::string &name) {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring dir(own);
    dir = dir.substr(0, dir.rfind(L'\\')) + L"\\..\\test-output";
    CreateDirectoryW(dir.c_str(), nullptr);
    return wide_to_codepage(dir, CP_UTF8) + "\\" + name;
}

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
    // A German thread still logs the English text. The thread must really load German strings
    // for this step to mean anything: string 107 has a German text.
    LCID locale = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    const std::wstring german = load_wstring(107);
    EXPECT_EQ(mbox_resource(nullptr, 107, MB_YESNO), IDYES);
    SetThreadLocale(locale);
    ASSERT_EQ(german, L"Installation vollst\u00e4ndig");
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
    EXPECT_EQ(last_index_of(texts, "mbox : Installation vollst\xc3\xa4ndig"), -1);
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

// The boxes show names that the ANSI code page cannot hold ("C:\Users\Jürgen", a Japanese folder)
// as they are, in the formatted string boxes and in the plain one, and log them as UTF-8. The
// screenshot lands in build/test-output/.
TEST(Mbox, AttendedBoxesShowNonAsciiNames) {
    ASSERT_EQ(unattended_mode, 0);
    const std::string path =
        "C:\\Users\\J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82"
        "\xa3\xe3\x83\xac\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa\\setup.log";
    const std::string shown = "Cannot open log file " + path + " for writing";
    {
        const std::string shot = output_file("message_box_non_ascii.png");
        BoxAnswerer answer("Korvex Setup", 0xFFFF, IDOK, shot);
        EXPECT_EQ(note(nullptr, 111, path.c_str()), IDOK);
        answer.join();
        ASSERT_TRUE(answer.found());
        EXPECT_EQ(answer.label(), shown);
        EXPECT_TRUE(answer.shot_saved()) << shot;
    }
    {
        BoxAnswerer answer("Korvex Setup", 0xFFFF, IDOK);
        EXPECT_EQ(mbox(nullptr, path.c_str(), "Warning", MB_OK), IDOK);
        answer.join();
        EXPECT_EQ(answer.label(), path);
    }
    {
        BoxAnswerer answer("Korvex Setup", 0xFFFF, IDCANCEL);
        EXPECT_EQ(mbox_resource(nullptr, 117, MB_RETRYCANCEL, path.c_str()), IDCANCEL);
        answer.join();
        EXPECT_EQ(answer.label(), "Installation incomplete.  Check " + path + " for details");
    }
    std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
    EXPECT_GE(last_index_of(texts, "mbox note: " + shown), 0);
    EXPECT_GE(last_index_of(texts, "mbox Warning: " + path), 0);
    EXPECT_GE(last_index_of(texts, "mbox : Installation incomplete.  Check " + path + " for details"), 0);
}

// A text cut at the box's 1000 bytes never ends in half a character.
TEST_F(Unattended, CutTextEndsOnAWholeCharacter) {
    for (size_t pad : {0u, 1u, 2u}) {
        SCOPED_TRACE(pad);
        // "Cannot open log file " is 21 bytes; then the pad and three-byte characters past the end.
        std::string path(pad, 'p');
        for (int i = 0; i < 400; ++i)
            path += "\xe6\x97\xa5";
        note(nullptr, 111, path.c_str());
        std::vector<std::string> texts = logged_texts(LOG_SUMMARY);
        std::string line;
        for (const std::string &t : texts)
            if (t.rfind("mbox note: Cannot open log file " + std::string(pad, 'p'), 0) == 0)
                line = t;
        const std::string text = line.substr(std::string("mbox note: ").size());
        EXPECT_LE(text.size(), 999u);
        EXPECT_GE(text.size(), 997u);
        EXPECT_EQ((text.size() - 21 - pad) % 3, 0u);
        EXPECT_EQ(utf8_to_wide(text).find(L'\ufffd'), std::wstring::npos);
    }
}
