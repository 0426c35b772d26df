// Window base and dialog item functions on a real dialog made from the source page's template.
#include "wizard/window.h"

#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "tests/support/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

INT_PTR CALLBACK quiet_proc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        module_instance = GetModuleHandleW(nullptr);
        host_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 800, 600, nullptr, nullptr,
                                module_instance, nullptr);
        ASSERT_TRUE(host_);
        dialog_ = CreateDialogParamW(module_instance, MAKEINTRESOURCEW(IDD_SOURCE), host_, quiet_proc, 0);
        ASSERT_TRUE(dialog_);
        window_.set_handle(dialog_);
    }
    void TearDown() override { DestroyWindow(host_); }

    HWND host_ = nullptr;
    HWND dialog_ = nullptr;
    Window window_;
};

TEST_F(WindowTest, RadioListsCheckOneAndFindTheFirstChecked) {
    const int ids[] = {IDC_SOURCE_NETINST, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_LOCALDIR, 0};
    EXPECT_EQ(get_checked_radio(dialog_, ids), 0);
    set_checked_radio(dialog_, ids, IDC_SOURCE_LOCALDIR);
    EXPECT_EQ(get_checked_radio(dialog_, ids), IDC_SOURCE_LOCALDIR);
    EXPECT_TRUE(window_.is_button_checked(IDC_SOURCE_LOCALDIR));
    set_checked_radio(dialog_, ids, IDC_SOURCE_DOWNLOAD);
    EXPECT_EQ(get_checked_radio(dialog_, ids), IDC_SOURCE_DOWNLOAD);
    EXPECT_FALSE(window_.is_button_checked(IDC_SOURCE_LOCALDIR));
    // Two checked by hand: the list order decides.
    CheckDlgButton(dialog_, IDC_SOURCE_NETINST, BST_CHECKED);
    EXPECT_EQ(get_checked_radio(dialog_, ids), IDC_SOURCE_NETINST);
}

TEST_F(WindowTest, ItemTextAndNumbers) {
    // The header subtitle is a static text of the template; any control with text will do.
    const int id = IDC_STATIC_HEADER_SUBTITLE;
    set_item_string(dialog_, id, "C:\\Korvex");
    EXPECT_EQ(get_item_string(dialog_, id), "C:\\Korvex");
    // The controls hold wide text; the item functions hand it over as UTF-8 both ways.
    set_item_wtext(dialog_, id, L"\u00e9t\u00e9");
    EXPECT_EQ(get_item_string(dialog_, id), "\xc3\xa9t\xc3\xa9");
    set_item_int(dialog_, id, -42);
    EXPECT_EQ(get_item_int(dialog_, id), -42);
    EXPECT_EQ(get_item_string(dialog_, 4242), "");

    // get_item_text frees the previous copy and hands out a new one; an empty text gives null.
    set_item_text(dialog_, id, "first");
    char *text = get_item_text(dialog_, id, nullptr);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "first");
    set_item_text(dialog_, id, "");
    text = get_item_text(dialog_, id, text);
    EXPECT_EQ(text, nullptr);

    // The kept text is never freed and stays the answer for an empty control.
    static char kept[] = "Z:\\root";
    keep_item_text(kept);
    EXPECT_EQ(get_item_text(dialog_, id, kept), kept);
    set_item_text(dialog_, id, "other");
    char *copy = get_item_text(dialog_, id, kept);
    EXPECT_STREQ(copy, "other");
    EXPECT_STREQ(kept, "Z:\\root");
    free(copy);
    keep_item_text(nullptr);
}

// Names as users have them: a folder under "C:\Users\Jürgen" and a Japanese folder name, none of
// which the ANSI code page can hold. The local-directory page's field shows them intact (the
// screenshot lands in build/test-output/ for people to look at).
TEST(DialogField, ShowsAndGivesBackNonAsciiNames) {
    module_instance = GetModuleHandleW(nullptr);
    HWND host = CreateWindowExW(0, L"STATIC", L"Korvex", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 560, 340,
                                nullptr, nullptr, module_instance, nullptr);
    ASSERT_TRUE(host);
    HWND page = CreateDialogParamW(module_instance, MAKEINTRESOURCEW(IDD_LOCAL_DIR), host, quiet_proc, 0);
    ASSERT_TRUE(page);
    ShowWindow(page, SW_SHOW);
    const struct {
        const char *utf8;
        const wchar_t *wide;
    } names[] = {
        {"C:\\Users\\J\xc3\xbcrgen\\Downloads", L"C:\\Users\\J\u00fcrgen\\Downloads"},
        {"C:\\Users\\J\xc3\xbcrgen\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x87\xe3\x82\xa3\xe3\x83\xac"
         "\xe3\x82\xaf\xe3\x83\x88\xe3\x83\xaa",
         L"C:\\Users\\J\u00fcrgen\\\u65e5\u672c\u8a9e \u30c7\u30a3\u30ec\u30af\u30c8\u30ea"},
    };
    for (const auto &name : names) {
        SCOPED_TRACE(name.utf8);
        set_item_string(page, IDC_LOCAL_DIR, name.utf8);
        wchar_t shown[256] = L"";
        GetDlgItemTextW(page, IDC_LOCAL_DIR, shown, 256);
        EXPECT_STREQ(shown, name.wide);
        EXPECT_EQ(get_item_string(page, IDC_LOCAL_DIR), name.utf8);
        SetDlgItemTextW(page, IDC_LOCAL_DIR, name.wide);
        char *copy = get_item_text(page, IDC_LOCAL_DIR, nullptr);
        ASSERT_TRUE(copy);
        EXPECT_STREQ(copy, name.utf8);
        free(copy);
        set_item_text(page, IDC_LOCAL_DIR, name.utf8);
        GetDlgItemTextW(page, IDC_LOCAL_DIR, shown, 256);
        EXPECT_STREQ(shown, name.wide);
    }
    UpdateWindow(host);
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring dir(own);
    dir = dir.substr(0, dir.rfind(L'\\')) + L"\\..\\test-output";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::string shot = wide_to_codepage(dir, CP_UTF8) + "\\dialog_field_non_ascii.png";
    EXPECT_TRUE(save_window_png(host, shot)) << shot;
    DestroyWindow(host);
}

TEST_F(WindowTest, NestedBusyCursorNeedsAsManyPops) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    SetCursor(arrow);
    window_.push_busy_cursor();
    window_.push_busy_cursor();
    EXPECT_EQ(GetCursor(), wait);
    window_.pop_busy_cursor();
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(window_.busy_count(), 1);
    window_.pop_busy_cursor();
    EXPECT_EQ(GetCursor(), arrow);
    window_.pop_busy_cursor(); // at zero: nothing
    EXPECT_EQ(window_.busy_count(), 0);
    EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(WindowTest, TooltipByStringIdTakesTheNewerString) {
    window_.add_tooltip_id(IDC_SOURCE_NETINST, 190);
    ASSERT_TRUE(window_.tooltip_window());
    window_.add_tooltip_id(IDC_SOURCE_NETINST, 184);
    EXPECT_EQ(window_.tooltip_string_id(IDC_SOURCE_NETINST), 184);
    // Only one tool for the control.
    EXPECT_EQ(SendMessageW(window_.tooltip_window(), TTM_GETTOOLCOUNT, 0, 0), 1);

    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = window_.tooltip_window();
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog_, IDC_SOURCE_NETINST));
    info.hdr.code = TTN_GETDISPINFOW;
    info.uFlags = TTF_IDISHWND;
    EXPECT_EQ(window_.tooltip_text_request(&info), 1);
    EXPECT_STREQ(info.lpszText, L"Korvex is not supported on this Windows version");
    EXPECT_TRUE(info.uFlags & TTF_DI_SETITEM);
    EXPECT_EQ(SendMessageW(window_.tooltip_window(), TTM_GETMAXTIPWIDTH, 0, 0), 450);

    // A control without a recorded string, and a tool not identified by window, are not answered.
    NMTTDISPINFOW other = info;
    other.hdr.idFrom = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog_, IDC_SOURCE_DOWNLOAD));
    EXPECT_EQ(window_.tooltip_text_request(&other), 0);
    other = info;
    other.uFlags = 0;
    EXPECT_EQ(window_.tooltip_text_request(&other), 0);
    // Missing controls add nothing.
    EXPECT_EQ(window_.add_tooltip_text(4242, "x"), 0);
}

TEST_F(WindowTest, LinkControlIsRegisteredOncePerIdAndForgottenWithItsControl) {
    const int id = IDC_STATIC_HEADER_TITLE;
    EXPECT_TRUE(register_link_control(window_, id, "https://www.korvex.org/J\xc3\xbcrgen/\xe6\x97\xa5"));
    EXPECT_TRUE(is_link_control(id));
    // The URL is the tooltip's text, as wide text; the control stays a Unicode window.
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = dialog_;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog_, id));
    wchar_t tip[256] = L"";
    tool.lpszText = tip;
    SendMessageW(window_.tooltip_window(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(tip, L"https://www.korvex.org/J\u00fcrgen/\u65e5");
    EXPECT_TRUE(IsWindowUnicode(GetDlgItem(dialog_, id)));
    SetWindowTextW(GetDlgItem(dialog_, id), L"\u65e5\u672c\u8a9e");
    wchar_t label[16] = L"";
    GetWindowTextW(GetDlgItem(dialog_, id), label, 16);
    EXPECT_STREQ(label, L"\u65e5\u672c\u8a9e");
    EXPECT_FALSE(register_link_control(window_, id, "https://elsewhere.invalid/"));
    EXPECT_FALSE(register_link_control(window_, 4242, "https://www.korvex.org/"));
    // Clicking is answered as client area, so the static text gets the click.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog_, id), WM_NCHITTEST, 0, 0), HTCLIENT);
    HDC dc = GetDC(dialog_);
    LRESULT brush = color_link_control(GetDlgItem(dialog_, id), dc);
    EXPECT_NE(brush, 0);
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
    EXPECT_EQ(color_link_control(GetDlgItem(dialog_, IDC_STATIC_HEADER_SUBTITLE), dc), 0);
    ReleaseDC(dialog_, dc);
    DestroyWindow(GetDlgItem(dialog_, id));
    EXPECT_FALSE(is_link_control(id));
}

} // namespace
