// Wizard pages: a PropertyPage binds a Window to a dialog template shown as one page of the
// wizard sheet, turns its messages and the sheet's notifications into virtual operations, and runs
// the unattended protocol when the page is activated.
#pragma once

#include "wizard/resize_layout.h"
#include "wizard/window.h"

#include <prsht.h>

#include <string>

class PropSheet;

// Plain-function hooks a page may add: every dialog message first, and WM_COMMAND messages that
// handle_command did not handle.
using PageMessageHook = bool (*)(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
using PageCommandHook = bool (*)(HWND page, int control_id, HWND control, int notification);

// Return values of next_pressed, back_pressed and unattended_step besides a dialog id (jump to
// the page made from that template).
enum {
    PAGE_MOVE_ON = 0,        // the neighbouring page in the direction of travel
    PAGE_STAY = -1,          // stay (waiting for a worker or the user)
    PAGE_CANNOT_DECIDE = -2, // unattended_step only: "Unable to continue", exit code 1
};

class PropertyPage : public Window {
public:
    // Registers the default anchor table (header icon 559 moves, header line 560 stretches).
    PropertyPage();
    ~PropertyPage() override;

    // Fill the page record for dialog template `dialog_id`; always true. In a language other
    // than English the record names the translated caption (PSP_USETITLE).
    bool create(int dialog_id);
    bool create_with_message_hook(PageMessageHook message_hook, int dialog_id);
    bool create_with_hooks(PageMessageHook message_hook, PageCommandHook command_hook, int dialog_id);

    // Every message of the page's dialog. Exceptions never leave it: they are fatal (122, 123).
    virtual INT_PTR DialogProc(UINT message, WPARAM wparam, LPARAM lparam);
    virtual LRESULT handle_mouse_wheel(UINT message, WPARAM wparam, LPARAM lparam);
    virtual LRESULT handle_timer(UINT message, WPARAM wparam, LPARAM lparam);
    // WM_INITDIALOG, after the template's texts were translated and before the title fonts and
    // the first size are set.
    virtual void init_dialog();
    // PSN_SETACTIVE once the page accepted activation.
    virtual void page_activated();
    // PSN_SETACTIVE, first: false skips the page in the direction of travel.
    virtual bool is_applicable() const;
    // PSN_KILLACTIVE.
    virtual void page_deactivated();
    // Next / Back: 0 neighbour, -1 stay, or a dialog id to jump to.
    virtual int next_pressed();
    virtual int back_pressed();
    // Finish: the value is ignored by the sheet.
    virtual int finish_pressed();
    // Unattended mode, after page_activated: a dialog id, 0 move on, -1 stay, -2 cannot decide.
    virtual int unattended_step();

    // Bold "MS Shell Dlg" 8 for the title 552, bold "Arial" 12 for control 553.
    void set_title_fonts();
    // Makes control `control_id` a link to `url` (see register_link_control).
    void set_link_url(int control_id, const std::string &url);

    int dialog_id() const { return dialog_id_; }
    PropSheet *owner() const { return owner_; }
    void set_owner(PropSheet *sheet) { owner_ = sheet; }
    bool is_first() const { return first_; }
    bool is_last() const { return last_; }
    void set_position_flags(bool first, bool last) {
        first_ = first;
        last_ = last;
    }
    PROPSHEETPAGEW *page_record() { return &record_; }
    SizeTracker &size_tracker() { return tracker_; }

    // The dialog procedure given to Windows; binds the object on WM_INITDIALOG.
    static INT_PTR CALLBACK initial_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    // Sets the result of a notification (DWLP_MSGRESULT).
    void set_message_result(LRESULT value);

private:
    static INT_PTR CALLBACK bound_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR dispatch(UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR handle_sheet_notify(NMHDR *header);
    LRESULT on_set_active(HWND sender);

    PROPSHEETPAGEW record_{};
    std::wstring title_;
    PageMessageHook message_hook_ = nullptr;
    PageCommandHook command_hook_ = nullptr;
    PropSheet *owner_ = nullptr;
    bool first_ = false;
    bool last_ = false;
    int dialog_id_ = 0;
    SizeTracker tracker_;
};

// Logs "Unable to continue" and ends the run with exit code 1 (the closing line is logged).
[[noreturn]] void unattended_cannot_continue();
