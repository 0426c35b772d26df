// Window base, link controls and the dialog item functions.
#include "wizard/window.h"

#include "core/catch_all.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/text.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Ties Win32 windows to Window objects and gives the pages their dialog item functions.
// create_window passes the object to initial_window_proc, which stores it in the window's user
// data and switches to bound_window_proc, so that later messages reach the virtual window_proc.
// Link controls are subclassed instead, and their state sits in a process-wide table shared by
// registration, painting and clicks. Control fonts and the tooltip window are released by the
// Window destructor, whereas a link's font and brush go when its control is destroyed.
HINSTANCE module_instance = nullptr;

namespace {

ATOM window_class_atom = 0;

// State of one link control. previous is the procedure replaced at registration, which still
// handles what the link does not. font and brush stay null until color_link_control first needs
// them.
struct LinkRecord {
    std::string url;
    std::wstring wide_url;
    WNDPROC previous = nullptr;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
};

// Process-wide, keyed by control id alone.
std::map<int, LinkRecord> &link_table() {
    static std::map<int, LinkRecord> table;
    return table;
}

LRESULT handle_link_message(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    auto &table = link_table();
    auto it = table.find(GetDlgCtrlID(control));
    // WM_DESTROY removes the record, but the control remains subclassed, so later messages such as
    // WM_NCDESTROY arrive here without one and take the default procedure.
    if (it == table.end())
        return DefWindowProcW(control, message, wparam, lparam);
    LinkRecord &link = it->second;
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // A nonzero answer ends the cursor handling, which could otherwise put the class cursor
        // back.
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT; // a static control otherwise lets clicks through
    case WM_LBUTTONDOWN: {
        INT_PTR rc = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", link.wide_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success by a value above 32; the handle type is only a disguise
        // for that number.
        if (rc <= 32)
            Log(LOG_SUMMARY) << "Unable to launch browser for URL " << link.url << " (rc = " << rc << ")"
                             << endLog;
        break;
    }
    case WM_DESTROY: {
        // Copied out first, because erasing the record destroys what link refers to. The erase
        // also frees the control id, so a dialog created later can register it again.
        WNDPROC previous = link.previous;
        if (link.font)
            DeleteObject(link.font);
        if (link.brush)
            DeleteObject(link.brush);
        table.erase(it);
        return CallWindowProcW(previous, control, message, wparam, lparam);
    }
    default:
        break;
    }
    return CallWindowProcW(link.previous, control, message, wparam, lparam);
}

LRESULT CALLBACK link_control_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded("WindowProc", [&] { return handle_link_message(control, message, wparam, lparam); });
}

// Text kept by get_item_text instead of being freed (the root mount's native path).
const char *kept_item_text = nullptr;

} // namespace

Window::Window() {
    tooltip_buffer_[0] = L'\0';
}

Window::~Window() {
    // WM_SETFONT leaves a font with its creator, so the ones set_control_font made are deleted
    // here.
    for (HFONT font : fonts_)
        DeleteObject(font);
    if (tooltip_)
        DestroyWindow(tooltip_);
}

bool Window::register_window_class() {
    // The class is registered once per process and serves each Window, so a second registration
    // under the same name is avoided.
    if (window_class_atom)
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &Window::initial_window_proc;
    wc.cbWndExtra = 4;
    wc.hInstance = module_instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1);
    wc.lpszClassName = L"MainWindowClass";
    window_class_atom = RegisterClassExW(&wc);
    return window_class_atom != 0;
}

LRESULT Window::window_proc(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window_, message, wparam, lparam);
}

bool Window::message_loop() {
    MSG msg;
    BOOL got;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the result is not a plain truth
    // value; both end the loop.
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        // IsDialogMessageW handles keys such as Tab and dispatches the message itself, so a
        // message it took must not be dispatched again below. IsWindow covers a window destroyed
        // while the loop still runs.
        if (window_ && IsWindow(window_) && IsDialogMessageW(window_, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool Window::handle_app_message(UINT, WPARAM, LPARAM) {
    return false;
}
bool Window::handle_command(int, HWND, int) {
    return false;
}
bool Window::handle_notify(NMHDR *, LRESULT &) {
    return false;
}

bool Window::create_window(DWORD style, Window *parent) {
    if (!register_window_class())
        return false;
    parent_ = parent;
    // The handle is not stored from this result: initial_window_proc has set window_ during
    // WM_NCCREATE, so handlers that run inside this call can already use it.
    HWND created =
        CreateWindowExW(0, L"MainWindowClass", L"Hello", style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, parent ? parent->handle() : nullptr, nullptr, module_instance, this);
    return created != nullptr;
}

LRESULT CALLBACK Window::initial_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded("WindowProc", [&]() -> LRESULT {
        // The object travels in the WM_NCCREATE parameters. Windows may send WM_GETMINMAXINFO
        // before that, when there is no object to pass it to yet.
        if (message != WM_NCCREATE) {
            Log(LOG_SUMMARY) << "Warning: Unexpected windows message " << message
                             << " received early in window initialization." << endLog;
            return DefWindowProcW(window, message, wparam, lparam);
        }
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Window *>(create->lpCreateParams);
        // The object is stored before the procedure is switched, since bound_window_proc looks for
        // it there, and window_ is set before window_proc runs because the base version hands it
        // to DefWindowProcW.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::bound_window_proc));
        self->window_ = window;
        return self->window_proc(message, wparam, lparam);
    });
}

LRESULT CALLBACK Window::bound_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded("WindowProc", [&]() -> LRESULT {
        auto *self = reinterpret_cast<Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wparam, lparam);
        return self->window_proc(message, wparam, lparam);
    });
}

void Window::center_over_parent() {
    RECT area;
    HWND over = parent_ ? parent_->handle() : nullptr;
    if (over) {
        GetClientRect(over, &area);
        // Two points are the two corners of the rectangle, turned from client into screen
        // coordinates.
        MapWindowPoints(over, nullptr, reinterpret_cast<POINT *>(&area), 2);
    } else {
        GetWindowRect(GetDesktopWindow(), &area);
    }
    RECT own;
    GetWindowRect(window_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int cx = area.left + (area.right - area.left) / 2;
    const int cy = area.top + (area.bottom - area.top) / 2;
    // With an area from 100 to 900 cx is 500, and a window 300 wide gets its left edge at 350.
    MoveWindow(window_, cx - width / 2, cy - height / 2, width, height, TRUE);
}

bool Window::post_to_self(UINT message, WPARAM wparam, LPARAM lparam) const {
    return PostMessageW(window_, message, wparam, lparam) != 0;
}

bool Window::is_button_checked(int control_id) const {
    return IsDlgButtonChecked(window_, control_id) == BST_CHECKED;
}

bool Window::set_control_font(int control_id, const char *face, int points, int weight, bool italic,
                              bool underline, bool strike_out) {
    HWND control = GetDlgItem(window_, control_id);
    if (!control)
        return false;
    HDC dc = GetDC(control);
    // A negative height asks for the character height without internal leading: 9 points at 96 dpi
    // give -12.
    const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(control, dc);
    HFONT font =
        CreateFontW(height, 0, 0, 0, weight, italic, underline, strike_out, ANSI_CHARSET, OUT_TT_PRECIS,
                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, utf8_to_wide(face).c_str());
    if (!font)
        return false;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // Kept until the destructor because the control goes on using it; setting a second font on the
    // same control keeps both.
    fonts_.push_back(font);
    return true;
}

void Window::set_title_wide(const std::wstring &text) {
    SetWindowTextW(window_, text.c_str());
}

void Window::push_busy_cursor() {
    // Only the outermost push changes the cursor; an inner one would save the wait cursor as the
    // one to restore.
    if (busy_count_++ > 0)
        return;
    if (!wait_cursor_)
        wait_cursor_ = LoadCursor(nullptr, IDC_WAIT);
    saved_cursor_ = SetCursor(wait_cursor_);
}

void Window::pop_busy_cursor() {
    if (busy_count_ == 0)
        return;
    // After two pushes the first pop leaves the wait cursor and the second brings back the saved
    // one. A pop without a push was turned away above, so the count cannot go below zero.
    if (--busy_count_ == 0)
        SetCursor(saved_cursor_);
}

void Window::create_tooltip_window() {
    // A failed creation leaves tooltip_ null, so the next call tries again.
    if (tooltip_)
        return;
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               module_instance, nullptr);
    if (!tooltip_) {
        DWORD err = GetLastError();
        char code[16];
        snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(err));
        Log(LOG_SUMMARY) << "Warning: call to CreateWindowEx failed when initializing tooltips.  Error = "
                         << code << endLog;
        return;
    }
    SetWindowPos(tooltip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The tip stays up for 30000 milliseconds, that is 30 seconds, while the pointer rests on the
    // control.
    SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

namespace {

// Adds one tool identified by the control's window; false when the control or parent is missing.
bool add_tool(Window &owner, int control_id, wchar_t *text) {
    HWND control = GetDlgItem(owner.handle(), control_id);
    HWND parent = control ? GetParent(control) : nullptr;
    if (!control || !parent)
        return false;
    owner.create_tooltip_window();
    if (!owner.tooltip_window())
        return false;
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId the control's window instead of a number, which tooltip_text_request
    // relies on. TTF_SUBCLASS lets the tooltip watch the mouse messages itself, so they need no
    // relaying.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = text;
    SendMessageW(owner.tooltip_window(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    return true;
}

} // namespace

int Window::add_tooltip_text(int control_id, const char *text) {
    // The tooltip copies the text when the tool is added.
    std::wstring wide = utf8_to_wide(text);
    return add_tool(*this, control_id, &wide[0]) ? 1 : 0;
}

// The tool is added with a callback in place of a text; the tooltip asks for it when it needs it,
// and tooltip_text_request finds the string through the id stored here.
void Window::add_tooltip_id(int control_id, int string_id) {
    HWND control = GetDlgItem(window_, control_id);
    if (!control || !GetParent(control))
        return;
    // A control that already has a tool keeps it; only the string id changes.
    if (tooltip_strings_.find(control_id) == tooltip_strings_.end())
        add_tool(*this, control_id, LPSTR_TEXTCALLBACKW);
    tooltip_strings_[control_id] = string_id;
}

int Window::tooltip_string_id(int control_id) const {
    auto it = tooltip_strings_.find(control_id);
    return it == tooltip_strings_.end() ? 0 : it->second;
}

LRESULT Window::tooltip_text_request(NMTTDISPINFOW *info) {
    // Without this flag idFrom is a plain number and must not be used as a window handle.
    if (!(info->uFlags & TTF_IDISHWND))
        return 0;
    const int control_id = GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
    const int string_id = tooltip_string_id(control_id);
    if (!string_id)
        return 0;
    // Setting a maximum width, here 450 pixels, is what lets a long text wrap into several lines.
    SendMessageW(info->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, 450);
    const std::wstring text = load_wstring(static_cast<unsigned>(string_id));
    // Counted in characters with one held back for the terminator; a longer string is cut. The
    // buffer is a member because the tooltip reads it after this function has returned.
    const size_t room = sizeof tooltip_buffer_ / sizeof(wchar_t) - 1;
    const size_t n = text.size() < room ? text.size() : room;
    text.copy(tooltip_buffer_, n);
    tooltip_buffer_[n] = L'\0';
    info->lpszText = tooltip_buffer_;
    info->hinst = nullptr;
    // TTF_DI_SETITEM makes the tooltip keep this answer and not ask again for the tool.
    info->uFlags |= TTF_DI_SETITEM;
    return 1;
}

bool register_link_control(Window &owner, int control_id, const std::string &url) {
    HWND control = GetDlgItem(owner.handle(), control_id);
    auto &table = link_table();
    // Subclassing a control twice would record link_control_proc as its own previous procedure and
    // recurse without end, so an id already in the table is refused, even when it belongs to
    // another dialog.
    if (!control || table.count(control_id))
        return false;
    LinkRecord &link = table[control_id];
    link.url = url;
    link.wide_url = utf8_to_wide(url);
    // A wide subclass keeps the control a Unicode window: its texts pass through unconverted.
    link.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&link_control_proc)));
    owner.add_tooltip_text(control_id, link.url.c_str());
    return true;
}

bool is_link_control(int control_id) {
    return link_table().count(control_id) != 0;
}

// Returns 0 for a control that is not a link, else the background brush. The record owns that
// brush and reuses it at each painting, so the caller must not delete it.
LRESULT color_link_control(HWND control, HDC dc) {
    auto &table = link_table();
    auto it = table.find(GetDlgCtrlID(control));
    if (it == table.end())
        return 0;
    LinkRecord &link = it->second;
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The first painting copies the font selected in dc and adds an underline; later ones reuse
    // the result. If creation fails, font stays null and the next painting tries again.
    if (!link.font) {
        TEXTMETRICW tm;
        wchar_t face[LF_FACESIZE] = L"";
        LOGFONTW lf{};
        if (GetTextMetricsW(dc, &tm) && GetTextFaceW(dc, LF_FACESIZE, face)) {
            // tmHeight is a cell height, and a positive lfHeight is taken as one, so the copy
            // keeps the size.
            lf.lfHeight = tm.tmHeight;
            lf.lfWeight = tm.tmWeight;
            lf.lfItalic = tm.tmItalic;
            lf.lfUnderline = TRUE;
            lf.lfCharSet = tm.tmCharSet;
            lf.lfPitchAndFamily = tm.tmPitchAndFamily;
            lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
            link.font = CreateFontIndirectW(&lf);
        }
        if (!link.font)
            Log(LOG_SUMMARY) << "Warning: unable to set font for url " << link.url << endLog;
    }
    if (link.font)
        SelectObject(dc, link.font);
    if (!link.brush)
        link.brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(link.brush);
}

void keep_item_text(const char *text) {
    // One pointer is remembered, compared by address and not by text; a later call replaces it.
    kept_item_text = text;
}

// Takes over previous, which must be null or come from malloc unless it is the kept pointer, and
// frees it. The result is a new block that the caller owns and may pass back next time. An empty
// item gives null, or the kept pointer when that was passed in.
char *get_item_text(HWND dialog, int id, char *previous) {
    char *kept = nullptr;
    if (previous && previous == kept_item_text)
        kept = previous;
    else
        free(previous);
    std::string text = get_item_string(dialog, id);
    if (text.empty())
        return kept;
    return strdup(text.c_str());
}

std::string get_item_string(HWND dialog, int id) {
    // Holds 4000 characters and the terminator; longer text is cut.
    wchar_t buffer[4001];
    UINT length = GetDlgItemTextW(dialog, id, buffer, sizeof buffer / sizeof buffer[0]);
    return wide_to_codepage(std::wstring(buffer, length), CP_UTF8);
}

int get_item_int(HWND dialog, int id) {
    // No success flag is requested, so text that is not a number gives 0, just like a typed 0.
    return static_cast<int>(GetDlgItemInt(dialog, id, nullptr, TRUE));
}

void set_item_text(HWND dialog, int id, const char *text) {
    SetDlgItemTextW(dialog, id, utf8_to_wide(text).c_str());
}
void set_item_string(HWND dialog, int id, const std::string &text) {
    SetDlgItemTextW(dialog, id, utf8_to_wide(text).c_str());
}
void set_item_wtext(HWND dialog, int id, const std::wstring &text) {
    SetDlgItemTextW(dialog, id, text.c_str());
}
void set_item_int(HWND dialog, int id, int value) {
    // The cast keeps the bits and TRUE has them read as signed, so -1 is shown as -1 and not as
    // 4294967295.
    SetDlgItemInt(dialog, id, static_cast<UINT>(value), TRUE);
}

int get_checked_radio(HWND dialog, const int *ids) {
    // The list must end in 0. The first checked id in list order wins, and 0 means none is
    // checked.
    for (; *ids; ++ids)
        if (IsDlgButtonChecked(dialog, *ids) == BST_CHECKED)
            return *ids;
    return 0;
}

void set_checked_radio(HWND dialog, const int *ids, int id) {
    // Each button is written, since CheckDlgButton does not clear the others of a group; an id
    // missing from the list therefore unchecks them all.
    for (; *ids; ++ids)
        CheckDlgButton(dialog, *ids, *ids == id ? BST_CHECKED : BST_UNCHECKED);
}
