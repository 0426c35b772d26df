// Property pages: binding a page object to its dialog, the message dispatch, the sheet's
// notifications and the unattended protocol.
#include "wizard/property_page.h"

#include "core/catch_all.h"
#include "core/dialog_text.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "resource.h"
#include "wizard/prop_sheet.h"

namespace {

// Centring happens once per process, on the first activation of any page.
bool first_activation = true;

} // namespace

PropertyPage::PropertyPage() {
    tracker_.add_table(default_page_anchors);
}

PropertyPage::~PropertyPage() = default;

bool PropertyPage::create(int dialog_id) {
    return create_with_hooks(nullptr, nullptr, dialog_id);
}

bool PropertyPage::create_with_message_hook(PageMessageHook message_hook, int dialog_id) {
    return create_with_hooks(message_hook, nullptr, dialog_id);
}

// Only fills in the page record; the sheet makes the handle from it in make_page_handles, and the
// dialog window comes later still. The record carries this object's address in lParam, so the
// object must stay at the same address for as long as the sheet uses it.
bool PropertyPage::create_with_hooks(PageMessageHook message_hook, PageCommandHook command_hook,
                                     int dialog_id) {
    record_ = PROPSHEETPAGEW{};
    record_.dwSize = sizeof record_;
    record_.dwFlags = PSP_DEFAULT;
    record_.hInstance = module_instance;
    record_.pszTemplate = MAKEINTRESOURCEW(dialog_id);
    record_.pfnDlgProc = &PropertyPage::initial_dialog_proc;
    record_.lParam = reinterpret_cast<LPARAM>(this);
    // The sheet shows the page's caption as its title; in another language the page names the
    // translated caption itself.
    DialogTemplateTexts texts;
    // When the template cannot be read, the record stays without a title override and creation
    // still succeeds. pszTitle points into title_, which is why the text is kept in a member and
    // not in a local.
    if (read_dialog_template(static_cast<unsigned>(dialog_id), texts)) {
        title_ = translate_dialog_text(static_cast<unsigned>(dialog_id), texts.caption);
        if (title_ != texts.caption) {
            record_.dwFlags |= PSP_USETITLE;
            record_.pszTitle = title_.c_str();
        }
    }
    message_hook_ = message_hook;
    command_hook_ = command_hook;
    dialog_id_ = dialog_id;
    return true;
}

// Returning 1 marks the message as handled, so the dialog manager does no default processing for
// it.
LRESULT PropertyPage::handle_mouse_wheel(UINT, WPARAM, LPARAM) {
    return 1;
}
LRESULT PropertyPage::handle_timer(UINT, WPARAM, LPARAM) {
    return 1;
}
void PropertyPage::init_dialog() {}
void PropertyPage::page_activated() {}
bool PropertyPage::is_applicable() const {
    return true;
}
void PropertyPage::page_deactivated() {}
int PropertyPage::next_pressed() {
    return PAGE_MOVE_ON;
}
int PropertyPage::back_pressed() {
    return PAGE_MOVE_ON;
}
// handle_sheet_notify ignores this return value, so an override cannot keep the wizard open with
// it.
int PropertyPage::finish_pressed() {
    return 1;
}
// The default ends an unattended run: on_set_active answers PAGE_CANNOT_DECIDE with exit code 1. A
// page that can come up unattended must override this.
int PropertyPage::unattended_step() {
    return PAGE_CANNOT_DECIDE;
}

// Called for each page after its init_dialog, so the fonts given here to these two controls
// replace any set there.
void PropertyPage::set_title_fonts() {
    set_control_font(IDC_STATIC_HEADER_TITLE, "MS Shell Dlg", 8, FW_BOLD);
    set_control_font(IDC_STATIC_WELCOME_TITLE, "Arial", 12, FW_BOLD);
}

void PropertyPage::set_link_url(int control_id, const std::string &url) {
    register_link_control(*this, control_id, url);
}

// A dialog procedure's return value mostly says just whether the message was handled. The answer
// that the sheet reads for a notification goes through DWLP_MSGRESULT, and the procedure must then
// return nonzero for it to count.
void PropertyPage::set_message_result(LRESULT value) {
    SetWindowLongPtrW(handle(), DWLP_MSGRESULT, value);
}

INT_PTR CALLBACK PropertyPage::initial_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // Windows sends some messages, WM_SETFONT among them, before WM_INITDIALOG. No page object is
    // bound yet, so they get default handling.
    if (message != WM_INITDIALOG)
        return 0;
    // For a property page, lparam points to the page record, whose own lParam holds the object
    // stored by create_with_hooks. The object and its window handle must be in place before
    // DialogProc runs, because the handlers use handle(). Later messages go straight to
    // bound_dialog_proc.
    auto *record = reinterpret_cast<PROPSHEETPAGEW *>(lparam);
    auto *self = reinterpret_cast<PropertyPage *>(record->lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&PropertyPage::bound_dialog_proc));
    self->set_handle(dialog);
    return self->DialogProc(message, wparam, lparam);
}

INT_PTR CALLBACK PropertyPage::bound_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *self = reinterpret_cast<PropertyPage *>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self)
        return 0;
    return self->DialogProc(message, wparam, lparam);
}

INT_PTR PropertyPage::DialogProc(UINT message, WPARAM wparam, LPARAM lparam) {
    // No exception may cross into the dialog manager: each one ends the program here.
    return run_guarded(
        "DialogProc", [&] { return dispatch(message, wparam, lparam); }, handle());
}

INT_PTR PropertyPage::dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
    // The hook sees each message first, but its result is not used, so it cannot stop the
    // dispatch.
    if (message_hook_)
        message_hook_(handle(), message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG:
        // Translation comes before init_dialog, so it works on the template's texts and not on
        // what the page writes into its controls.
        translate_dialog(handle(), static_cast<unsigned>(dialog_id_), false);
        init_dialog();
        set_title_fonts();
        tracker_.update_size(handle());
        return 1;
    case WM_SIZE:
        tracker_.update_size(handle());
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        HWND control = reinterpret_cast<HWND>(lparam);
        // The page's own handler goes first; the command hook runs only for commands it leaves
        // unhandled.
        if (handle_command(id, control, code)) {
            set_message_result(0);
            return 1;
        }
        if (command_hook_)
            command_hook_(handle(), id, control, code);
        return 0;
    }
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(lparam);
        LRESULT result = 0;
        // A page can claim any notification here, including the sheet's own such as PSN_WIZNEXT;
        // the standard handling below is then skipped.
        if (handle_notify(header, result)) {
            set_message_result(result);
            return 1;
        }
        if (header->code == TTN_GETDISPINFOW)
            return tooltip_text_request(reinterpret_cast<NMTTDISPINFOW *>(header));
        return handle_sheet_notify(header);
    }
    // One of the few messages whose result is the dialog procedure's return value itself, a brush,
    // and not DWLP_MSGRESULT.
    case WM_CTLCOLORSTATIC:
        return color_link_control(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam));
    case WM_MOUSEWHEEL:
        return handle_mouse_wheel(message, wparam, lparam);
    case WM_TIMER:
        return handle_timer(message, wparam, lparam);
    default:
        // This is the WM_APP range, which holds the ProgressMessage values starting at 0x8000.
        if (message >= 0x8000 && message <= 0xBFFF)
            return handle_app_message(message, wparam, lparam);
        return 0;
    }
}

// The sheet reads the result by notification. For Next and Back, 0 moves on, -1 stays and another
// value names a page id. For PSN_KILLACTIVE, 0 lets the page lose activation, and for
// PSN_WIZFINISH, 0 lets the wizard close.
INT_PTR PropertyPage::handle_sheet_notify(NMHDR *header) {
    switch (header->code) {
    case PSN_SETACTIVE:
        set_message_result(on_set_active(header->hwndFrom));
        return 1;
    case PSN_KILLACTIVE:
        page_deactivated();
        set_message_result(0);
        return 1;
    case PSN_WIZNEXT:
        set_message_result(next_pressed());
        return 1;
    case PSN_WIZBACK:
        set_message_result(back_pressed());
        return 1;
    case PSN_WIZFINISH:
        finish_pressed();
        set_message_result(0);
        return 1;
    case PSN_APPLY:
        set_message_result(0);
        return 1;
    default:
        return 0;
    }
}

LRESULT PropertyPage::on_set_active(HWND sender) {
    PropSheet *sheet = owner_;
    // The sheet learns its window from the first activation of one of its pages (run() forgets
    // it again at the end); centring happens only once per process.
    if (sheet && !sheet->handle())
        sheet->set_window(sender ? sender : GetParent(handle()));
    if (first_activation) {
        first_activation = false;
        if (sheet)
            sheet->center_over_parent();
    }
    // A page without an owner skips fitting and buttons but is still activated. The first flag
    // wins over the last. The flags are posted, so page_activated can replace them by posting its
    // own afterwards.
    if (sheet) {
        sheet->fit_page(handle());
        DWORD buttons = PSWIZB_BACK | PSWIZB_NEXT;
        if (first_)
            buttons = PSWIZB_NEXT;
        else if (last_)
            buttons = PSWIZB_BACK | PSWIZB_FINISH;
        sheet->set_wizard_buttons(buttons);
    }
    // -1 makes the sheet pass over this page. page_activated is not called then, so a skipped page
    // starts no work.
    if (!is_applicable())
        return -1;
    page_activated();
    if (unattended_mode == 0)
        return 0;
    // Runs after page_activated, so the page is already set up when it decides.
    const int step = unattended_step();
    // For PSN_SETACTIVE, 0 keeps the page and -1 skips it, so the step is translated: PAGE_STAY
    // becomes 0 and PAGE_MOVE_ON becomes -1. Other values pass through as the id of the page to
    // open.
    switch (step) {
    case PAGE_CANNOT_DECIDE:
        unattended_cannot_continue();
    case PAGE_STAY:
        return 0;
    case PAGE_MOVE_ON:
        return -1;
    default:
        return step;
    }
}

void unattended_cannot_continue() {
    Log(LOG_SUMMARY) << "Unable to continue" << endLog;
    exit_program(1);
}
