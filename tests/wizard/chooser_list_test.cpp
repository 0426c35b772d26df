// The chooser's list control on the list view of a dialog made from the chooser's template:
// set-up, items and their texts through the display callback, the selection across rebuilds,
// column widths, the custom-draw answers, keys, the placeholder and tooltip texts, and a menu
// whose rows are replaced while it is open.
#include "wizard/chooser_list.h"

#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A row with fixed cells that records what is done to it.
class TableRow : public ListViewLine {
public:
    // The defaults describe a row of the flat views: no indentation and icon -1.
    explicit TableRow(std::vector<std::wstring> cells, int indent = 0, int icon = -1)
        : cells_(std::move(cells)), indent_(indent), icon_(icon) {}

    std::wstring column_text(int column) const override {
        // The cast turns a negative column into a huge number, so one comparison covers both ends:
        // a column below 0 or past the last cell gives an empty text.
        return static_cast<size_t>(column) < cells_.size() ? cells_[column] : std::wstring();
    }
    int tree_icon() const override { return icon_; }
    std::string column_tip(int column) const override {
        // The tip is built from the row's first cell, for example "pkg1 in detail: Jürgen", so the
        // tooltip test can tell which row was asked. The "ü" shows whether the UTF-8 text reaches
        // the tooltip as the right wide characters.
        return column == COLUMN_DESCRIPTION ? wide_to_codepage(cells_[0], CP_UTF8) + " in detail: Jürgen"
                                            : "";
    }
    int indent_level() const override { return indent_; }
    std::vector<ActionChoice> *action_choices(int column) const override {
        // Null means that the column has no menu; the last checks of the menu test count on that
        // for COLUMN_SIZE.
        if (column != COLUMN_NEW)
            return nullptr;
        // The vector is allocated anew on each call and not kept here, so it is the caller's to
        // free. The first entry's id, 11, is the choice the menu test later looks for in
        // `applied`.
        return new std::vector<ActionChoice>{{L"One", 11, false, true}, {L"Two", 12, true, true}};
    }
    int apply_choice(int column, int32_t choice) override {
        // The choice is only recorded. The 1 returned is the redraw count that the menu test gets
        // back from run_action_menu.
        applied.push_back({column, choice});
        return 1;
    }
    int apply_default(int column) override {
        defaults.push_back(column);
        return 1;
    }
    int translate_key(unsigned key, int, int &column, int32_t &choice) const override {
        // Only 'U' is taken, whatever the modifiers; for other keys the result is 0 and the two
        // output arguments stay as the caller set them.
        if (key != 'U')
            return 0;
        column = COLUMN_NEW;
        choice = ACTION_UNINSTALL;
        // Two requests in one answer: apply the choice just written to the output arguments, then
        // move the selection to the next row.
        return KEY_APPLY_CHOICE | KEY_NEXT_ROW;
    }

    // Pairs of column and choice in the order of the calls, public so that the tests can compare
    // them directly.
    std::vector<std::pair<int, int32_t>> applied;
    std::vector<int> defaults;

private:
    std::vector<std::wstring> cells_;
    int indent_;
    int icon_;
};

// The control under test, for the callbacks below: Windows calls them with no pointer to the
// fixture, so they need a global. It is set once attach() has run and cleared before the windows
// are destroyed.
ChooserListControl *active_list = nullptr;

// Passes the list view's notifications to the control, as the real page would, so that texts,
// images and drawing answers travel the same way as in a running dialog.
INT_PTR CALLBACK forwarding_proc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
    // Notifications already arrive while the dialog is being created, before a control is there to
    // take them; these get the default handling.
    if (message != WM_NOTIFY || !active_list)
        return FALSE;
    LRESULT result = 0;
    if (!active_list->handle_notify(reinterpret_cast<NMHDR *>(lparam), result))
        return FALSE;
    // The return value of a dialog procedure only says that the message was handled. The answer
    // itself has to be stored in DWLP_MSGRESULT, or the list view would not see results such as
    // CDRF_SKIPDEFAULT.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// Gives each test a real dialog with a freshly attached control. Messages take two ways into it:
// the list view's own notifications come through forwarding_proc, while notify() hands made-up
// ones straight to the control and exposes its answer.
class ChooserListTest : public testing::Test {
protected:
    void SetUp() override {
        module_instance = GetModuleHandleW(nullptr);
        // The host is created without WS_VISIBLE, so nothing appears on the screen by default.
        // Tests that need the pointer or a pop-up menu show the host and the dialog themselves.
        host_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600, nullptr, nullptr,
                                module_instance, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // window.
        ASSERT_TRUE(host_);
        dialog_ =
            CreateDialogParamW(module_instance, MAKEINTRESOURCEW(IDD_CHOOSE), host_, forwarding_proc, 0);
        ASSERT_TRUE(dialog_);
        list_.attach(dialog_, IDC_CHOOSE_LIST, chooser_columns);
        active_list = &list_;
        view_ = list_.list_window();
    }
    void TearDown() override {
        // The test body's local rows are destroyed before TearDown runs, while the control still
        // points to them. It has to let go of them first, since destroying the windows sends
        // further messages.
        list_.show_rows(nullptr, false); // the test's rows are gone
        active_list = nullptr;
        // Destroying the host takes the dialog and the list view inside it along.
        DestroyWindow(host_);
    }

    // Replaces the rows with `count` new ones whose cells follow the column order. With
    // `category`, indentation cycles through 0, 1, 2 and the icon alternates between 0 and 1: row
    // 3 is "pkg3" with source "yes", indentation 0 and icon 1. Without it they are 0 and -1. The
    // old rows are freed here, so a list that shows `rows` needs show_rows() before it handles
    // another message.
    void fill(ChooserRows &rows, int count, bool category = false) {
        rows.clear();
        for (int i = 0; i < count; ++i)
            rows.push_back(std::make_unique<TableRow>(
                std::vector<std::wstring>{L"pkg" + std::to_wstring(i), L"1.0", L"Keep", i % 2 ? L"yes" : L"",
                                          L"Libs", L"2k", L"summary " + std::to_wstring(i)},
                category ? i % 3 : 0, category ? i % 2 : -1));
    }
    // Asks the list view rather than the row, so a callback item has to fetch its text through
    // forwarding_proc and the control. Texts longer than 255 characters would be cut off.
    std::wstring item_text(int item, int column) {
        wchar_t buffer[256] = L"";
        LVITEMW lv{};
        lv.iSubItem = column;
        lv.pszText = buffer;
        lv.cchTextMax = 256;
        SendMessageW(view_, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
        return buffer;
    }
    LRESULT notify(NMHDR &header, bool &handled) {
        // The unusual start value shows whether the control wrote a result at all; the custom-draw
        // case for other stages expects to get -7 back.
        LRESULT result = -7;
        handled = list_.handle_notify(&header, result);
        return result;
    }

    HWND host_ = nullptr;
    HWND dialog_ = nullptr;
    HWND view_ = nullptr;
    ChooserListControl list_;
};

TEST_F(ChooserListTest, AttachSetsUpTheList) {
    const DWORD ex = ListView_GetExtendedListViewStyle(view_);
    // Only these bits are compared, so further extended styles do not fail the test.
    EXPECT_EQ(ex & 0x40000031u, 0x40000031u);
    EXPECT_TRUE(GetWindowLongPtrW(ListView_GetHeader(view_), GWL_STYLE) & WS_BORDER);
    // Before the first show_rows() the list is not empty: it holds one item of its own that tells
    // the user to wait.
    EXPECT_EQ(ListView_GetItemCount(view_), 1);
    EXPECT_EQ(item_text(0, 0), L"Working...");
    const wchar_t *captions[] = {L"Package",    L"Current", L"New",        L"Src?",
                                 L"Categories", L"Size",    L"Description"};
    // Fatal on a mismatch, because the loop below indexes seven columns.
    ASSERT_EQ(list_.columns().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        wchar_t text[64] = L"";
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(view_, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(text, captions[i]);
        // The format field can carry other flags beside the alignment, hence the mask. Only the
        // size column is aligned to the right.
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, i == COLUMN_SIZE ? LVCFMT_RIGHT : LVCFMT_LEFT);
        EXPECT_GT(list_.columns()[i].header_width, 0);
    }
    EXPECT_EQ(list_.columns()[COLUMN_NEW].kind, COLUMN_KIND_DROPDOWN);
    EXPECT_EQ(list_.columns()[COLUMN_SOURCE].kind, COLUMN_KIND_CHECKBOX);
    ASSERT_TRUE(list_.tooltip_window());
    // The delay is in milliseconds: a tip stays for 30 seconds.
    EXPECT_EQ(SendMessageW(list_.tooltip_window(), TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
    EXPECT_EQ(SendMessageW(list_.tooltip_window(), TTM_GETMAXTIPWIDTH, 0, 0), 450);
    EXPECT_EQ(SendMessageW(list_.tooltip_window(), TTM_GETTOOLCOUNT, 0, 0), 1);
}

TEST_F(ChooserListTest, RowsBecomeCallbackItems) {
    ChooserRows rows;
    fill(rows, 3);
    list_.show_rows(&rows, false);
    ASSERT_EQ(ListView_GetItemCount(view_), 3);
    EXPECT_EQ(item_text(0, COLUMN_PACKAGE), L"pkg0");
    EXPECT_EQ(item_text(2, COLUMN_DESCRIPTION), L"summary 2");
    EXPECT_EQ(item_text(1, COLUMN_SOURCE), L"yes");
    EXPECT_NE(ListView_GetImageList(view_, LVSIL_SMALL), nullptr);
    // Kept so that the Category view can be shown to use a different image list.
    HIMAGELIST flat = ListView_GetImageList(view_, LVSIL_SMALL);

    // The Category view: the tree images, the rows' icons and indentation.
    fill(rows, 4, true);
    list_.show_rows(&rows, true);
    HIMAGELIST tree = ListView_GetImageList(view_, LVSIL_SMALL);
    EXPECT_NE(tree, flat);
    EXPECT_EQ(ImageList_GetImageCount(tree), 2);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(tree, &cx, &cy);
    EXPECT_EQ(cx, GetSystemMetrics(SM_CXSMICON));
    for (int i = 0; i < 4; ++i) {
        LVITEMW item{};
        // Asks for image and indentation only. Rows 0 to 3 must answer with indentations 0, 1, 2,
        // 0 and images 0, 1, 0, 1, the values fill() gave them.
        item.mask = LVIF_IMAGE | LVIF_INDENT;
        item.iItem = i;
        ASSERT_TRUE(SendMessageW(view_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.iIndent, i % 3);
        EXPECT_EQ(item.iImage, i % 2);
    }

    // No rows: no items.
    rows.clear();
    list_.show_rows(&rows, false);
    EXPECT_EQ(ListView_GetItemCount(view_), 0);
}

TEST_F(ChooserListTest, SelectionStaysAtItsIndex) {
    ChooserRows rows;
    fill(rows, 10);
    list_.show_rows(&rows, false);
    // The list view keeps the selection mark apart from the selected state, so both are set here
    // and both are checked after the rebuild.
    ListView_SetItemState(view_, 6, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(view_, 6);
    // All rows are new objects now, so the selection can only be carried over by index: 6 still
    // exists among 8 rows, but not among the 3 rows further down.
    fill(rows, 8);
    list_.show_rows(&rows, false);
    EXPECT_EQ(ListView_GetNextItem(view_, -1, LVNI_SELECTED), 6);
    EXPECT_EQ(ListView_GetSelectionMark(view_), 6);
    // An index the new rows do not reach is not selected.
    fill(rows, 3);
    list_.show_rows(&rows, false);
    EXPECT_EQ(ListView_GetNextItem(view_, -1, LVNI_SELECTED), -1);
}

TEST_F(ChooserListTest, ColumnsFillTheListAndKeepTheirHeaders) {
    RECT client;
    GetClientRect(view_, &client);
    // Texts are measured between start_measuring() and stop_measuring(); the widths found become
    // the list view's own only with apply_column_widths().
    list_.start_measuring();
    list_.widen_column_for(COLUMN_PACKAGE, std::string("a-rather-long-package-name-for-the-first-column"));
    list_.widen_column_for(COLUMN_NEW, std::wstring(L"1.0"));
    list_.widen_column_for(COLUMN_SOURCE, std::string());
    list_.stop_measuring();
    const int package_width = list_.columns()[COLUMN_PACKAGE].content_width;
    // Only a lower bound, as the exact width depends on the font: six edge widths of padding plus
    // 100 pixels, which a name this long exceeds.
    EXPECT_GT(package_width, 6 * GetSystemMetrics(SM_CXEDGE) + 100);
    // A drop-down column leaves room for its arrow; an empty text takes the edges alone.
    EXPECT_GT(list_.columns()[COLUMN_NEW].content_width,
              6 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(list_.columns()[COLUMN_SOURCE].content_width, 6 * GetSystemMetrics(SM_CXEDGE));
    list_.apply_column_widths();
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        const int width = ListView_GetColumnWidth(view_, i);
        // Holds for the columns without a measured text too, such as Size: the header sets the
        // smallest width.
        EXPECT_GE(width, list_.columns()[i].header_width) << i;
        sum += width;
    }
    EXPECT_GE(ListView_GetColumnWidth(view_, COLUMN_PACKAGE), package_width);
    // The last column takes up the rest of the width.
    EXPECT_GE(sum, client.right - client.left);
    // Every caption fits whole between its header item's margins, also over a short content.
    HWND header = ListView_GetHeader(view_);
    HDC dc = GetDC(header);
    // A device context starts out with a default font. Without the header's own font the caption
    // widths measured below would be the wrong ones to compare with.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(header, WM_GETFONT, 0, 0)));
    // The margin lies on both sides of a caption, which is why the check subtracts it twice.
    const int margin = static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0));
    const wchar_t *captions[] = {L"Package",    L"Current", L"New",        L"Src?",
                                 L"Categories", L"Size",    L"Description"};
    for (int i = 0; i < 7; ++i) {
        SIZE size{};
        GetTextExtentPoint32W(dc, captions[i], static_cast<int>(wcslen(captions[i])), &size);
        RECT item{};
        ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)));
        EXPECT_GE(item.right - item.left - 2 * margin, size.cx) << i;
    }
    SelectObject(dc, old);
    ReleaseDC(header, dc);

    // Narrow texts are UTF-8: measured as the characters they stand for, not their bytes.
    list_.start_measuring();
    // The same three characters are nine bytes in UTF-8 and three units in the wide string below.
    // Equal widths show that the bytes were converted before measuring.
    list_.widen_column_for(COLUMN_CATEGORIES, std::string("日本語"));
    const int utf8_width = list_.columns()[COLUMN_CATEGORIES].content_width;
    list_.start_measuring();
    list_.widen_column_for(COLUMN_CATEGORIES, std::wstring(L"日本語"));
    EXPECT_EQ(list_.columns()[COLUMN_CATEGORIES].content_width, utf8_width);
    list_.stop_measuring();
}

TEST_F(ChooserListTest, CustomDrawAnswers) {
    ChooserRows rows;
    // Two rows are enough for both check-box cases: fill() leaves the source cell of row 0 empty
    // and puts "yes" in row 1.
    fill(rows, 2);
    list_.show_rows(&rows, false);
    HDC dc = GetDC(view_);
    struct {
        const char *what;
        DWORD stage;
        int item, column;
        bool handled;
        LRESULT result;
    } cases[] = {
        {"prepaint", CDDS_PREPAINT, 0, 0, true, CDRF_NOTIFYSUBITEMDRAW},
        {"item prepaint", CDDS_ITEMPREPAINT, 0, 0, true, CDRF_NOTIFYSUBITEMDRAW},
        {"a text column draws itself", CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, COLUMN_PACKAGE, true,
         CDRF_DODEFAULT},
        {"the drop-down asks for the post-paint", CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, COLUMN_NEW, true,
         CDRF_NOTIFYPOSTPAINT},
        {"a check box is drawn by the control", CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1, COLUMN_SOURCE, true,
         CDRF_SKIPDEFAULT},
        {"an empty check-box cell is left alone", CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, COLUMN_SOURCE, true,
         CDRF_DODEFAULT},
        {"the arrow after the cell", CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, 0, COLUMN_NEW, true, CDRF_DODEFAULT},
        {"other stages", CDDS_POSTPAINT, 0, 0, false, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The notification is made up and handed over directly, so each stage is tested without
        // waiting for a real repaint. The control still gets a real device context, as it may draw
        // into it.
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = view_;
        draw.nmcd.hdr.idFrom = IDC_CHOOSE_LIST;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = c.stage;
        draw.nmcd.hdc = dc;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(c.item);
        draw.iSubItem = c.column;
        bool handled = false;
        EXPECT_EQ(notify(draw.nmcd.hdr, handled), c.result);
        EXPECT_EQ(handled, c.handled);
    }
    ReleaseDC(view_, dc);
}

TEST_F(ChooserListTest, KeysApplyAndMoveToTheNextRow) {
    ChooserRows rows;
    fill(rows, 3);
    list_.show_rows(&rows, false);
    // Selection and mark both start on row 1, and both are expected on row 2 after the key.
    ListView_SetItemState(view_, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(view_, 1);
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = view_;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = 'U';
    // Starts as true so that the false expected below must come from the control.
    bool handled = true;
    notify(key.hdr, handled);
    // The list view still handles the key itself.
    EXPECT_FALSE(handled);
    // The cast holds because fill() puts nothing but TableRow objects into the rows.
    auto &second = static_cast<TableRow &>(*rows[1]);
    ASSERT_EQ(second.applied.size(), 1u);
    EXPECT_EQ(second.applied[0],
              std::make_pair(static_cast<int>(COLUMN_NEW), static_cast<int32_t>(ACTION_UNINSTALL)));
    EXPECT_EQ(ListView_GetSelectionMark(view_), 2);
    EXPECT_EQ(ListView_GetNextItem(view_, -1, LVNI_SELECTED), 2);
    // On the last row the selection stays.
    notify(key.hdr, handled);
    // The first key press moved the selection to row 2, so the second one applies there. With
    // three rows that is the last, and there is nowhere further to go.
    EXPECT_EQ(static_cast<TableRow &>(*rows[2]).applied.size(), 1u);
    EXPECT_EQ(ListView_GetSelectionMark(view_), 2);
    // A key the row does not take does nothing.
    key.wVKey = 'Q';
    notify(key.hdr, handled);
    EXPECT_EQ(static_cast<TableRow &>(*rows[2]).applied.size(), 1u);
}

TEST_F(ChooserListTest, PlaceholderMarkup) {
    list_.set_placeholder_text(IDS_NO_PACKAGES);
    NMLVEMPTYMARKUP markup{};
    markup.hdr.hwndFrom = view_;
    markup.hdr.code = LVN_GETEMPTYMARKUP;
    bool handled = false;
    EXPECT_EQ(notify(markup.hdr, handled), TRUE);
    EXPECT_TRUE(handled);
    EXPECT_STREQ(markup.szMarkup, L"No packages found.");
    list_.set_placeholder_text(IDS_NOTHING_TO_INSTALL);
    // The same structure is sent again, so the old text in it has to be overwritten by the new
    // one.
    notify(markup.hdr, handled);
    EXPECT_STREQ(markup.szMarkup, L"Nothing to install or update.");
}

TEST_F(ChooserListTest, TooltipTextIsTheCellUnderThePointer) {
    // The control finds the cell from the real pointer position, which needs a window that is laid
    // out on the screen.
    ShowWindow(host_, SW_SHOW);
    ShowWindow(dialog_, SW_SHOW);
    ChooserRows rows;
    fill(rows, 3);
    list_.show_rows(&rows, false);
    list_.start_measuring();
    list_.stop_measuring();
    list_.apply_column_widths();
    UpdateWindow(host_);
    auto tip_over = [&](int item, int column, bool &handled) {
        RECT cell{};
        // For column 0, LVIR_BOUNDS would give the rectangle of the whole row, so this helper
        // suits the columns after the first.
        ListView_GetSubItemRect(view_, item, column, LVIR_BOUNDS, &cell);
        POINT centre{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(view_, &centre);
        SetCursorPos(centre.x, centre.y);
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = list_.tooltip_window();
        info.hdr.code = TTN_GETDISPINFOW;
        info.uFlags = TTF_IDISHWND;
        notify(info.hdr, handled);
        return handled && info.lpszText ? std::wstring(info.lpszText) : std::wstring(L"<none>");
    };
    bool handled = false;
    EXPECT_EQ(tip_over(1, COLUMN_DESCRIPTION, handled), L"pkg1 in detail: J\u00fcrgen");
    EXPECT_EQ(tip_over(2, COLUMN_DESCRIPTION, handled), L"pkg2 in detail: J\u00fcrgen");
    // A cell without a tip is still answered, with an empty text, so the request does not pass on
    // to other handlers.
    EXPECT_EQ(tip_over(0, COLUMN_CURRENT, handled), L"");
    EXPECT_TRUE(handled);
    // Below the last row there is no cell: the page's own tooltips answer.
    RECT list_rect;
    GetWindowRect(view_, &list_rect);
    // Five pixels inside the lower left corner of the list, well below its three rows.
    SetCursorPos(list_rect.left + 5, list_rect.bottom - 5);
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = list_.tooltip_window();
    info.hdr.code = TTN_GETDISPINFOW;
    notify(info.hdr, handled);
    EXPECT_FALSE(handled);
}

// The menu's loop runs while the rows are replaced (the search timer can fire in it): the choice
// made afterwards must not reach the row that was replaced.
ChooserRows *replacement_rows = nullptr;

// Runs from the menu's own message loop, while run_action_menu() has not returned yet. It swaps
// the rows first and only then chooses, so the choice arrives when the row the menu was opened for
// is no longer shown.
void CALLBACK replace_rows_then_choose(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer set by SetTimer repeats until it is killed; a second tick would post the keys again.
    KillTimer(nullptr, timer);
    if (!active_list || !replacement_rows)
        return;
    active_list->show_rows(replacement_rows, false);
    // "#32768" is the window class that Windows uses for pop-up menus. Null means that no menu is
    // open, and then no key is posted.
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu) {
        // Posted, not sent, so that the menu's loop takes the keys from the queue in order: Down
        // highlights the first entry, Return chooses it.
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
}

// The same key presses without a change of rows, for the plain case.
void CALLBACK choose_first(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
}

TEST_F(ChooserListTest, MenuChoiceAppliesUnlessTheRowsChanged) {
    ShowWindow(host_, SW_SHOW);
    ShowWindow(dialog_, SW_SHOW);
    ChooserRows rows, others;
    fill(rows, 2);
    fill(others, 2);
    list_.show_rows(&rows, false);
    RECT r;
    GetWindowRect(view_, &r);
    POINT at{r.left + 20, r.top + 20};
    // The reference stays good to the end of the test: `rows` is not refilled, even when the list
    // shows `others`.
    auto &first = static_cast<TableRow &>(*rows[0]);

    // The timer has to be set beforehand, because run_action_menu() does not return until the menu
    // is closed. The 300 ms leave time for the menu to open.
    SetTimer(nullptr, 0, 300, choose_first);
    const int redraw = list_.run_action_menu(0, COLUMN_NEW, at);
    // Whether posted keys reach the menu depends on the desktop the test runs on. Without them
    // neither half of the test says anything, so it is skipped rather than failed.
    if (first.applied.empty())
        GTEST_SKIP() << "the pop-up menu took no keys posted to it here";
    EXPECT_EQ(redraw, 1);
    ASSERT_EQ(first.applied.size(), 1u);
    EXPECT_EQ(first.applied[0].second, 11);

    replacement_rows = &others;
    SetTimer(nullptr, 0, 300, replace_rows_then_choose);
    // The entry is chosen again, but the result is 0, nothing to redraw. `first` keeps its single
    // entry from the first half and the new row gets none.
    EXPECT_EQ(list_.run_action_menu(0, COLUMN_NEW, at), 0);
    // `others` is local to this test, so the global must not keep pointing to it.
    replacement_rows = nullptr;
    EXPECT_EQ(first.applied.size(), 1u);
    EXPECT_TRUE(static_cast<TableRow &>(*others[0]).applied.empty());
    // No menu for a column without choices, nor for a row that does not exist.
    EXPECT_EQ(list_.run_action_menu(0, COLUMN_SIZE, at), 0);
    // Only rows 0 and 1 exist, so index 5 must be turned down before a row is looked up.
    EXPECT_EQ(list_.run_action_menu(5, COLUMN_NEW, at), 0);
}

} // namespace
