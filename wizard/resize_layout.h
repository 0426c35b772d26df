// Resize layout of dialogs: static tables say how each control's edges follow a change of the
// dialog's client size, and a SizeTracker applies them as the dialog is resized.
#pragma once

#include "core/win.h"

#include <vector>

// How one axis of a control follows a size change d (half = d / 2, rounded toward zero).
enum AnchorMode {
    ANCHOR_FIXED = 0,          // both edges stay
    ANCHOR_MOVE_HALF = 1,      // start + half, end + (d - half)
    ANCHOR_MOVE = 2,           // both edges + d
    ANCHOR_STRETCH = 3,        // end + d
    ANCHOR_STRETCH_HALF = 4,   // end + half
    ANCHOR_HALF_THEN_FULL = 5, // start + half, end + d
};

// Moves the two edges of one axis by the mode (values above 5 leave them alone).
void apply_anchor_edges(int mode, long &start, long &end, int d);

// One row of a layout table. A table ends at the first row whose control id is 0 or less.
struct ControlAnchor {
    int control_id;
    int horizontal; // AnchorMode
    int vertical;   // AnchorMode

    // Moves and sizes the control of the dialog by (dx, dy); a missing control is skipped.
    void apply(HWND dialog, int dx, int dy) const;
};

// Applies every row of the table in order.
void apply_anchor_table(HWND dialog, const ControlAnchor *table, int dx, int dy);

// Remembers a dialog's last client size and applies its tables to each change.
class SizeTracker {
public:
    // Appends a table (constant data that outlives the tracker).
    void add_table(const ControlAnchor *table);
    // The first call records the client size; every later one applies the change since the last
    // call to every table, in the order they were added, and records the new size.
    void update_size(HWND dialog);
    bool has_size() const { return recorded_; }

private:
    std::vector<const ControlAnchor *> tables_;
    bool recorded_ = false;
    RECT last_{};
};

// The layout tables of the sheet frame and of the pages, by dialog.
extern const ControlAnchor default_page_anchors[];     // every page
extern const ControlAnchor sheet_frame_anchors[];      // the sheet's own buttons
extern const ControlAnchor splash_page_anchors[];      // dialog 200
extern const ControlAnchor root_page_anchors[];        // dialog 201
extern const ControlAnchor site_page_anchors[];        // dialog 204
extern const ControlAnchor local_dir_page_anchors[];   // dialog 209
extern const ControlAnchor chooser_page_anchors[];     // dialog 213
extern const ControlAnchor progress_page_anchors[];    // dialog 216
extern const ControlAnchor desktop_page_anchors[];     // dialog 219
extern const ControlAnchor prereq_page_anchors[];      // dialog 220
extern const ControlAnchor postinstall_page_anchors[]; // dialog 222
extern const ControlAnchor confirm_page_anchors[];     // dialog 225
