// The wizard's property sheet: the ordered pages, the modal run, and the sheet frame made
// resizable (anchored buttons, size grip, minimum size) with Cancel and Close confirmed first.
#pragma once

#include "wizard/window.h"

#include <vector>

class PropertyPage;

class PropSheet : public Window {
public:
    PropSheet();
    ~PropSheet() override;

    // Appends the page (not owned) and makes this sheet its owner.
    void append_page(PropertyPage *page);
    // One page handle per page; the first page is "first", the last "last" (a single page is
    // "first" only). False when a handle cannot be made (logged).
    bool make_page_handles();
    // Runs the modal wizard; returns when it ends, then forgets the sheet window. True, or false
    // when the pages could not be made or PropertySheetW failed (logged).
    bool run(HWND parent = nullptr);

    void set_window(HWND sheet) { set_handle(sheet); }
    // Moves the page window into the page rectangle once the frame has recorded its first size.
    void fit_page(HWND page);

    // Thin wrappers on the sheet window.
    bool select_page_index(int index);
    bool select_page_id(int dialog_id);
    void set_wizard_buttons(DWORD flags);
    void press_wizard_button(int button);

    const std::vector<PropertyPage *> &pages() const { return pages_; }

private:
    std::vector<PropertyPage *> pages_;
    std::vector<HPROPSHEETPAGE> handles_;
};

// The sheet's frame window, remembered once it exists (null before and after the run).
HWND sheet_frame_window();

// The frame's sizing state, exposed for tests and the chooser.
struct SheetFrameState {
    bool client_recorded;
    RECT last_client;
    bool page_rect_known;
    RECT page_rect;
    bool min_recorded;
    RECT min_window;
};
SheetFrameState sheet_frame_state();

// The answer to a request to cancel or close the wizard: false drops it. In unattended mode 1
// it is always dropped; otherwise string 190 asks (mode 2 answers Yes by itself).
bool confirm_cancel(HWND owner);
