// The chooser's list control: set-up of the list view, its columns and widths, the items of the
// rows, the action menus, and the notifications of the list and its tooltip.
#include "wizard/chooser_list.h"

#include "core/catch_all.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/window.h"

#include <windowsx.h>

#include <algorithm>
#include <memory>

const ChooserColumn chooser_columns[] = {
    {IDS_COLUMN_PACKAGE, LVCFMT_LEFT, COLUMN_KIND_TEXT, 0, 0},
    {IDS_COLUMN_CURRENT, LVCFMT_LEFT, COLUMN_KIND_TEXT, 0, 0},
    {IDS_COLUMN_NEW, LVCFMT_LEFT, COLUMN_KIND_DROPDOWN, 0, 0},
    {IDS_COLUMN_SOURCE, LVCFMT_LEFT, COLUMN_KIND_CHECKBOX, 0, 0},
    {IDS_COLUMN_CATEGORIES, LVCFMT_LEFT, COLUMN_KIND_TEXT, 0, 0},
    {IDS_COLUMN_SIZE, LVCFMT_RIGHT, COLUMN_KIND_TEXT, 0, 0},
    {IDS_COLUMN_DESCRIPTION, LVCFMT_LEFT, COLUMN_KIND_TEXT, 0, 0},
    {0, 0, 0, 0, 0},
};

namespace {

// The longest markup an empty list takes (L_MAX_URL_LENGTH).
constexpr size_t max_markup = 2084;

// Copies a text into a buffer that grows to the longest text so far; returns the buffer.
wchar_t *fill_buffer(std::vector<wchar_t> &buffer, const std::wstring &text) {
    if (buffer.size() < text.size() + 1)
        buffer.resize(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = L'\0';
    return buffer.data();
}

} // namespace

int modifier_keys() {
    int bits = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        bits |= MODIFIER_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        bits |= MODIFIER_CTRL;
    if (GetKeyState(VK_MENU) & 0x8000)
        bits |= MODIFIER_ALT;
    return bits;
}

ChooserListControl::ChooserListControl() = default;

ChooserListControl::~ChooserListControl() {
    if (list_ && IsWindow(list_) && previous_list_proc_) {
        SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_list_proc_));
        SetWindowLongPtrW(list_, GWLP_USERDATA, 0);
    }
    if (tooltip_ && IsWindow(tooltip_))
        DestroyWindow(tooltip_);
    if (tree_images_)
        ImageList_Destroy(tree_images_);
    if (blank_images_)
        ImageList_Destroy(blank_images_);
}

void ChooserListControl::attach(HWND parent, int list_id, const ChooserColumn *table) {
    parent_ = parent;
    list_ = GetDlgItem(parent, list_id);
    SendMessageW(list_, CCM_SETVERSION, 6, 0);
    // The list switches between two image lists of ours: it must not destroy them itself.
    SetWindowLongPtrW(list_, GWL_STYLE, GetWindowLongPtrW(list_, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT |
                                                 LVS_EX_COLUMNSNAPPOINTS);
    HWND header = ListView_GetHeader(list_);
    if (header)
        SetWindowLongPtrW(header, GWL_STYLE, GetWindowLongPtrW(header, GWL_STYLE) | WS_BORDER);

    LVITEMW working{};
    working.mask = LVIF_TEXT;
    working.pszText = const_cast<wchar_t *>(L"Working...");
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&working));

    insert_columns(table);

    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    tree_images_ = ImageList_Create(cx, cy, ILC_COLOR32, 2, 0);
    for (int id : {IDI_TREE_COLLAPSED, IDI_TREE_EXPANDED}) {
        HICON icon =
            static_cast<HICON>(LoadImageW(module_instance, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, 0));
        if (!icon) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "LoadImage() failed: " << err << endLog;
        }
        ImageList_AddIcon(tree_images_, icon);
        if (icon)
            DestroyIcon(icon);
    }
    blank_images_ = ImageList_Create(1, 1, ILC_COLOR32, 0, 0);

    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                               module_instance, nullptr);
    if (tooltip_) {
        SetWindowPos(tooltip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The list's mouse messages reach the tooltip through our own subclass below
        // (TTM_RELAYEVENT) rather than a second one of the tooltip's (TTF_SUBCLASS).
        tool.uFlags = TTF_IDISHWND;
        tool.hwnd = parent;
        tool.uId = reinterpret_cast<UINT_PTR>(list_);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 450);
    } else {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CreateWindowEx() failed: " << err << endLog;
    }
    // The tip follows the cell under the pointer. The list sends LVN_HOTTRACK only with
    // track-select, which this list does not have (and Wine never sends it): the pointer's moves
    // are watched on the list itself. A plain window-procedure subclass: the list gets a message
    // for every item inserted, tens of thousands at a time, and SetWindowSubclass looks its chain
    // up in a window property for each (under Wine a call to the server every time).
    SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previous_list_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChooserListControl::list_proc)));
    SendMessageW(list_, CCM_SETUNICODEFORMAT, TRUE, 0);
}

void ChooserListControl::insert_columns(const ChooserColumn *table) {
    columns_.clear();
    for (const ChooserColumn *row = table; row->string_id != 0; ++row)
        columns_.push_back(*row);
    for (size_t i = 0; i < columns_.size(); ++i) {
        std::wstring caption = load_wstring(columns_[i].string_id);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = columns_[i].format;
        column.cx = 100;
        column.pszText = &caption[0];
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        columns_[i].content_width = 0;
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
        const int sized = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, i, 0));
        columns_[i].header_width = std::max(sized, caption_width(load_wstring(columns_[i].string_id)));
    }
}

int ChooserListControl::caption_width(const std::wstring &caption) const {
    // What the header needs to draw the caption whole: its text in the header's font between the
    // margins the header keeps on either side, and the divider. The list's own sizing to the
    // header can leave a few pixels less, and then the caption ends in an ellipsis.
    HWND header = ListView_GetHeader(list_);
    HDC dc = header ? GetDC(header) : nullptr;
    if (!dc)
        return 0;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(header, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(header, dc);
    int margin = static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0));
    if (margin <= 0)
        margin = 3 * GetSystemMetrics(SM_CXEDGE);
    return size.cx + 2 * margin + 2 * GetSystemMetrics(SM_CXBORDER);
}

void ChooserListControl::start_measuring() {
    measuring_dc_ = GetDC(list_);
    measuring_old_font_ = SelectObject(measuring_dc_, GetStockObject(DEFAULT_GUI_FONT));
    for (ChooserColumn &column : columns_)
        column.content_width = 0;
}

void ChooserListControl::widen_column_for(int column, const std::string &text) {
    // Narrow texts are UTF-8: measured as the wide text they show as.
    measuring_text_.resize(text.size());
    int n = 0;
    if (!text.empty())
        n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &measuring_text_[0],
                                static_cast<int>(measuring_text_.size()));
    measuring_text_.resize(n > 0 ? n : 0);
    widen_column_for(column, measuring_text_);
}

void ChooserListControl::widen_column_for(int column, const std::wstring &text) {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size() || !measuring_dc_)
        return;
    int width = 6 * GetSystemMetrics(SM_CXEDGE);
    if (!text.empty()) {
        SIZE size{};
        if (GetTextExtentPoint32W(measuring_dc_, text.data(), static_cast<int>(text.size()), &size))
            width += size.cx;
    }
    ChooserColumn &c = columns_[column];
    if (c.kind == COLUMN_KIND_DROPDOWN)
        width += GetSystemMetrics(SM_CXVSCROLL);
    c.content_width = std::max(c.content_width, width);
}

void ChooserListControl::widen_column_by_images(int column, int images) {
    if (column >= 0 && static_cast<size_t>(column) < columns_.size())
        columns_[column].content_width += images * GetSystemMetrics(SM_CXSMICON);
}

void ChooserListControl::stop_measuring() {
    if (!measuring_dc_)
        return;
    SelectObject(measuring_dc_, measuring_old_font_);
    ReleaseDC(list_, measuring_dc_);
    measuring_dc_ = nullptr;
}

void ChooserListControl::apply_column_widths() {
    if (columns_.empty())
        return;
    // The widths the columns get, so that together they fill the list without a scroll bar.
    int sum = 0;
    for (const ChooserColumn &c : columns_)
        sum += std::max(c.content_width, c.header_width);
    RECT client{};
    GetClientRect(list_, &client);
    const int width = client.right - client.left;
    if (sum < width) {
        ChooserColumn &last = columns_.back();
        last.content_width = std::max(last.content_width, last.header_width) + width - sum;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_MINWIDTH;
        column.cx = std::max(columns_[i].content_width, columns_[i].header_width);
        column.cxMin = columns_[i].header_width;
        SendMessageW(list_, LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void ChooserListControl::show_rows(const ChooserRows *rows, bool category) {
    rows_ = rows;
    ++generation_;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    const int mark = ListView_GetSelectionMark(list_);
    ListView_DeleteAllItems(list_);
    ListView_SetImageList(list_, category ? tree_images_ : blank_images_, LVSIL_SMALL);
    const int count = rows ? static_cast<int>(rows->size()) : 0;
    ListView_SetItemCount(list_, count);
    LVITEMW item{};
    for (int i = 0; i < count; ++i) {
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = LPSTR_TEXTCALLBACKW;
        if (category) {
            item.mask |= LVIF_IMAGE | LVIF_INDENT;
            item.iImage = I_IMAGECALLBACK;
            item.iIndent = (*rows)[i]->indent_level();
        }
        SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (mark >= 0 && mark < count) {
        ListView_SetItemState(list_, mark, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list_, mark);
        ListView_EnsureVisible(list_, mark, FALSE);
    }
    hot_item_ = hot_column_ = -1;
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void ChooserListControl::set_placeholder_text(unsigned string_id) {
    placeholder_ = load_wstring(string_id);
}

ListViewLine *ChooserListControl::row_at(int index) const {
    if (!rows_ || index < 0 || static_cast<size_t>(index) >= rows_->size())
        return nullptr;
    return (*rows_)[index].get();
}

int ChooserListControl::item_count() const {
    return static_cast<int>(ListView_GetItemCount(list_));
}

bool ChooserListControl::cell_at(POINT client_point, int &item, int &column) const {
    LVHITTESTINFO hit{};
    hit.pt = client_point;
    SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    column = hit.iSubItem;
    item = hit.iItem;
    return row_at(item) != nullptr;
}

int ChooserListControl::run_action_menu(int row, int column, POINT screen_point) {
    ListViewLine *line = row_at(row);
    if (!line)
        return 0;
    std::unique_ptr<std::vector<ActionChoice>> choices(line->action_choices(column));
    if (!choices || choices->empty())
        return 0;
    HMENU menu = CreatePopupMenu();
    if (!menu) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "CreatePopupMenu() failed: " << err << endLog;
        return 0;
    }
    for (size_t i = 0; i < choices->size(); ++i) {
        ActionChoice &choice = (*choices)[i];
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.fType = MFT_STRING;
        info.wID = static_cast<UINT>(i + 1);
        info.dwTypeData = &choice.caption[0];
        info.cch = static_cast<UINT>(choice.caption.size());
        if (choice.selected)
            info.fState |= MFS_CHECKED;
        if (!choice.enabled)
            info.fState |= MFS_DISABLED | MFS_GRAYED;
        if (!InsertMenuItemW(menu, static_cast<UINT>(i), TRUE, &info))
            Log(LOG_DETAIL) << "InsertMenuItem failed " << endLog;
    }
    const unsigned generation = generation_;
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NOANIMATION, screen_point.x,
                                                       screen_point.y, 0, list_, nullptr));
    DestroyMenu(menu);
    if (chosen <= 0 || static_cast<size_t>(chosen) > choices->size())
        return 0;
    // The menu's loop dispatches other messages (the search timer among them): when the rows were
    // replaced meanwhile, the row the menu belongs to is gone and the choice is dropped.
    if (generation != generation_) {
        Log(LOG_DETAIL) << "The package list changed while its menu was open; the choice is dropped"
                        << endLog;
        return 0;
    }
    return line->apply_choice(column, (*choices)[chosen - 1].id);
}

void ChooserListControl::redraw_rows(int first, int count) {
    if (count <= 0)
        return;
    const int last = std::min(first + count - 1, item_count() - 1);
    if (first >= 0 && last >= first)
        ListView_RedrawItems(list_, first, last);
}

void ChooserListControl::select_row(int index) {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(list_, index);
    ListView_EnsureVisible(list_, index, FALSE);
}

void ChooserListControl::hot_cell_changed(int item, int column) {
    if (item < 0 || (item == hot_item_ && column == hot_column_))
        return;
    hot_item_ = item;
    hot_column_ = column;
    if (tooltip_) {
        // Off and on again: the tip hides and asks for the new cell's text when it shows next.
        SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
        SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
    }
}

LRESULT CALLBACK ChooserListControl::list_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *self = reinterpret_cast<ChooserListControl *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->previous_list_proc_)
        return DefWindowProcW(window, message, wparam, lparam);
    const WNDPROC previous = self->previous_list_proc_;
    return run_guarded(
        "ChooserListProc",
        [&]() -> LRESULT {
            switch (message) {
            case WM_MOUSEMOVE: {
                int item, column;
                if (self->cell_at(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, item, column))
                    self->hot_cell_changed(item, column);
                self->relay_to_tooltip(window, message, wparam, lparam);
                break;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
                self->relay_to_tooltip(window, message, wparam, lparam);
                break;
            case WM_NCDESTROY:
                // The list goes first: it must not call into this object any more.
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                self->previous_list_proc_ = nullptr;
                break;
            default:
                break;
            }
            return CallWindowProcW(previous, window, message, wparam, lparam);
        },
        window);
}

void ChooserListControl::relay_to_tooltip(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!tooltip_)
        return;
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = static_cast<DWORD>(GetMessageTime());
    const DWORD pos = GetMessagePos();
    msg.pt = POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    SendMessageW(tooltip_, TTM_RELAYEVENT, static_cast<WPARAM>(GetMessageExtraInfo()),
                 reinterpret_cast<LPARAM>(&msg));
}

void ChooserListControl::handle_key(const NMLVKEYDOWN &key) {
    const int mark = ListView_GetSelectionMark(list_);
    ListViewLine *line = row_at(mark);
    if (!line)
        return;
    int column = 0;
    int32_t choice = 0;
    const int bits = line->translate_key(key.wVKey, modifier_keys(), column, choice);
    int redraw = 0;
    if (bits & KEY_APPLY_CHOICE) {
        redraw = line->apply_choice(column, choice);
    } else if (bits & KEY_OPEN_MENU) {
        RECT cell{};
        ListView_GetSubItemRect(list_, mark, column, LVIR_BOUNDS, &cell);
        POINT corner{cell.left, cell.top};
        ClientToScreen(list_, &corner);
        redraw = run_action_menu(mark, column, corner);
    }
    // The row may be gone now (a category expanded): only indexes are used from here on.
    redraw_rows(mark, redraw);
    if ((bits & KEY_NEXT_ROW) && mark + 1 < item_count())
        select_row(mark + 1);
}

void ChooserListControl::handle_click(bool double_click) {
    const DWORD pos = GetMessagePos();
    POINT screen{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    POINT client = screen;
    ScreenToClient(list_, &client);
    int item, column;
    if (!cell_at(client, item, column))
        return;
    ListViewLine *line = row_at(item);
    int redraw = 0;
    if (double_click) {
        redraw = line->apply_default(column);
    } else if (column >= 0 && static_cast<size_t>(column) < columns_.size() &&
               columns_[column].kind == COLUMN_KIND_DROPDOWN) {
        RECT cell{};
        ListView_GetSubItemRect(list_, item, column, LVIR_BOUNDS, &cell);
        // Only the arrow opens the menu; the text part of the cell does nothing.
        if (client.x >= cell.right - GetSystemMetrics(SM_CXVSCROLL))
            redraw = run_action_menu(item, column, screen);
    } else {
        redraw = line->apply_choice(column, 0);
    }
    redraw_rows(item, redraw);
}

void ChooserListControl::draw_check_box(const NMLVCUSTOMDRAW &draw, const std::wstring &text) {
    const int item = static_cast<int>(draw.nmcd.dwItemSpec);
    RECT cell{};
    ListView_GetSubItemRect(list_, item, draw.iSubItem, LVIR_BOUNDS, &cell);
    HDC dc = draw.nmcd.hdc;
    const bool selected = (ListView_GetItemState(list_, item, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    HBRUSH brush =
        selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(ListView_GetBkColor(list_));
    FillRect(dc, &cell, brush);
    if (!selected)
        DeleteObject(brush);
    UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
    if (text[0] == L'y')
        state |= DFCS_CHECKED;
    else if (text != L"no")
        state |= DFCS_INACTIVE;
    // A square box of the cell's height at the cell's left, as a check box sits in its control.
    RECT box = cell;
    const int side = std::max<int>(0, std::min<int>(cell.bottom - cell.top, cell.right - cell.left) - 4);
    box.left = cell.left + 2;
    box.top = cell.top + (cell.bottom - cell.top - side) / 2;
    box.right = box.left + side;
    box.bottom = box.top + side;
    DrawFrameControl(dc, &box, DFC_BUTTON, state);
}

LRESULT ChooserListControl::custom_draw(NMLVCUSTOMDRAW &draw, bool &handled) {
    handled = true;
    const int column = draw.iSubItem;
    const int kind = column >= 0 && static_cast<size_t>(column) < columns_.size() ? columns_[column].kind
                                                                                  : COLUMN_KIND_TEXT;
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        if (kind == COLUMN_KIND_DROPDOWN)
            return CDRF_NOTIFYPOSTPAINT;
        if (kind != COLUMN_KIND_CHECKBOX)
            return CDRF_DODEFAULT;
        ListViewLine *line = row_at(static_cast<int>(draw.nmcd.dwItemSpec));
        std::wstring text = line ? line->column_text(column).substr(0, 2) : std::wstring();
        if (text.empty())
            return CDRF_DODEFAULT;
        draw_check_box(draw, text);
        return CDRF_SKIPDEFAULT;
    }
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        if (kind == COLUMN_KIND_DROPDOWN) {
            RECT cell{};
            ListView_GetSubItemRect(list_, static_cast<int>(draw.nmcd.dwItemSpec), column, LVIR_BOUNDS,
                                    &cell);
            cell.left = cell.right - GetSystemMetrics(SM_CXVSCROLL);
            DrawFrameControl(draw.nmcd.hdc, &cell, DFC_SCROLL, DFCS_SCROLLCOMBOBOX);
        }
        return CDRF_DODEFAULT;
    default:
        handled = false;
        return 0;
    }
}

bool ChooserListControl::handle_notify(NMHDR *header, LRESULT &result) {
    if (tooltip_ && header->hwndFrom == tooltip_) {
        if (header->code != TTN_GETDISPINFOW)
            return false;
        POINT cursor;
        GetCursorPos(&cursor);
        ScreenToClient(list_, &cursor);
        int item, column;
        if (!cell_at(cursor, item, column))
            return false;
        auto *info = reinterpret_cast<NMTTDISPINFOW *>(header);
        info->lpszText = fill_buffer(tip_buffer_, utf8_to_wide(row_at(item)->column_tip(column)));
        info->hinst = nullptr;
        result = 0;
        return true;
    }
    if (header->hwndFrom != list_)
        return false;
    switch (header->code) {
    case LVN_GETEMPTYMARKUP: {
        auto *markup = reinterpret_cast<NMLVEMPTYMARKUP *>(header);
        const size_t n = std::min(placeholder_.size(), max_markup - 1);
        placeholder_.copy(markup->szMarkup, n);
        markup->szMarkup[n] = L'\0';
        result = TRUE;
        return true;
    }
    case LVN_GETDISPINFOW: {
        auto *info = reinterpret_cast<NMLVDISPINFOW *>(header);
        ListViewLine *line = row_at(info->item.iItem);
        if (line) {
            if (info->item.mask & LVIF_TEXT)
                info->item.pszText = fill_buffer(cell_buffer_, line->column_text(info->item.iSubItem));
            if ((info->item.mask & LVIF_IMAGE) && info->item.iSubItem == 0)
                info->item.iImage = line->tree_icon();
        }
        result = 0;
        return true;
    }
    case LVN_DELETEALLITEMS:
        // No LVN_DELETEITEM for each of tens of thousands of items: the rows are not the items'.
        result = TRUE;
        return true;
    case LVN_KEYDOWN:
        handle_key(*reinterpret_cast<NMLVKEYDOWN *>(header));
        return false;
    case LVN_HOTTRACK: {
        auto *view = reinterpret_cast<NMLISTVIEW *>(header);
        if (row_at(view->iItem))
            hot_cell_changed(view->iItem, view->iSubItem);
        result = 0;
        return true;
    }
    case NM_CUSTOMDRAW: {
        bool handled = false;
        const LRESULT answer = custom_draw(*reinterpret_cast<NMLVCUSTOMDRAW *>(header), handled);
        if (handled)
            result = answer;
        return handled;
    }
    case NM_DBLCLK:
    case NM_CLICK: {
        const DWORD pos = GetMessagePos();
        POINT client{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
        ScreenToClient(list_, &client);
        int item, column;
        if (!cell_at(client, item, column))
            return false;
        handle_click(header->code == NM_DBLCLK);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}
