// The package chooser page: its controls, the first activation, the trust choice, the search box
// with its timer, and the sheet's placement while the page shows.
#include "wizard/chooser_page.h"

#include "catalogue/command_line_selection.h"
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/catch_all.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/gui_feedback.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"

#include <cstdint>
#include <vector>

namespace {

// Settings key of the chooser's window placement: the constructor reads it, and the destructor
// writes it back only if the placement changed.
const char *const placement_setting = "chooser_window_settings";
const int trust_buttons[] = {IDC_CHOOSE_KEEP, IDC_CHOOSE_BEST, IDC_CHOOSE_SYNC, 0};
// The sheet's Next button.
constexpr int sheet_next_button = 0x3024;

// The placement's eleven values in their stored order.
void placement_values(const WINDOWPLACEMENT &p, uint32_t out[11]) {
    // Going through LONG gives the unsigned fields and the signed coordinates one type; the cast
    // below keeps the bits, so a left edge of -8 becomes 4294967288.
    const LONG values[11] = {
        static_cast<LONG>(p.length), static_cast<LONG>(p.flags), static_cast<LONG>(p.showCmd),
        p.ptMinPosition.x,           p.ptMinPosition.y,          p.ptMaxPosition.x,
        p.ptMaxPosition.y,           p.rcNormalPosition.left,    p.rcNormalPosition.top,
        p.rcNormalPosition.right,    p.rcNormalPosition.bottom};
    for (int i = 0; i < 11; ++i)
        out[i] = static_cast<uint32_t>(values[i]);
}

// A control's text in UTF-8.
std::string window_text_utf8(HWND window) {
    // One character more than the text, because GetWindowTextW also writes a terminator. It
    // returns the count without it, so the resize cuts the terminator off; an empty box gives an
    // empty string.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return wide_to_codepage(text, CP_UTF8);
}

} // namespace

// Writes the eleven values as unsigned decimals with commas between them and none at the end. A
// minimised position of -1,-1 appears as 4294967295,4294967295, which parse_placement turns back
// into -1.
std::string format_placement(const WINDOWPLACEMENT &placement) {
    uint32_t values[11];
    placement_values(placement, values);
    std::string text;
    for (int i = 0; i < 11; ++i) {
        if (i)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// Reads what format_placement wrote. Empty pieces are skipped, so "44,,0" yields two values, while
// a piece without leading digits, such as "-5", counts as 0. Unless exactly eleven values come
// out, the result is false and `placement` is untouched.
bool parse_placement(const std::string &text, WINDOWPLACEMENT &placement) {
    std::vector<uint32_t> values;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',') {
            ++i;
            continue;
        }
        size_t end = text.find(',', i);
        if (end == std::string::npos)
            end = text.size();
        // The leading digits of the piece, kept to 32 bits as they were written.
        uint32_t value = 0;
        // Stops at the first other character, so "12x" gives 12. Larger numbers wrap modulo 2^32:
        // 4294967297 gives 1.
        for (size_t j = i; j < end && text[j] >= '0' && text[j] <= '9'; ++j)
            value = value * 10 + static_cast<uint32_t>(text[j] - '0');
        values.push_back(value);
        i = end;
    }
    if (values.size() != 11)
        return false;
    // Restores the sign that the unsigned text form lost: 4294967288 becomes -8 again.
    auto as_long = [&](int k) { return static_cast<LONG>(static_cast<int32_t>(values[k])); };
    placement.length = values[0];
    placement.flags = values[1];
    placement.showCmd = values[2];
    placement.ptMinPosition = POINT{as_long(3), as_long(4)};
    placement.ptMaxPosition = POINT{as_long(5), as_long(6)};
    placement.rcNormalPosition = RECT{as_long(7), as_long(8), as_long(9), as_long(10)};
    return true;
}

// Compares the same eleven values that are stored, so a difference here is exactly a difference in
// the saved text.
bool placements_differ(const WINDOWPLACEMENT &a, const WINDOWPLACEMENT &b) {
    uint32_t x[11], y[11];
    placement_values(a, x);
    placement_values(b, y);
    for (int i = 0; i < 11; ++i)
        if (x[i] != y[i])
            return true;
    return false;
}

// Without a settings store, a stored value or a well-formed one, saved_placement_present_ does not
// become true here, and track_placement then maximises the sheet.
ChooserPage::ChooserPage() {
    size_tracker().add_table(chooser_page_anchors);
    SettingsStore *settings = SettingsStore::instance();
    const char *saved = settings ? settings->lookup(placement_setting) : nullptr;
    if (saved)
        saved_placement_present_ = parse_placement(saved, chooser_placement_);
}

ChooserPage::~ChooserPage() {
    SettingsStore *settings = SettingsStore::instance();
    if (placement_changed_ && settings)
        settings->assign(placement_setting, format_placement(chooser_placement_).c_str());
}

bool ChooserPage::create() {
    return PropertyPage::create(IDD_CHOOSE);
}

// Subclass procedure of the search box; `data` is the page pointer that init_dialog passed to
// SetWindowSubclass, so the page must outlive the edit control.
LRESULT CALLBACK ChooserPage::search_edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR id, DWORD_PTR data) {
    return run_guarded(
        "SearchEditProc",
        [&]() -> LRESULT {
            auto *self = reinterpret_cast<ChooserPage *>(data);
            switch (message) {
            case WM_GETDLGCODE: {
                // Enter belongs to the box, not to the sheet's default button (Next): the sheet's
                // dialog manager asks the focused control before it presses the default button.
                const MSG *msg = reinterpret_cast<const MSG *>(lparam);
                // The box's own answer is kept and only extended. `lparam` is null when the dialog
                // manager asks in general rather than about one particular message.
                LRESULT code = DefSubclassProc(window, message, wparam, lparam);
                if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
                    code |= DLGC_WANTMESSAGE;
                return code;
            }
            case WM_KEYDOWN:
                // Searches at once instead of waiting for the timer; apply_search cancels any
                // timer still pending.
                if (wparam == VK_RETURN) {
                    self->apply_search();
                    return 0;
                }
                break;
            case WM_CHAR:
                if (wparam == '\r' || wparam == '\n')
                    return 0; // a single-line box would only beep
                break;
            // The subclass must come off before the window is gone; the message itself still goes
            // on to the default handling below.
            case WM_NCDESTROY:
                RemoveWindowSubclass(window, &ChooserPage::search_edit_proc, id);
                break;
            default:
                break;
            }
            return DefSubclassProc(window, message, wparam, lparam);
        },
        window);
}

void ChooserPage::init_dialog() {
    CheckDlgButton(handle(), IDC_CHOOSE_HIDE, BST_CHECKED);
    if (allow_test_packages_option.value())
        CheckDlgButton(handle(), IDC_CHOOSE_EXP, BST_CHECKED);

    HWND views = item(IDC_CHOOSE_VIEW);
    SendMessageW(views, CB_RESETCONTENT, 0, 0);
    // create_list and handle_command use a combo box index directly as a view mode, so the
    // captions have to be added in mode order.
    for (int mode = VIEW_FULL; mode <= VIEW_CATEGORY; ++mode) {
        std::wstring caption = load_wstring(view_mode_string_id(mode));
        SendMessageW(views, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.c_str()));
    }

    const bool downloading = install_source == IDC_SOURCE_DOWNLOAD;
    ShowWindow(item(IDC_CHOOSE_DOWNLOAD_TEXT), downloading ? SW_SHOW : SW_HIDE);
    ShowWindow(item(IDC_CHOOSE_INSTALL_TEXT), downloading ? SW_HIDE : SW_SHOW);

    // Has to follow the filling of the view box, since create_list selects one of its entries.
    create_list();

    add_tooltip_id(IDC_CHOOSE_KEEP, IDS_TRUST_KEEP_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_BEST, IDS_TRUST_CURR_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_SYNC, IDS_TRUST_SYNC_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_EXP, IDS_TRUST_TEST_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_VIEW, IDS_VIEW_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_HIDE, IDS_HIDE_OBSOLETE_TOOLTIP);
    add_tooltip_id(IDC_CHOOSE_SEARCH_EDIT, IDS_SEARCH_TOOLTIP);

    HWND search = item(IDC_CHOOSE_SEARCH_EDIT);
    SetWindowSubclass(search, &ChooserPage::search_edit_proc, 1, reinterpret_cast<DWORD_PTR>(this));
    // Posted rather than sent, so the focus moves only after this setup has returned to the
    // message loop. TRUE says that wparam is a window handle.
    PostMessageW(handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(search), TRUE);
}

void ChooserPage::create_list() {
    push_busy_cursor();
    list_ = std::make_unique<ChooserListControl>();
    list_->attach(handle(), IDC_CHOOSE_LIST, chooser_columns);
    view_ = std::make_unique<ChooserView>();
    view_->attach(VIEW_CATEGORY, list_.get(), this);
    // The command-line lists decide the first view: a selection opens in Pending.
    read_command_line_lists();
    // Category opens only when nothing is installed yet and the command line asks for neither
    // packages nor an upgrade; any one of these leads to Pending.
    const int mode = no_existing_install && !upgrade_also_option.value() && !command_line_lists_given
                         ? VIEW_CATEGORY
                         : VIEW_PENDING;
    view_->switch_view(mode);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so this only brings the box in line with the view and
    // does not switch it a second time.
    SendMessageW(item(IDC_CHOOSE_VIEW), CB_SETCURSEL, mode, 0);
    pop_busy_cursor();
}

// Runs on each arrival at the page: the database is prepared and the tree, widths and rows are
// rebuilt, but the starting picks are made only the first time.
void ChooserPage::page_activated() {
    push_busy_cursor();
    PackageDatabase db;
    {
        GuiFeedback feedback(handle());
        db.prepare(feedback);
    }
    // Order matters: keep_all sets the baseline, the command-line selection changes it, and
    // choose_initial_trust then collects those picks for the solver. Skipping this on a later
    // visit leaves the user's choices alone.
    if (!initialised_) {
        db.keep_all();
        // The trust level the first trust choice sets just below.
        apply_command_line_selection(command_line_selection_trust());
        choose_initial_trust();
        initialised_ = true;
    }
    if (db.categories.find("All") == db.categories.end())
        list_->set_placeholder_text(IDS_NO_PACKAGES);
    else
        list_->set_placeholder_text(install_source == IDC_SOURCE_DOWNLOAD ? IDS_NOTHING_TO_DOWNLOAD
                                                                          : IDS_NOTHING_TO_INSTALL);
    // On the first activation apply_trust_choice has already rebuilt the view, but before this
    // tree and these widths were made, so the rebuild below is still needed.
    view_->build_category_tree();
    view_->measure_columns();
    pop_busy_cursor();
    view_->rebuild();
    // next_pressed and back_pressed test the same mode, so placement tracking is started and ended
    // under one condition.
    if (unattended_mode != 1) {
        track_placement(true);
        // The widths were measured for the list before the sheet was maximised: the last column
        // takes up the room the list has now.
        list_->apply_column_widths();
    }
}

// The force-current option wins over everything. Otherwise package lists given without the upgrade
// option select Keep, so that only the named packages are touched, and all other cases select
// Best.
void ChooserPage::choose_initial_trust() {
    int button;
    if (force_current_option.value())
        button = IDC_CHOOSE_SYNC;
    else if (!command_line_lists_given || upgrade_also_option.value())
        button = IDC_CHOOSE_BEST;
    else
        button = IDC_CHOOSE_KEEP;
    apply_trust_choice(button, allow_test_packages_option.value(), true);
    set_checked_radio(handle(), trust_buttons, button);
}

// Solves with the given trust level and shows the outcome. Only the first call, from
// choose_initial_trust, sets `collect`; later calls from the buttons start from an empty task
// list. The button is remembered so that toggling the test box can solve again at the same level.
void ChooserPage::apply_trust_choice(int button, bool test, bool collect) {
    push_busy_cursor();
    trust_button_ = button;
    SolveTaskList tasks;
    if (collect)
        tasks.collect_from_picks();
    const SolveUpdateMode mode = button == IDC_CHOOSE_BEST   ? SOLVE_UPDATE_BEST
                                 : button == IDC_CHOOSE_SYNC ? SOLVE_UPDATE_SYNC
                                                             : SOLVE_UPDATE_NONE;
    // Problems left are not handled here: the solver worker after Next leads to the problems page.
    PackageDatabase().resolve_tasks(tasks, mode, test);
    view_->set_trust(test ? STABILITY_TEST : STABILITY_CURR);
    view_->rebuild();
    use_test_packages = test;
    pop_busy_cursor();
}

// DM_SETDEFID decides which button Enter presses within the page. Next belongs to the sheet
// window, so its default-button look has to be changed separately.
void ChooserPage::use_search_button(bool search_is_default) {
    SendMessageW(handle(), DM_SETDEFID, search_is_default ? IDC_CHOOSE_DO_SEARCH : sheet_next_button, 0);
    HWND next = owner() && owner()->handle() ? GetDlgItem(owner()->handle(), sheet_next_button) : nullptr;
    if (next)
        SendMessageW(next, BM_SETSTYLE, search_is_default ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}

void ChooserPage::apply_search() {
    // A window timer repeats until it is killed, so this makes the delay fire once; it also drops
    // a pending search when Enter or the button came first.
    KillTimer(handle(), chooser_search_timer);
    view_->search_text = window_text_utf8(item(IDC_CHOOSE_SEARCH_EDIT));
    view_->rebuild();
}

bool ChooserPage::handle_command(int control_id, HWND, int notification) {
    switch (control_id) {
    case IDC_CHOOSE_SEARCH_EDIT:
        if (notification == EN_CHANGE) {
            use_search_button(true);
            // Setting a timer with the same id restarts it, so the search waits until typing has
            // paused for the whole delay.
            SetTimer(handle(), chooser_search_timer, chooser_search_delay_ms, nullptr);
        } else if (notification == EN_SETFOCUS) {
            if (GetWindowTextLengthW(item(IDC_CHOOSE_SEARCH_EDIT)) > 0)
                use_search_button(true);
        } else if (notification == EN_KILLFOCUS) {
            use_search_button(false);
        }
        return true;
    case IDC_CHOOSE_VIEW:
        if (notification != CBN_SELCHANGE)
            return false;
        {
            const LRESULT index = SendMessageW(item(IDC_CHOOSE_VIEW), CB_GETCURSEL, 0, 0);
            if (index != CB_ERR)
                view_->switch_view(static_cast<int>(index));
        }
        return true;
    case IDC_CHOOSE_EXP:
        if (notification != BN_CLICKED)
            return false;
        apply_trust_choice(trust_button_, is_button_checked(IDC_CHOOSE_EXP), false);
        return true;
    case IDC_CHOOSE_BEST:
    case IDC_CHOOSE_SYNC:
        // A click counts only if it left the radio button checked.
        if (notification != BN_CLICKED || !is_button_checked(control_id))
            return false;
        apply_trust_choice(control_id, is_button_checked(IDC_CHOOSE_EXP), false);
        return true;
    case IDC_CHOOSE_KEEP:
        if (notification != BN_CLICKED || !is_button_checked(control_id))
            return false;
        // Keep only puts every package back to its installed version: nothing is solved, and the
        // trust level and the test flag stay as they are.
        trust_button_ = IDC_CHOOSE_KEEP;
        PackageDatabase().keep_all();
        view_->rebuild();
        return true;
    case IDC_CHOOSE_HIDE:
        if (notification != BN_CLICKED)
            return false;
        // The box says "hide" and the view asks what to show, hence the negation.
        view_->set_show_hidden_categories(!is_button_checked(IDC_CHOOSE_HIDE));
        return true;
    case IDC_CHOOSE_CLEAR_SEARCH:
        if (notification != BN_CLICKED)
            return false;
        SetWindowTextW(item(IDC_CHOOSE_SEARCH_EDIT), L"");
        // Must come after the text is cleared: SetWindowTextW raises EN_CHANGE during the call,
        // and that handler starts the timer again.
        KillTimer(handle(), chooser_search_timer);
        view_->search_text.clear();
        view_->rebuild();
        return true;
    case IDC_CHOOSE_DO_SEARCH:
        if (notification != BN_CLICKED)
            return false;
        // Sent as if the timer had run out, so the button takes the same path through handle_timer
        // to apply_search, before this call returns.
        SendMessageW(handle(), WM_TIMER, chooser_search_timer, 0);
        return true;
    default:
        return false;
    }
}

LRESULT ChooserPage::handle_timer(UINT, WPARAM wparam, LPARAM) {
    if (wparam != chooser_search_timer)
        return FALSE;
    apply_search();
    return TRUE;
}

// The list does not exist until create_list has run; notifications before that are reported as not
// handled.
bool ChooserPage::handle_notify(NMHDR *header, LRESULT &result) {
    return list_ && list_->handle_notify(header, result);
}

// Switching on stores the sheet's own placement and applies the chooser's; switching off records
// where the user left the window and puts the sheet's placement back.
void ChooserPage::track_placement(bool on) {
    HWND frame = sheet_frame_window();
    if (!frame)
        return;
    if (on) {
        sheet_placement_ = WINDOWPLACEMENT{};
        sheet_placement_.length = sizeof sheet_placement_;
        GetWindowPlacement(frame, &sheet_placement_);
        if (saved_placement_present_) {
            SetWindowPlacement(frame, &chooser_placement_);
        } else {
            ShowWindow(frame, SW_MAXIMIZE);
            chooser_placement_ = WINDOWPLACEMENT{};
            chooser_placement_.length = sizeof chooser_placement_;
            // Read back after maximising to serve as the baseline, so leaving the page without
            // moving the window is not taken for a change.
            GetWindowPlacement(frame, &chooser_placement_);
        }
        tracking_ = true;
        return;
    }
    // Without a matching start there is no stored sheet placement to restore.
    if (!tracking_)
        return;
    WINDOWPLACEMENT now{};
    now.length = sizeof now;
    // If the read fails, the earlier chooser placement stays and nothing is marked for saving.
    const bool read = GetWindowPlacement(frame, &now) != 0;
    if (read && placements_differ(now, chooser_placement_)) {
        placement_changed_ = true;
        chooser_placement_ = now;
    }
    SetWindowPlacement(frame, &sheet_placement_);
    tracking_ = false;
}

// The sheet gets its own placement back first; the progress page is then told to run the
// dependency check before its id is returned as the next page.
int ChooserPage::next_pressed() {
    if (unattended_mode != 1)
        track_placement(false);
    progress_page.set_next_task(RunDependencyCheck);
    return IDD_INSTATUS;
}

int ChooserPage::back_pressed() {
    if (unattended_mode != 1)
        track_placement(false);
    return install_source == IDC_SOURCE_LOCALDIR ? IDD_LOCAL_DIR : IDD_SITE;
}

// Mode 1 goes on as if Next had been pressed; in other modes the page waits for the user.
int ChooserPage::unattended_step() {
    return unattended_mode == 1 ? next_pressed() : PAGE_STAY;
}
