// Window base of the wizard's window objects (the sheet and its pages): fonts made for controls,
// tooltips, the busy cursor, centring, and the dialog item functions the pages share.
#pragma once

#include "core/win.h"

#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

// The program's own module, set by the entry point just before the pages are created.
extern HINSTANCE module_instance;

class Window {
public:
    Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Registers "MainWindowClass" once per process; true when registered now or before.
    virtual bool register_window_class();
    // Deletes the fonts made for controls and destroys the tooltip window.
    virtual ~Window();
    // Default: DefWindowProcW for the bound window.
    virtual LRESULT window_proc(UINT message, WPARAM wparam, LPARAM lparam);
    // GetMessageW loop with dialog-message handling for this window; returns true.
    virtual bool message_loop();
    // Messages 0x8000 to 0xBFFF of a page; true when handled. Default: false.
    virtual bool handle_app_message(UINT message, WPARAM wparam, LPARAM lparam);
    // WM_COMMAND; true when handled. Default: false.
    virtual bool handle_command(int control_id, HWND control, int notification);
    // WM_NOTIFY; true when handled, then `result` becomes the message result. Default: false.
    virtual bool handle_notify(NMHDR *header, LRESULT &result);

    // Creates a top-level window of "MainWindowClass" owned by `parent` (or none).
    bool create_window(DWORD style, Window *parent = nullptr);

    HWND handle() const { return window_; }
    void set_handle(HWND window) { window_ = window; }
    Window *parent() const { return parent_; }

    // Centres the window over the parent's client area, or over the desktop without a parent.
    void center_over_parent();
    // PostMessageW to this window; safe from any thread.
    bool post_to_self(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
    bool is_button_checked(int control_id) const;
    HWND item(int control_id) const { return GetDlgItem(window_, control_id); }

    // Makes a font (face name in UTF-8) for the control and keeps it until the object is
    // destroyed; false when the control does not exist or the font cannot be made.
    bool set_control_font(int control_id, const char *face, int points, int weight, bool italic = false,
                          bool underline = false, bool strike_out = false);
    void set_title_wide(const std::wstring &text);

    // Nested busy cursor: the first push shows the wait cursor, the last pop restores the old one.
    void push_busy_cursor();
    void pop_busy_cursor();
    int busy_count() const { return busy_count_; }

    // Tooltips. Creation failure is logged; the tools are then not added.
    void create_tooltip_window();
    HWND tooltip_window() const { return tooltip_; }
    // Adds a tool with a fixed UTF-8 text; 0 when the control or its parent is missing, else 1.
    int add_tooltip_text(int control_id, const char *text);
    // Adds a tool whose text is string `string_id`, loaded when first shown; a later call for the
    // same control replaces the string id.
    void add_tooltip_id(int control_id, int string_id);
    // Answers TTN_GETDISPINFOW for the tools added by string id; 0 for any other tool.
    LRESULT tooltip_text_request(NMTTDISPINFOW *info);
    // String id recorded for the control's tooltip, 0 when none.
    int tooltip_string_id(int control_id) const;

private:
    static LRESULT CALLBACK initial_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK bound_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    Window *parent_ = nullptr;
    std::vector<HFONT> fonts_;
    HWND tooltip_ = nullptr;
    std::map<int, int> tooltip_strings_;
    int busy_count_ = 0;
    HCURSOR saved_cursor_ = nullptr;
    HCURSOR wait_cursor_ = nullptr;
    // Text handed to the tooltip; it must stay valid after the notification returns.
    wchar_t tooltip_buffer_[2048];
};

// Link controls: a static text that opens its URL when clicked. The table is keyed by control id
// alone, so an id serves one link in the whole program.
// Subclasses the control of `owner`'s window when its id is not in the table yet and registers the
// URL as its tooltip; false when the control is missing or the id is taken.
bool register_link_control(Window &owner, int control_id, const std::string &url);
// WM_CTLCOLORSTATIC for a link control: blue underlined text; a brush, or 0 for other controls.
LRESULT color_link_control(HWND control, HDC dc);
// True when the control id is in the link table.
bool is_link_control(int control_id);

// Dialog item functions. Texts are UTF-8 here and wide in the controls.
// Frees `previous` (except the root mount's native path, which is kept and returned when the text
// is empty) and returns a new copy of the control's text (at most 4000 characters), or the kept
// value (normally null) when the text is empty. The caller frees the result with free().
char *get_item_text(HWND dialog, int id, char *previous);
// Names the one text get_item_text never frees (the root mount's native path); null for none.
void keep_item_text(const char *text);
std::string get_item_string(HWND dialog, int id);
int get_item_int(HWND dialog, int id);
void set_item_text(HWND dialog, int id, const char *text);
void set_item_string(HWND dialog, int id, const std::string &text);
void set_item_wtext(HWND dialog, int id, const std::wstring &text);
void set_item_int(HWND dialog, int id, int value);
// First id of the zero-terminated list whose button is checked, else 0.
int get_checked_radio(HWND dialog, const int *ids);
// Checks `id` and unchecks every other button of the zero-terminated list.
void set_checked_radio(HWND dialog, const int *ids, int id);
