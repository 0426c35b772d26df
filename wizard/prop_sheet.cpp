// The wizard's property sheet: page handles, the modal run, the creation callback and the frame's
// subclass that makes the sheet resizable and confirms Cancel and Close.
#include "wizard/prop_sheet.h"

#include "core/catch_all.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "resource.h"
#include "wizard/main.h"
#include "wizard/property_page.h"
#include "wizard/resize_layout.h"

namespace {

// One sheet exists per process; its frame's state lives here.
struct FrameState {
    HWND frame = nullptr;
    WNDPROC previous = nullptr;
    bool client_recorded = false;
    RECT last_client{};
    bool page_rect_known = false;
    RECT page_rect{};
    bool min_recorded = false;
    RECT min_window{};
};
FrameState frame_state;
// Set when the sheet's window came into being during the present run.
bool sheet_initialized = false;

// Bottom-right corner of the client area where the size grip is drawn.
RECT grip_rect(HWND frame) {
    RECT r;
    GetClientRect(frame, &r);
    r.left = r.right - GetSystemMetrics(SM_CXHSCROLL);
    r.top = r.bottom - GetSystemMetrics(SM_CYVSCROLL);
    return r;
}

// Moves every page (child dialogs of class "#32770") into the page rectangle.
BOOL CALLBACK move_page_into_rect(HWND child, LPARAM) {
    wchar_t cls[16];
    if (GetParent(child) == frame_state.frame && GetClassNameW(child, cls, 16) &&
        lstrcmpW(cls, L"#32770") == 0) {
        const RECT &r = frame_state.page_rect;
        SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

// Notes the frame's present client size and window size. The sheet has sized itself before it
// calls back with PSCB_INITIALIZED, and no WM_SIZE follows until the user resizes it, so these
// are the sizes the first resize must be measured against, and the smallest allowed.
void record_initial_sizes(HWND frame) {
    GetClientRect(frame, &frame_state.last_client);
    frame_state.client_recorded = true;
    GetWindowRect(frame, &frame_state.min_window);
    frame_state.min_recorded = true;
}

void frame_resized(HWND frame) {
    RECT now;
    GetClientRect(frame, &now);
    if (frame_state.client_recorded) {
        const int dx =
            (now.right - now.left) - (frame_state.last_client.right - frame_state.last_client.left);
        const int dy =
            (now.bottom - now.top) - (frame_state.last_client.bottom - frame_state.last_client.top);
        apply_anchor_table(frame, sheet_frame_anchors, dx, dy);
        frame_state.page_rect.right += dx;
        frame_state.page_rect.bottom += dy;
        if (frame_state.page_rect_known)
            EnumChildWindows(frame, move_page_into_rect, 0);
        // The old grip stays painted where the corner was.
        InvalidateRect(frame, nullptr, TRUE);
    }
    if (!frame_state.min_recorded) {
        GetWindowRect(frame, &frame_state.min_window);
        frame_state.min_recorded = true;
    }
    frame_state.client_recorded = true;
    frame_state.last_client = now;
}

LRESULT handle_frame_message(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            frame_resized(frame);
        break;
    case WM_PAINT: {
        // Let the sheet paint first, then draw the grip over its client area.
        LRESULT result = CallWindowProcW(frame_state.previous, frame, message, wparam, lparam);
        HDC dc = GetDC(frame);
        RECT grip = grip_rect(frame);
        DrawFrameControl(dc, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
        ReleaseDC(frame, dc);
        return result;
    }
    case WM_NCHITTEST: {
        POINT pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        ScreenToClient(frame, &pt);
        RECT grip = grip_rect(frame);
        if (PtInRect(&grip, pt))
            return HTBOTTOMRIGHT;
        break;
    }
    case WM_SIZING: {
        RECT grip = grip_rect(frame);
        InvalidateRect(frame, &grip, FALSE);
        break;
    }
    case WM_GETMINMAXINFO:
        if (frame_state.min_recorded) {
            auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
            info->ptMinTrackSize.x = frame_state.min_window.right - frame_state.min_window.left;
            info->ptMinTrackSize.y = frame_state.min_window.bottom - frame_state.min_window.top;
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        const RECT *r = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(frame, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL && !confirm_cancel(frame))
            return 0;
        break;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE && !confirm_cancel(frame))
            return 0;
        break;
    default:
        break;
    }
    return CallWindowProcW(frame_state.previous, frame, message, wparam, lparam);
}

LRESULT CALLBACK sheet_subclass_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded(
        "WindowProc", [&] { return handle_frame_message(frame, message, wparam, lparam); }, frame);
}

// Style word of a dialog template: DLGTEMPLATEEX when its second word is 0xFFFF.
DWORD *template_style(void *dialog_template) {
    auto *words = static_cast<WORD *>(dialog_template);
    if (words[1] == 0xFFFF)
        return reinterpret_cast<DWORD *>(words + 6); // dlgVer, signature, helpID, exStyle, style
    return reinterpret_cast<DWORD *>(words);         // style first
}

int sheet_created(HWND sheet, UINT message, LPARAM lparam) {
    if (message == PSCB_PRECREATE && lparam) {
        DWORD *style = template_style(reinterpret_cast<void *>(lparam));
        *style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (quiet_mode_option.chosen() == QUIET_NOINPUT)
            *style |= WS_DISABLED;
        else if (quiet_mode_option.chosen() == QUIET_HIDDEN)
            *style &= ~static_cast<DWORD>(WS_VISIBLE);
    } else if (message == PSCB_INITIALIZED) {
        HICON icon = LoadIconW(module_instance, MAKEINTRESOURCEW(IDI_KORVEX));
        SendMessageW(sheet, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        // A new frame: nothing of an earlier sheet of this process applies to it.
        sheet_initialized = true;
        frame_state = FrameState{};
        frame_state.frame = sheet;
        // A wide subclass keeps the frame a Unicode window, so its title is never converted.
        frame_state.previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&sheet_subclass_proc)));
        record_initial_sizes(sheet);
    }
    return 1;
}

int CALLBACK sheet_callback(HWND sheet, UINT message, LPARAM lparam) {
    return run_guarded("WindowProc", [&] { return sheet_created(sheet, message, lparam); });
}

} // namespace

PropSheet::PropSheet() = default;
PropSheet::~PropSheet() = default;

void PropSheet::append_page(PropertyPage *page) {
    pages_.push_back(page);
    page->set_owner(this);
}

bool PropSheet::make_page_handles() {
    handles_.clear();
    for (size_t i = 0; i < pages_.size(); ++i) {
        PropertyPage *page = pages_[i];
        page->set_position_flags(i == 0, i + 1 == pages_.size() && i != 0);
        HPROPSHEETPAGE h = CreatePropertySheetPageW(page->page_record());
        if (!h) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "CreatePropertySheetPage() failed: " << err << endLog;
            return false;
        }
        handles_.push_back(h);
    }
    return true;
}

bool PropSheet::run(HWND parent) {
    if (!make_page_handles())
        return false;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK | PSH_NOAPPLYNOW | PSH_WIZARD | PSH_USEICONID;
    header.hwndParent = parent;
    header.hInstance = module_instance;
    header.pszIcon = MAKEINTRESOURCEW(IDI_KORVEX);
    header.nPages = static_cast<UINT>(handles_.size());
    header.nStartPage = 0;
    header.phpage = handles_.data();
    header.pfnCallback = &sheet_callback;
    sheet_initialized = false;
    INT_PTR result = PropertySheetW(&header);
    DWORD err = GetLastError();
    // The sheet destroyed the page handles; only the pointers are left.
    handles_.clear();
    set_handle(nullptr);
    frame_state.frame = nullptr;
    // A sheet whose window was never made did not run, whatever the call answered (Wine answers
    // 0 when no window can be created at all).
    if (result == -1 || !sheet_initialized) {
        Log(LOG_SUMMARY) << "PropertySheet() failed: " << err << endLog;
        return false;
    }
    return true;
}

void PropSheet::fit_page(HWND page) {
    if (!frame_state.client_recorded)
        return;
    if (!frame_state.page_rect_known) {
        RECT r;
        GetWindowRect(page, &r);
        // The page's own size, placed 5 dialog units in from the frame's top-left corner.
        r = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        const LONG units = GetDialogBaseUnits();
        OffsetRect(&r, MulDiv(5, LOWORD(units), 4), MulDiv(5, HIWORD(units), 8));
        frame_state.page_rect = r;
        frame_state.page_rect_known = true;
    }
    const RECT &r = frame_state.page_rect;
    SetWindowPos(page, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PropSheet::select_page_index(int index) {
    return SendMessageW(handle(), PSM_SETCURSEL, static_cast<WPARAM>(index), 0) != 0;
}

bool PropSheet::select_page_id(int dialog_id) {
    return SendMessageW(handle(), PSM_SETCURSELID, 0, dialog_id) != 0;
}

void PropSheet::set_wizard_buttons(DWORD flags) {
    PostMessageW(handle(), PSM_SETWIZBUTTONS, 0, flags);
}

void PropSheet::press_wizard_button(int button) {
    PostMessageW(handle(), PSM_PRESSBUTTON, button, 0);
}

HWND sheet_frame_window() {
    return frame_state.frame;
}

SheetFrameState sheet_frame_state() {
    return SheetFrameState{frame_state.client_recorded, frame_state.last_client,  frame_state.page_rect_known,
                           frame_state.page_rect,       frame_state.min_recorded, frame_state.min_window};
}

bool confirm_cancel(HWND owner) {
    if (unattended_mode == 1)
        return false;
    // Mode 2 answers Yes by itself inside yesno.
    return yesno(owner, IDS_CONFIRM_EXIT) == IDYES;
}
