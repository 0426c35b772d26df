// Test driver for the wizard under Wine: joins the program's virtual desktop, finds the sheet (or a
// dialog of its own, such as a credential prompt) and then answers one command per line on
// standard input with one line on standard output. Every wait is bounded; a failed command
// answers "error <reason>".
//
// Commands (ids are decimal):
//   attach <ms>            wait for the sheet; "ok <pid>"
//   page                   dialog id of the current page
//   wait-page <id> <ms>    until that page is current; "ok" or "error timeout <current>"
//   press next|back|finish|cancel   (cancel clicks the real Cancel button)
//   close                  the frame's Close command (WM_SYSCOMMAND SC_CLOSE)
//   click <id>             BM_CLICK on a control of the current page
//   text <id>              "text <text>" of a control of the current page
//   settext <id> <text>    WM_SETTEXT on a control of the current page (the text in UTF-8)
//   checked <id>           1 or 0
//   enabled <id>           1 or 0 (a control of the current page, or a sheet button)
//   visible <id>           1 or 0
//   select <id>            jumps to the page made from that dialog template (PSM_SETCURSELID)
//   rect sheet|client|page|<id>  screen rectangle: "rect l t r b" (control ids: sheet, then page)
//   resize <dx> <dy>       grows (or shrinks) the sheet window, keeping its top-left corner
//   dialog <ms> <caption>  waits for a visible dialog with that caption (UTF-8), which then takes
//                          the place of the page for click, text, settext and enabled (no sheet
//                          needed); also makes wait-exit wait for its process; "ok <pid>"
//   dialog-gone <ms>       waits until that dialog is closed; "ok"
//   items <id>             the items of a list box: "items <n>" and, per item, " |" then "*" when
//                          it is selected and its text
//   pick <id> <index> <0|1>  selects or deselects a list-box item as a click does (LBN_SELCHANGE)
//   escape                 presses Escape in the dialog (or page) that has the keyboard focus
//   mbox <button-id> <ms>  waits for a message box, clicks the button; "mbox <text>"
//   boxtext <ms>           waits for a message box and leaves it open; "mbox <text>"
//   nombox <ms>            "ok" when no message box appears in that time
//   wait-exit <ms>         waits for the program to end; "exit <code>"
//   quit
// and the list, input, menu, tooltip and placement commands of guidriver_list.h.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HDESK desktop = nullptr;
HWND sheet = nullptr;
DWORD sheet_pid = 0;
// The dialog named by the last "dialog" command, while it is open.
HWND dialog = nullptr;
HANDLE process = nullptr;

struct Found {
    HWND window;
    bool want_box;
};

bool is_dialog(HWND w) {
    char cls[32];
    return GetClassNameA(w, cls, sizeof cls) && strcmp(cls, "#32770") == 0;
}

// A wizard frame: a dialog holding the sheet's Next button (0x3024).
BOOL CALLBACK find_sheet(HWND w, LPARAM lp) {
    auto *found = reinterpret_cast<Found *>(lp);
    if (!is_dialog(w) || !GetDlgItem(w, 0x3024))
        return TRUE;
    found->window = w;
    return FALSE;
}

// A message box: a visible top-level dialog that is not the sheet and has the box's text (0xFFFF).
BOOL CALLBACK find_box(HWND w, LPARAM lp) {
    auto *found = reinterpret_cast<Found *>(lp);
    if (w == sheet || !is_dialog(w) || !IsWindowVisible(w) || !GetDlgItem(w, 0xFFFF))
        return TRUE;
    found->window = w;
    return FALSE;
}

HWND find_top(WNDENUMPROC proc, LPARAM lp) {
    if (desktop)
        EnumDesktopWindows(desktop, proc, lp);
    else
        EnumWindows(proc, lp);
    return reinterpret_cast<Found *>(lp)->window;
}

HWND find_top(WNDENUMPROC proc) {
    Found found{nullptr, false};
    return find_top(proc, reinterpret_cast<LPARAM>(&found));
}

struct Captioned {
    Found found;
    std::wstring caption;
};

// A visible top-level dialog with the wanted caption.
BOOL CALLBACK find_captioned(HWND w, LPARAM lp) {
    auto *wanted = reinterpret_cast<Captioned *>(lp);
    wchar_t text[256];
    if (!is_dialog(w) || !IsWindowVisible(w) || !GetWindowTextW(w, text, 256) || wanted->caption != text)
        return TRUE;
    wanted->found.window = w;
    return FALSE;
}

bool dialog_open() {
    return dialog && IsWindow(dialog);
}

std::wstring wide_text(const std::string &utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

HWND current_page() {
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

int current_page_id() {
    HWND page = current_page();
    if (!page)
        return 0;
    LRESULT index = SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
    if (index < 0)
        return 0;
    return static_cast<int>(SendMessageW(sheet, PSM_INDEXTOID, index, 0));
}

HWND control(int id) {
    if (dialog_open())
        return GetDlgItem(dialog, id);
    HWND page = current_page();
    HWND c = page ? GetDlgItem(page, id) : nullptr;
    return c ? c : GetDlgItem(sheet, id);
}

std::string window_text(HWND w) {
    wchar_t buffer[4096];
    int n = static_cast<int>(
        SendMessageW(w, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer)));
    std::string utf8(n * 4 + 1, '\0');
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer, n, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(bytes > 0 ? bytes : 0);
    for (char &c : utf8)
        if (c == '\r' || c == '\n')
            c = ' ';
    return utf8;
}

void answer(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

void print_rect(HWND w) {
    RECT r;
    if (!w || !GetWindowRect(w, &r))
        return answer("error no window");
    answer("rect %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

bool attach(int ms) {
    for (int waited = 0; waited <= ms; waited += 100) {
        sheet = find_top(find_sheet);
        if (sheet && current_page())
            break;
        sheet = nullptr;
        Sleep(100);
    }
    if (!sheet)
        return false;
    GetWindowThreadProcessId(sheet, &sheet_pid);
    process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, sheet_pid);
    return true;
}

#include "guidriver_list.h"

void command(char *line) {
    char *verb = strtok(line, " \t\r\n");
    if (!verb)
        return;
    std::string rest;
    if (char *r = strtok(nullptr, "\r\n"))
        rest = r;
    int a = 0, b = 0;
    sscanf(rest.c_str(), "%d %d", &a, &b);
    const std::string cmd = verb;

    if (cmd == "attach") {
        if (!attach(a))
            return answer("error no sheet");
        return answer("ok %lu", static_cast<unsigned long>(sheet_pid));
    }
    if (cmd == "quit")
        exit(0);
    if (cmd == "wait-exit") {
        if (!process)
            return answer("error not attached");
        if (WaitForSingleObject(process, static_cast<DWORD>(a)) != WAIT_OBJECT_0)
            return answer("error timeout");
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return answer("exit %lu", static_cast<unsigned long>(code));
    }
    // Message boxes may outlive the sheet (a fatal box at exit): these need no sheet.
    if (cmd == "mbox") {
        for (int waited = 0; waited <= b; waited += 50) {
            HWND box = find_top(find_box);
            if (box) {
                std::string text = window_text(GetDlgItem(box, 0xFFFF));
                HWND button = GetDlgItem(box, a);
                if (!button)
                    return answer("error no button %d", a);
                PostMessageW(button, BM_CLICK, 0, 0);
                // Answered only once the box is gone, so the next command cannot meet it again.
                for (int gone = 0; gone < 100 && IsWindow(box); ++gone)
                    Sleep(50);
                if (IsWindow(box))
                    return answer("error box stays");
                return answer("mbox %s", text.c_str());
            }
            Sleep(50);
        }
        return answer("error timeout");
    }
    if (cmd == "boxtext") {
        for (int waited = 0; waited <= a; waited += 50) {
            if (HWND box = find_top(find_box))
                return answer("mbox %s", window_text(GetDlgItem(box, 0xFFFF)).c_str());
            Sleep(50);
        }
        return answer("error timeout");
    }
    if (cmd == "nombox") {
        for (int waited = 0; waited <= a; waited += 50) {
            if (find_top(find_box))
                return answer("error box");
            Sleep(50);
        }
        return answer("ok");
    }
    if (cmd == "dialog") {
        size_t space = rest.find(' ');
        Captioned wanted{{nullptr, false},
                         wide_text(space == std::string::npos ? "" : rest.substr(space + 1))};
        dialog = nullptr;
        for (int waited = 0; waited <= a && !dialog; waited += 50) {
            wanted.found.window = nullptr;
            dialog = find_top(find_captioned, reinterpret_cast<LPARAM>(&wanted));
            if (!dialog)
                Sleep(50);
        }
        if (!dialog)
            return answer("error timeout");
        DWORD pid = 0;
        GetWindowThreadProcessId(dialog, &pid);
        if (!process) {
            sheet_pid = pid;
            process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        }
        return answer("ok %lu", static_cast<unsigned long>(pid));
    }
    if (cmd == "dialog-gone") {
        for (int waited = 0; waited <= a; waited += 50) {
            if (!dialog_open()) {
                dialog = nullptr;
                return answer("ok");
            }
            Sleep(50);
        }
        return answer("error dialog stays");
    }
    if ((!sheet || !IsWindow(sheet)) && !dialog_open())
        return answer("error no sheet");
    if (cmd == "page")
        return answer("%d", current_page_id());
    if (cmd == "wait-page") {
        for (int waited = 0; waited <= b; waited += 50) {
            if (current_page_id() == a)
                return answer("ok");
            Sleep(50);
        }
        return answer("error timeout %d", current_page_id());
    }
    if (cmd == "press" && rest == "cancel") {
        // The real button, as a user presses it: the sheet frame sees WM_COMMAND IDCANCEL.
        HWND cancel = GetDlgItem(sheet, IDCANCEL);
        if (!cancel)
            return answer("error no cancel button");
        PostMessageW(cancel, BM_CLICK, 0, 0);
        return answer("ok");
    }
    if (cmd == "close") {
        PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
        return answer("ok");
    }
    if (cmd == "press") {
        int button = rest == "next"     ? PSBTN_NEXT
                     : rest == "back"   ? PSBTN_BACK
                     : rest == "finish" ? PSBTN_FINISH
                     : rest == "cancel" ? PSBTN_CANCEL
                                        : -1;
        if (button < 0)
            return answer("error unknown button");
        PostMessageW(sheet, PSM_PRESSBUTTON, button, 0);
        return answer("ok");
    }
    if (cmd == "click") {
        HWND c = control(a);
        if (!c)
            return answer("error no control");
        PostMessageW(c, BM_CLICK, 0, 0);
        return answer("ok");
    }
    if (cmd == "text") {
        HWND c = control(a);
        return c ? answer("text %s", window_text(c).c_str()) : answer("error no control");
    }
    if (cmd == "settext") {
        HWND c = control(a);
        size_t space = rest.find(' ');
        std::string text = space == std::string::npos ? "" : rest.substr(space + 1);
        if (!c)
            return answer("error no control");
        std::wstring wide = wide_text(text);
        SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        return answer("ok");
    }
    if (cmd == "checked") {
        HWND c = control(a);
        return c ? answer("%d", SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0)
                 : answer("error no control");
    }
    if (cmd == "enabled") {
        HWND c = control(a);
        return c ? answer("%d", IsWindowEnabled(c) ? 1 : 0) : answer("error no control");
    }
    if (cmd == "visible") {
        HWND c = control(a);
        return c ? answer("%d", IsWindowVisible(c) ? 1 : 0) : answer("error no control");
    }
    if (cmd == "items") {
        HWND c = control(a);
        if (!c)
            return answer("error no control");
        LRESULT n = SendMessageW(c, LB_GETCOUNT, 0, 0);
        std::string out = "items " + std::to_string(n);
        for (LRESULT i = 0; i < n; ++i) {
            wchar_t text[1024] = L"";
            if (SendMessageW(c, LB_GETTEXTLEN, WPARAM(i), 0) < 1024)
                SendMessageW(c, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            char utf8[4096];
            int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
            out += std::string(" |") + (SendMessageW(c, LB_GETSEL, WPARAM(i), 0) > 0 ? "*" : "") +
                   (bytes > 0 ? utf8 : "");
        }
        return answer("%s", out.c_str());
    }
    if (cmd == "pick") {
        HWND c = control(a);
        int on = 0;
        if (!c || sscanf(rest.c_str(), "%*d %*d %d", &on) != 1)
            return answer("error no control");
        if (SendMessageW(c, LB_SETSEL, on ? TRUE : FALSE, b) == LB_ERR)
            return answer("error no item %d", b);
        SendMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(a, LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
        return answer("ok");
    }
    if (cmd == "escape") {
        HWND target = dialog_open() ? dialog : sheet;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(target, nullptr), &info) && info.hwndFocus)
            target = info.hwndFocus;
        PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        Sleep(300);
        return answer("ok");
    }
    if (cmd == "select") {
        PostMessageW(sheet, PSM_SETCURSELID, 0, a);
        return answer("ok");
    }
    if (cmd == "rect") {
        if (rest == "sheet")
            return print_rect(sheet);
        if (rest == "page")
            return print_rect(current_page());
        if (rest == "client") {
            RECT r;
            GetClientRect(sheet, &r);
            MapWindowPoints(sheet, nullptr, reinterpret_cast<POINT *>(&r), 2);
            return answer("rect %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
        }
        return print_rect(control(a));
    }
    if (cmd == "resize") {
        RECT r;
        GetWindowRect(sheet, &r);
        SetWindowPos(sheet, nullptr, 0, 0, r.right - r.left + a, r.bottom - r.top + b,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(200); // let the sheet lay out and repaint
        return print_rect(sheet);
    }
    if (list_command(cmd, rest))
        return;
    answer("error unknown command");
}

} // namespace

int main(int argc, char **argv) {
    // Windows of another desktop are invisible to a thread until it joins that desktop.
    const char *name = argc > 1 ? argv[1] : "kvx";
    wchar_t wide[64];
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 64);
    // The desktop's process may still be starting (slowly on a loaded machine): wait for the
    // desktop here for the time given (seconds), instead of starting the driver again and again.
    const DWORD wait_ms = (argc > 2 ? static_cast<DWORD>(atoi(argv[2])) : 0) * 1000;
    const ULONGLONG until = GetTickCount64() + wait_ms;
    for (;;) {
        desktop = OpenDesktopW(wide, 0, FALSE, GENERIC_ALL);
        if (desktop && !SetThreadDesktop(desktop)) {
            CloseDesktop(desktop);
            desktop = nullptr;
        }
        if (desktop || GetTickCount64() >= until)
            break;
        Sleep(250);
    }
    answer(desktop ? "ready" : "ready nodesktop");
    char line[4096];
    while (fgets(line, sizeof line, stdin))
        command(line);
    return 0;
}
