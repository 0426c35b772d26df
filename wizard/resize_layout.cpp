// Resize layout: the edge arithmetic of the anchor modes, the tracker and the tables of every
// dialog of the wizard.
#include "wizard/resize_layout.h"

#include "core/state.h"
#include "resource.h"

// Keeps a dialog's controls in place relative to its client edges while it is resized. A
// SizeTracker measures the change since its last call and passes it to its tables; each row finds
// its control, converts the rectangle to client coordinates and runs each axis through the edge
// arithmetic here. Changes are added to where the controls stand now, not to a saved layout, so
// the tracker's recorded size must be the one the controls were last laid out for.
void apply_anchor_edges(int mode, long &start, long &end, int d) {
    const int half = d / 2; // C++ division rounds toward zero, also for negative changes
    switch (mode) {
    case ANCHOR_FIXED:
        break;
    // The end takes the rest of an odd change, so the far edge keeps up with rounding: 10..20 with
    // d = 5 gives half = 2 and 12..23, with d = -5 it gives 8..17.
    case ANCHOR_MOVE_HALF:
        start += half;
        end += d - half;
        break;
    case ANCHOR_MOVE:
        start += d;
        end += d;
        break;
    case ANCHOR_STRETCH:
        end += d;
        break;
    case ANCHOR_STRETCH_HALF:
        end += half;
        break;
    // Pairs with a STRETCH_HALF control on the near side: that one's end and this one's start both
    // move by half, so the gap between them stays the same. With d = 5, 100..200 becomes 102..205.
    case ANCHOR_HALF_THEN_FULL:
        start += half;
        end += d;
        break;
    default:
        break;
    }
}

// Works from the control's present rectangle, so repeated calls add up; a caller must pass only
// the change not applied yet.
void ControlAnchor::apply(HWND dialog, int dx, int dy) const {
    HWND control = GetDlgItem(dialog, control_id);
    if (!control)
        return;
    RECT r;
    if (!GetWindowRect(control, &r))
        return;
    // Window rectangle into the dialog's client coordinates (two points: left/top, right/bottom).
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    apply_anchor_edges(horizontal, r.left, r.right, dx);
    apply_anchor_edges(vertical, r.top, r.bottom, dy);
    // A child window is placed in its parent's client coordinates, hence the mapping above.
    // SWP_NOZORDER makes the null insert-after handle ignored, which also keeps the tab order.
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Marks the whole control for repainting, not just the area a size change uncovers; FALSE
    // leaves the background unerased.
    InvalidateRect(control, nullptr, FALSE);
}

void apply_anchor_table(HWND dialog, const ControlAnchor *table, int dx, int dy) {
    if (!table)
        return;
    // The closing row with id 0 is the only end mark, so a table without it would be read past its
    // end.
    for (const ControlAnchor *row = table; row->control_id > 0; ++row)
        row->apply(dialog, dx, dy);
}

// Only the pointer is kept. A table added twice would move its controls twice for each change.
void SizeTracker::add_table(const ControlAnchor *table) {
    tables_.push_back(table);
}

void SizeTracker::update_size(HWND dialog) {
    RECT now;
    // On failure the recorded size is left alone, so the next successful call covers the whole
    // change.
    if (!GetClientRect(dialog, &now))
        return;
    if (recorded_) {
        // Growing from 400x300 to 430x290 gives dx = 30 and dy = -10: a STRETCH width gains 30 and
        // a MOVE row goes up by 10.
        const int dx = (now.right - now.left) - (last_.right - last_.left);
        const int dy = (now.bottom - now.top) - (last_.bottom - last_.top);
        if (dx != 0 || dy != 0)
            for (const ControlAnchor *table : tables_)
                apply_anchor_table(dialog, table, dx, dy);
    }
    // Recorded after the tables ran, or the same change would be applied again on the next call.
    last_ = now;
    recorded_ = true;
}

// The tables. Rows whose modes are both fixed change nothing; they keep each table a complete
// list of the dialog's laid-out controls.
const ControlAnchor default_page_anchors[] = {
    {IDC_HEADER_ICON, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_HEADER_LINE, ANCHOR_STRETCH, ANCHOR_FIXED},
    {0, 0, 0},
};

// These controls belong to the sheet's frame, so the table must be applied to the sheet window; on
// a page the lookups would find other controls or none.
const ControlAnchor sheet_frame_anchors[] = {
    {0x3023, ANCHOR_MOVE, ANCHOR_MOVE},    // Back
    {0x3024, ANCHOR_MOVE, ANCHOR_MOVE},    // Next
    {0x3025, ANCHOR_MOVE, ANCHOR_MOVE},    // Finish
    {0x3026, ANCHOR_STRETCH, ANCHOR_MOVE}, // divider line above the buttons
    {IDCANCEL, ANCHOR_MOVE, ANCHOR_MOVE},  {0, 0, 0},
};

const ControlAnchor splash_page_anchors[] = {
    {IDC_SPLASH_TEXT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_SPLASH_ICON, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_VERSION, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_SPLASH_NOTICE, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_SPLASH_URL, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_SPLASH_TRANSLATE, ANCHOR_FIXED, ANCHOR_MOVE},
    {0, 0, 0},
};

// The scope group grows downward while the "Just Me" radio and its text follow its bottom edge;
// the "All Users" pair stays at the top.
const ControlAnchor root_page_anchors[] = {
    {IDC_ROOTDIR_GRP, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_ROOT_DIR, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_ROOT_BROWSE, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_INSTALLFOR_GRP, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_ROOT_SYSTEM, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_ALLUSERS_TEXT, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_ROOT_USER, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_JUSTME_TEXT, ANCHOR_STRETCH, ANCHOR_MOVE},
    {0, 0, 0},
};

// The list takes all the growth; the row below it follows the bottom edge, with the edit widening
// and Add keeping its distance from the right.
const ControlAnchor site_page_anchors[] = {
    {IDC_URL_LIST, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_EDIT_USER_URL, ANCHOR_STRETCH, ANCHOR_MOVE},
    {IDC_BUTTON_ADD_URL, ANCHOR_MOVE, ANCHOR_MOVE},
    {IDC_SITE_USERURL, ANCHOR_FIXED, ANCHOR_MOVE},
    {0, 0, 0},
};

const ControlAnchor local_dir_page_anchors[] = {
    {IDC_LOCALDIR_GRP, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_LOCAL_DIR, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_LOCAL_DIR_BROWSE, ANCHOR_MOVE, ANCHOR_FIXED},
    {0, 0, 0},
};

// The search and view controls hold to the left and the version radios to the right, so extra
// width opens between them.
const ControlAnchor chooser_page_anchors[] = {
    {586, ANCHOR_FIXED, ANCHOR_FIXED}, // no such control in dialog 213: skipped
    {IDC_CHOOSE_SEARCH_EDIT, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_CHOOSE_KEEP, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_CHOOSE_BEST, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_CHOOSE_SYNC, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_CHOOSE_EXP, ANCHOR_MOVE, ANCHOR_FIXED},
    {IDC_CHOOSE_VIEW, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_CHOOSE_VIEWCAPTION, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_CHOOSE_LIST, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_CHOOSE_HIDE, ANCHOR_FIXED, ANCHOR_MOVE},
    {0, 0, 0},
};

const ControlAnchor progress_page_anchors[] = {
    {536, ANCHOR_FIXED, ANCHOR_FIXED},   // stage
    {520, ANCHOR_FIXED, ANCHOR_FIXED},   // subject
    {521, ANCHOR_FIXED, ANCHOR_FIXED},   // detail
    {522, ANCHOR_STRETCH, ANCHOR_FIXED}, // disk bar
    {523, ANCHOR_STRETCH, ANCHOR_FIXED}, // total bar
    {524, ANCHOR_STRETCH, ANCHOR_FIXED}, // package bar
    {549, ANCHOR_FIXED, ANCHOR_FIXED},   {550, ANCHOR_FIXED, ANCHOR_FIXED},
    {551, ANCHOR_FIXED, ANCHOR_FIXED},   {0, 0, 0},
};

const ControlAnchor desktop_page_anchors[] = {
    {IDC_DESKTOP_SEPARATOR, ANCHOR_STRETCH, ANCHOR_MOVE},
    {IDC_STATUS, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_STATUS_HEADER, ANCHOR_FIXED, ANCHOR_MOVE},
    {0, 0, 0},
};

// The edit's bottom and the check box move by the same dy, so they cannot overlap as the page
// grows.
const ControlAnchor prereq_page_anchors[] = {
    {IDC_PREREQ_CHECK, ANCHOR_FIXED, ANCHOR_MOVE},
    {IDC_PREREQ_EDIT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {0, 0, 0},
};

const ControlAnchor postinstall_page_anchors[] = {
    {IDC_POSTINSTALL_EDIT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {0, 0, 0},
};

const ControlAnchor confirm_page_anchors[] = {
    {IDC_CONFIRM_EDIT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {0, 0, 0},
};
