// The package chooser page (dialog 213): the package list with its views and search, the
// Keep/Best/Sync/Test trust choice, and the sheet maximised while the page shows, its placement
// remembered across runs in "chooser_window_settings".
#pragma once

#include "wizard/chooser_list.h"
#include "wizard/chooser_view.h"
#include "wizard/property_page.h"

#include <memory>
#include <string>

// The eleven values of a window placement (length, flags, showCmd, minimised x and y, maximised
// x and y, normal left, top, right, bottom), each as the unsigned decimal number of its 32 bits,
// joined by ",".
std::string format_placement(const WINDOWPLACEMENT &placement);
// Reads that form back: pieces between runs of commas, each the value of its leading digits
// (none: 0) kept to 32 bits. False, and `placement` untouched, unless exactly eleven pieces.
bool parse_placement(const std::string &text, WINDOWPLACEMENT &placement);
// Whether two placements differ in any of the eleven values.
bool placements_differ(const WINDOWPLACEMENT &a, const WINDOWPLACEMENT &b);

class ChooserPage : public PropertyPage {
public:
    // Registers the page's anchors and reads the saved placement from the settings store.
    ChooserPage();
    // Stores the chooser placement when it changed during the run.
    ~ChooserPage() override;

    // The page record from dialog 213.
    bool create();

    bool handle_command(int control_id, HWND control, int notification) override;
    bool handle_notify(NMHDR *header, LRESULT &result) override;
    LRESULT handle_timer(UINT message, WPARAM wparam, LPARAM lparam) override;
    void init_dialog() override;
    // Prepares the database; the first time also keeps every package, applies the command-line
    // selection and the initial trust choice. Then rebuilds the tree, widths and rows.
    void page_activated() override;
    // The solver worker next (RunDependencyCheck); 216.
    int next_pressed() override;
    // 209 for a local-directory install, else 204.
    int back_pressed() override;
    // Quiet: on as Next; package-manager: stays for the user.
    int unattended_step() override;

    ChooserView *view() const { return view_.get(); }
    ChooserListControl *list() const { return list_.get(); }
    // 558 Keep, 533 Best or 596 Sync; 0 before the first choice.
    int trust_button() const { return trust_button_; }

private:
    static LRESULT CALLBACK search_edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR id, DWORD_PTR data);
    void track_placement(bool on);
    void create_list();
    void apply_trust_choice(int button, bool test, bool collect);
    void choose_initial_trust();
    // Takes the search box's text as the search now.
    void apply_search();
    void use_search_button(bool search_is_default);

    std::unique_ptr<ChooserListControl> list_;
    std::unique_ptr<ChooserView> view_;
    int trust_button_ = 0;
    bool initialised_ = false;
    bool tracking_ = false;
    bool saved_placement_present_ = false;
    bool placement_changed_ = false;
    WINDOWPLACEMENT chooser_placement_{};
    WINDOWPLACEMENT sheet_placement_{};
};

// The search applies this long after the last change of the search box.
constexpr unsigned chooser_search_delay_ms = 500;
constexpr UINT_PTR chooser_search_timer = 5;
