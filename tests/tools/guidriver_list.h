// The GUI driver's commands for list views, real mouse and keyboard input, pop-up menus,
// tooltips and the sheet's window placement. Included by guidriver.cpp inside its namespace,
// after the helpers it uses (control, answer, print_rect, sheet, sheet_pid, find_top).
//
//   lvcount <id>               number of items
//   lvtext <id> <row> <col>    "text <text>" of a cell (read through the program's memory)
//   lvcell <id> <row> <col>    screen rectangle of a cell: "rect l t r b"
//   lvselected <id>            index of the first selected item, -1 for none
//   lvtop <id>                 index of the first visible item
//   lvwidth <id> <col>         width of a column in pixels
//   move <x> <y>               moves the pointer (screen coordinates)
//   lclick <x> <y>             left click there; dclick <x> <y> a double click
//   key <vk> [ctrl] [shift] [alt]   presses and releases a key (decimal virtual-key code)
//   combo <id> <index>         selects a combo box entry as the user does (CBN_SELCHANGE)
//   menu <ms>                  waits for a pop-up menu: "rect l t r b"
//   nomenu <ms>                "ok" when no pop-up menu appears in that time
//   tip <ms>                   waits for a visible tooltip with text: "tip <text>"
//   placement                  the sheet's window placement: "placement <11 values>"
//   setplacement <show> <l> <t> <r> <b>   shows the sheet so (ShowWindow) and moves it there
// guidriver.cpp includes <vector> for it.
#pragma once

// Memory in the program's process for one request, freed when done.
class RemoteBlock {
public:
    RemoteBlock(DWORD pid, size_t size) : size_(size) {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBlock() {
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_)
            CloseHandle(process_);
    }
    bool ok() const { return address_ != nullptr; }
    char *address() const { return static_cast<char *>(address_); }
    bool write(const void *data, size_t n, size_t offset = 0) {
        SIZE_T done = 0;
        return WriteProcessMemory(process_, address() + offset, data, n, &done) && done == n;
    }
    bool read(void *data, size_t n, size_t offset = 0) {
        SIZE_T done = 0;
        return ReadProcessMemory(process_, address() + offset, data, n, &done) && done == n;
    }

private:
    HANDLE process_ = nullptr;
    void *address_ = nullptr;
    size_t size_;
};

DWORD window_pid(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

std::string utf8_of(const wchar_t *text, int n) {
    std::string utf8(static_cast<size_t>(n) * 4 + 1, '\0');
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, n, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(bytes > 0 ? bytes : 0);
    for (char &c : utf8)
        if (c == '\r' || c == '\n')
            c = ' ';
    return utf8;
}

bool cell_text(HWND list, int row, int column, std::string &out) {
    const size_t chars = 2048;
    RemoteBlock block(window_pid(list), sizeof(LVITEMW) + chars * sizeof(wchar_t));
    if (!block.ok())
        return false;
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = static_cast<int>(chars);
    item.pszText = reinterpret_cast<wchar_t *>(block.address() + sizeof(LVITEMW));
    wchar_t empty = 0;
    if (!block.write(&item, sizeof item) || !block.write(&empty, sizeof empty, sizeof item))
        return false;
    int n = static_cast<int>(
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(block.address())));
    std::vector<wchar_t> text(chars);
    if (n < 0 || !block.read(text.data(), chars * sizeof(wchar_t), sizeof item))
        return false;
    out = utf8_of(text.data(), n);
    return true;
}

bool cell_rect(HWND list, int row, int column, RECT &out) {
    RemoteBlock block(window_pid(list), sizeof(RECT));
    if (!block.ok())
        return false;
    RECT r{LVIR_BOUNDS, column, 0, 0};
    if (!block.write(&r, sizeof r) ||
        !SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(block.address())) ||
        !block.read(&r, sizeof r))
        return false;
    if (column == 0) {
        // For the first column the list answers the whole row: it ends where column 1 begins.
        RECT next{LVIR_BOUNDS, 1, 0, 0};
        if (block.write(&next, sizeof next) &&
            SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(block.address())) &&
            block.read(&next, sizeof next))
            r.right = next.left;
    }
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT *>(&r), 2);
    out = r;
    return true;
}

// Every mouse event carries its absolute position: a warp by SetCursorPos alone can reach the
// desktop after the button events that follow it, which then land where the pointer was.
void send_mouse(int x, int y, DWORD flags) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(x, 65535, width > 1 ? width - 1 : 1);
    input.mi.dy = MulDiv(y, 65535, height > 1 ? height - 1 : 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void move_pointer(int x, int y) {
    SetCursorPos(x, y);
    send_mouse(x, y, 0);
    Sleep(50);
}

void click_at(int x, int y, int times) {
    move_pointer(x, y);
    Sleep(150);
    for (int i = 0; i < times; ++i) {
        send_mouse(x, y, MOUSEEVENTF_LEFTDOWN);
        Sleep(30);
        send_mouse(x, y, MOUSEEVENTF_LEFTUP);
        Sleep(30);
    }
    Sleep(200);
}

void press_key(WORD vk, const std::vector<WORD> &modifiers) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD key, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD m : modifiers)
        add(m, false);
    add(vk, false);
    add(vk, true);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        add(*it, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(200);
}

// A visible top-level window of the class, or null.
struct ClassWanted {
    Found found;
    const wchar_t *cls;
    bool with_text;
};

BOOL CALLBACK find_by_class(HWND w, LPARAM lp) {
    auto *wanted = reinterpret_cast<ClassWanted *>(lp);
    wchar_t cls[64];
    if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 64) || lstrcmpiW(cls, wanted->cls) != 0)
        return TRUE;
    if (wanted->with_text && SendMessageW(w, WM_GETTEXTLENGTH, 0, 0) == 0)
        return TRUE;
    wanted->found.window = w;
    return FALSE;
}

HWND wait_for_class(const wchar_t *cls, bool with_text, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        ClassWanted wanted{{nullptr, false}, cls, with_text};
        if (HWND w = find_top(find_by_class, reinterpret_cast<LPARAM>(&wanted)))
            return w;
        Sleep(50);
    }
    return nullptr;
}

// Handles the commands above; false for any other command.
bool list_command(const std::string &cmd, const std::string &rest) {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    sscanf(rest.c_str(), "%d %d %d %d %d", &a, &b, &c, &d, &e);
    if (cmd == "lvcount") {
        HWND list = control(a);
        list ? answer("%d", static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)))
             : answer("error no control");
        return true;
    }
    if (cmd == "lvtext") {
        HWND list = control(a);
        std::string text;
        if (!list || !cell_text(list, b, c, text))
            answer("error no cell");
        else
            answer("text %s", text.c_str());
        return true;
    }
    if (cmd == "lvcell") {
        HWND list = control(a);
        RECT r;
        if (!list || !cell_rect(list, b, c, r))
            answer("error no cell");
        else
            answer("rect %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
        return true;
    }
    if (cmd == "lvselected") {
        HWND list = control(a);
        list ? answer("%d", static_cast<int>(
                                SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)))
             : answer("error no control");
        return true;
    }
    if (cmd == "lvtop") {
        HWND list = control(a);
        list ? answer("%d", static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)))
             : answer("error no control");
        return true;
    }
    if (cmd == "lvwidth") {
        HWND list = control(a);
        list ? answer("%d", static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, b, 0)))
             : answer("error no control");
        return true;
    }
    if (cmd == "foreground") {
        answer("%d", GetForegroundWindow() == sheet ? 1 : 0);
        return true;
    }
    if (cmd == "move") {
        move_pointer(a, b);
        answer("ok");
        return true;
    }
    if (cmd == "lclick" || cmd == "dclick") {
        click_at(a, b, cmd == "dclick" ? 2 : 1);
        answer("ok");
        return true;
    }
    if (cmd == "key") {
        std::vector<WORD> modifiers;
        if (rest.find("ctrl") != std::string::npos)
            modifiers.push_back(VK_CONTROL);
        if (rest.find("shift") != std::string::npos)
            modifiers.push_back(VK_SHIFT);
        if (rest.find("alt") != std::string::npos)
            modifiers.push_back(VK_MENU);
        press_key(static_cast<WORD>(a), modifiers);
        answer("ok");
        return true;
    }
    if (cmd == "combo") {
        HWND combo = control(a);
        if (!combo) {
            answer("error no control");
            return true;
        }
        SendMessageW(combo, CB_SETCURSEL, b, 0);
        SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(a, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        answer("ok");
        return true;
    }
    if (cmd == "menu") {
        HWND menu = wait_for_class(L"#32768", false, a);
        menu ? print_rect(menu) : answer("error no menu");
        return true;
    }
    if (cmd == "nomenu") {
        wait_for_class(L"#32768", false, a) ? answer("error menu") : answer("ok");
        return true;
    }
    if (cmd == "tip") {
        HWND tip = wait_for_class(TOOLTIPS_CLASSW, true, a);
        if (!tip) {
            answer("error no tip");
            return true;
        }
        wchar_t text[4096];
        int n = static_cast<int>(SendMessageW(tip, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text)));
        answer("tip %s", utf8_of(text, n).c_str());
        return true;
    }
    if (cmd == "placement") {
        WINDOWPLACEMENT p{};
        p.length = sizeof p;
        if (!GetWindowPlacement(sheet, &p)) {
            answer("error no placement");
            return true;
        }
        answer("placement %u %u %u %ld %ld %ld %ld %ld %ld %ld %ld", p.length, p.flags, p.showCmd,
               p.ptMinPosition.x, p.ptMinPosition.y, p.ptMaxPosition.x, p.ptMaxPosition.y,
               p.rcNormalPosition.left, p.rcNormalPosition.top, p.rcNormalPosition.right,
               p.rcNormalPosition.bottom);
        return true;
    }
    if (cmd == "setplacement") {
        // SetWindowPlacement refuses another process's window under Wine: the show state and the
        // rectangle are set as a user would set them, which Windows records the same way.
        ShowWindow(sheet, a);
        SetWindowPos(sheet, nullptr, b, c, d - b, e - c, SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(300);
        answer("ok");
        return true;
    }
    return false;
}
