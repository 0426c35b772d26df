// The package chooser's list control: a report-style list view whose cells are asked of the rows
// at display time, with check boxes in the source column, drop-down arrows in the action column,
// action menus, per-cell tooltips, and clicks and keys turned into row operations.
#pragma once

#include "core/win.h"
#include "wizard/chooser_rows.h"

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

enum ChooserColumnKind { COLUMN_KIND_TEXT = 0, COLUMN_KIND_CHECKBOX = 1, COLUMN_KIND_DROPDOWN = 2 };

// One row of a column table; a table ends at a row whose string id is 0.
struct ChooserColumn {
    uint32_t string_id; // header caption
    int format;         // LVCFMT_LEFT or LVCFMT_RIGHT
    int kind;           // ChooserColumnKind
    int content_width;  // computed: the widest text measured
    int header_width;   // computed: the width the header needs
};

// The chooser's seven columns (ChooserColumnIndex order).
extern const ChooserColumn chooser_columns[];

// The modifier keys held now, as ModifierBits.
int modifier_keys();

class ChooserListControl {
public:
    ChooserListControl();
    // Destroys the tooltip window and both image lists.
    ~ChooserListControl();
    ChooserListControl(const ChooserListControl &) = delete;
    ChooserListControl &operator=(const ChooserListControl &) = delete;

    // Sets up list view `list_id` of `parent`: styles, the "Working..." item, the columns of the
    // table (copied), the image lists, the tooltip and the mouse tracking that moves the tooltip
    // from cell to cell.
    void attach(HWND parent, int list_id, const ChooserColumn *table);
    void insert_columns(const ChooserColumn *table);

    // Widths: start_measuring zeroes every content width, each widen_column_for grows one column
    // to its text (UTF-8 or wide), apply_column_widths sets them on the list.
    void start_measuring();
    void widen_column_for(int column, const std::string &text);
    void widen_column_for(int column, const std::wstring &text);
    // Adds room of that many small-icon widths to a column's content width (the tree icon and the
    // indentation of the Category view's package rows).
    void widen_column_by_images(int column, int images);
    void stop_measuring();
    void apply_column_widths();

    // Replaces every item with one per row (not owned; the list keeps pointing at the vector); in
    // the Category view the rows have tree icons and indentation. The selection stays at the same
    // index.
    void show_rows(const ChooserRows *rows, bool category);
    // The text shown in the list area while it is empty.
    void set_placeholder_text(unsigned string_id);
    // Shows the row's action menu for the column at a screen point; returns the redraw count of
    // the choice made, or 0 (no menu, nothing chosen, or the rows replaced while it was open).
    int run_action_menu(int row, int column, POINT screen_point);
    // Notifications of the list and its tooltip; true when handled (`result` is then the message
    // result).
    bool handle_notify(NMHDR *header, LRESULT &result);

    HWND list_window() const { return list_; }
    HWND tooltip_window() const { return tooltip_; }
    const std::vector<ChooserColumn> &columns() const { return columns_; }
    const std::wstring &placeholder_text() const { return placeholder_; }
    // Counts every show_rows.
    unsigned rows_generation() const { return generation_; }

private:
    static LRESULT CALLBACK list_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Hands a mouse message of the list to its tooltip (TTM_RELAYEVENT).
    void relay_to_tooltip(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // The width a column's header needs to show the caption without an ellipsis.
    int caption_width(const std::wstring &caption) const;
    ListViewLine *row_at(int index) const;
    int item_count() const;
    // The cell at a point in the list's client coordinates; false when no row is there.
    bool cell_at(POINT client_point, int &item, int &column) const;
    // Shows the tooltip of the cell anew when the pointer has moved onto another cell.
    void hot_cell_changed(int item, int column);
    void redraw_rows(int first, int count);
    void select_row(int index);
    void handle_key(const NMLVKEYDOWN &key);
    void handle_click(bool double_click);
    LRESULT custom_draw(NMLVCUSTOMDRAW &draw, bool &handled);
    void draw_check_box(const NMLVCUSTOMDRAW &draw, const std::wstring &text);

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
    HWND tooltip_ = nullptr;
    WNDPROC previous_list_proc_ = nullptr;
    HIMAGELIST tree_images_ = nullptr;
    HIMAGELIST blank_images_ = nullptr;
    const ChooserRows *rows_ = nullptr;
    unsigned generation_ = 0;
    std::vector<ChooserColumn> columns_;
    std::wstring placeholder_;
    HDC measuring_dc_ = nullptr;
    HGDIOBJ measuring_old_font_ = nullptr;
    std::wstring measuring_text_;
    int hot_item_ = -1;
    int hot_column_ = -1;
    // Texts handed to the list and the tooltip; each stays valid until the next request of its kind.
    std::vector<wchar_t> cell_buffer_;
    std::vector<wchar_t> tip_buffer_;
};
