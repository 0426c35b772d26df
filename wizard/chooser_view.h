// The model behind the package chooser's list: which packages and categories become rows for a
// view mode, a search text and the hidden-category setting, in which order, and the category
// tree of the Category view.
#pragma once

#include "wizard/chooser_rows.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class ChooserListControl;
class Window;

enum ChooserViewMode {
    VIEW_FULL = 0,
    VIEW_PENDING = 1,
    VIEW_UP_TO_DATE = 2,
    VIEW_NOT_INSTALLED = 3,
    VIEW_PICKED = 4,
    VIEW_REMOVABLE = 5,
    VIEW_UNNEEDED = 6,
    VIEW_CATEGORY = 7,
};

// The caption's string id of a view mode; 0 outside 0 to 7.
unsigned view_mode_string_id(int mode);
// "ZZZRemovedPackages" (ignoring case) and every name that begins with "_".
bool is_hidden_category(const std::string &name);
// Whether `text` contains `part`, ignoring letter case (ASCII at once, other letters by their
// upper-case forms); an empty part is in every text.
bool contains_ignoring_case(const std::string &text, const std::string &part);

// Names of the packages that the Removable and Unneeded views never offer: every "Base" package
// and every package that provides a name which some listable package's target version requires.
std::set<std::string> needed_package_names();

class ChooserView {
public:
    ChooserView();
    ~ChooserView();
    ChooserView(const ChooserView &) = delete;
    ChooserView &operator=(const ChooserView &) = delete;

    // Stores the mode, the list control and the owner page (either may be null: the rows are then
    // built but shown nowhere, and no busy cursor is shown).
    void attach(int mode, ChooserListControl *list, Window *owner);
    int current_view() const { return mode_; }
    // 3 (current versions) or 4 (test versions); 0 until the page's first trust choice.
    void set_trust(int32_t level) { trust_ = level; }
    int32_t trust() const { return trust_; }
    // Rebuilds the rows for that mode and shows them.
    void switch_view(int mode);
    void rebuild() { switch_view(mode_); }
    // Stores the flag and rebuilds.
    void set_show_hidden_categories(bool show);
    bool show_hidden_categories() const { return show_hidden_; }
    // Rebuilds the tree from the category map (every node collapsed, action 1), then the rows.
    void build_category_tree();
    // Column widths for the list control from the whole database.
    void measure_columns();

    // Row builders used by switch_view.
    void add_package_row(packagemeta &package, int indent);
    void add_category_rows(CategoryNode *node);

    const ChooserRows &rows() const { return rows_; }
    CategoryNode *tree() const { return tree_.get(); }
    Window *owner() const { return owner_; }

    // The search text (empty: no search); the page sets it before rebuild.
    std::string search_text;

private:
    bool matches_search(const packagemeta &package) const;

    int32_t trust_ = 0;
    int mode_ = VIEW_CATEGORY;
    ChooserListControl *list_ = nullptr;
    Window *owner_ = nullptr;
    bool show_hidden_ = false;
    ChooserRows rows_;
    // The rows of the rebuild before: a row may rebuild the rows from inside one of its own
    // methods (a category expanding), so the rows replaced are kept until the next rebuild
    // instead of being deleted under the running method.
    ChooserRows retired_rows_;
    std::unique_ptr<CategoryNode> tree_;
};
