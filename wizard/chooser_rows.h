// Rows of the package chooser's list: the abstract row the list control talks to, the package
// row, the category row and the category tree behind the Category view.
#pragma once

#include "catalogue/package_db.h"
#include "catalogue/package_meta.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChooserView;

// The list's columns, numbered as the list control inserts them.
enum ChooserColumnIndex {
    COLUMN_PACKAGE = 0,
    COLUMN_CURRENT = 1,
    COLUMN_NEW = 2,
    COLUMN_SOURCE = 3,
    COLUMN_CATEGORIES = 4,
    COLUMN_SIZE = 5,
    COLUMN_DESCRIPTION = 6,
};

// Modifier keys held with a key, as bits.
enum ModifierBits { MODIFIER_SHIFT = 1, MODIFIER_CTRL = 2, MODIFIER_ALT = 4 };

// What a key on a row asks the list control to do, as bits.
enum KeyAction {
    KEY_APPLY_CHOICE = 1, // apply the out choice to the out column at once
    KEY_OPEN_MENU = 2,    // open the action menu of the out column
    KEY_NEXT_ROW = 4,     // then move the selection to the next row
};

// One row of the list. The list control knows rows only through this interface.
class ListViewLine {
public:
    virtual ~ListViewLine() = default;
    // The text of a cell.
    virtual std::wstring column_text(int column) const = 0;
    // An image index of the tree image list, or -1 for none.
    virtual int tree_icon() const = 0;
    // The tooltip of a cell in UTF-8; empty for none.
    virtual std::string column_tip(int column) const = 0;
    // The indentation in image widths.
    virtual int indent_level() const = 0;
    // A new list that the caller owns, or null when the column has no menu.
    virtual std::vector<ActionChoice> *action_choices(int column) const = 0;
    // Applies a menu choice (or a click, choice 0); returns how many rows, starting with this one,
    // must be redrawn (0: none). May rebuild the rows and so delete this row: nothing may touch
    // the row after the call.
    virtual int apply_choice(int column, int32_t choice) = 0;
    // A double click; the same kind of count.
    virtual int apply_default(int column) = 0;
    // KeyAction bits for a virtual key with ModifierBits; fills the column and choice to use.
    virtual int translate_key(unsigned key, int modifiers, int &column, int32_t &choice) const = 0;
};

using ChooserRows = std::vector<std::unique_ptr<ListViewLine>>;

// One node of the category tree: a category of the package database and its child nodes.
class CategoryNode {
public:
    explicit CategoryNode(CategoryMap::value_type *category) : category_(category) {}

    const std::string &name() const { return category_->first; }
    const std::vector<packagemeta *> &packages() const { return category_->second; }
    bool collapsed = true;
    int32_t action = ACTION_KEEP;
    std::vector<std::unique_ptr<CategoryNode>> children;

    // Sets the category action and applies it to the category's packages (a leaf) or to every
    // child whose category is not hidden. Returns the rows to redraw: 1 for the node itself, plus
    // its packages (a leaf) or the children's counts (a parent), unless the node is collapsed.
    int choose_action(int32_t id, int32_t trust);

private:
    CategoryMap::value_type *category_;
};

class PickPackageLine : public ListViewLine {
public:
    PickPackageLine(packagemeta &package, ChooserView &view, int indent)
        : package_(package), view_(view), indent_(indent) {}

    std::wstring column_text(int column) const override;
    int tree_icon() const override { return -1; }
    std::string column_tip(int column) const override;
    int indent_level() const override { return indent_; }
    std::vector<ActionChoice> *action_choices(int column) const override;
    int apply_choice(int column, int32_t choice) override;
    int apply_default(int column) override;
    int translate_key(unsigned key, int modifiers, int &column, int32_t &choice) const override;

    packagemeta &package() const { return package_; }

private:
    // "yes" or "no" by the source pick when the target's source version is available, else "n/a".
    const wchar_t *source_text() const;
    std::string size_text() const;

    packagemeta &package_;
    ChooserView &view_;
    int indent_;
};

class PickCategoryLine : public ListViewLine {
public:
    PickCategoryLine(CategoryNode &node, int count, ChooserView &view, int indent)
        : node_(node), count_(count), view_(view), indent_(indent) {}

    std::wstring column_text(int column) const override;
    int tree_icon() const override { return node_.collapsed ? 0 : 1; }
    std::string column_tip(int) const override { return std::string(); }
    int indent_level() const override { return indent_; }
    std::vector<ActionChoice> *action_choices(int column) const override;
    // Column 0 expands or collapses the category and rebuilds every row, this one included.
    int apply_choice(int column, int32_t choice) override;
    int apply_default(int) override { return 0; }
    int translate_key(unsigned key, int modifiers, int &column, int32_t &choice) const override;

    CategoryNode &node() const { return node_; }
    int count() const { return count_; }

private:
    CategoryNode &node_;
    int count_;
    ChooserView &view_;
    int indent_;
};
