// Rows of the package chooser: cell texts, menus, clicks and keys of package and category rows,
// and category actions applied down the category tree.
#include "wizard/chooser_rows.h"

#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/chooser_view.h"
#include "wizard/window.h"

namespace {

// Applies a menu choice to every package of the category; the packages count as rows to redraw
// only while they are shown (the node expanded).
int apply_to_packages(const CategoryNode &node, int32_t id, int32_t trust) {
    for (packagemeta *package : node.packages())
        package->apply_menu_choice(id, trust);
    return node.collapsed ? 1 : 1 + static_cast<int>(node.packages().size());
}

} // namespace

int CategoryNode::choose_action(int32_t id, int32_t trust) {
    action = id;
    if (children.empty())
        return apply_to_packages(*this, id, trust);
    int count = 1;
    // Children of hidden categories are skipped whether or not hidden categories are shown; the
    // others get the action even while this node is collapsed, but are redrawn only when shown.
    for (auto &child : children) {
        if (is_hidden_category(child->name()))
            continue;
        int child_count = child->choose_action(id, trust);
        if (!collapsed)
            count += child_count;
    }
    return count;
}

// -- package rows --------------------------------------------------------------------------------

const wchar_t *PickPackageLine::source_text() const {
    if (package_.target && package_.target.source_version().is_available())
        return package_.pick_source ? L"yes" : L"no";
    return L"n/a";
}

std::string PickPackageLine::size_text() const {
    VersionHandle version = package_.target;
    if (!version)
        version = package_.installed;
    if (!version && view_.trust() == STABILITY_TEST && package_.test)
        version = package_.test;
    if (!version)
        version = package_.current;
    int64_t size = version.package_source().size;
    if (package_.pick_source)
        size += version.source_version().package_source().size;
    return format_size_k(size);
}

std::wstring PickPackageLine::column_text(int column) const {
    switch (column) {
    case COLUMN_PACKAGE:
        return utf8_to_wide(package_.name());
    case COLUMN_CURRENT:
        return package_.installed ? utf8_to_wide(package_.installed.version_string()) : std::wstring();
    case COLUMN_NEW:
        return package_.action_text();
    case COLUMN_SOURCE:
        return source_text();
    case COLUMN_CATEGORIES:
        return utf8_to_wide(package_.categories_text());
    case COLUMN_SIZE:
        return utf8_to_wide(size_text());
    case COLUMN_DESCRIPTION:
        return utf8_to_wide(package_.summary());
    default:
        return L"unknown";
    }
}

std::string PickPackageLine::column_tip(int column) const {
    return column == COLUMN_DESCRIPTION ? package_.description() : std::string();
}

std::vector<ActionChoice> *PickPackageLine::action_choices(int column) const {
    return column == COLUMN_NEW ? package_.action_menu() : nullptr;
}

int PickPackageLine::apply_choice(int column, int32_t choice) {
    if (column == COLUMN_NEW) {
        package_.apply_menu_choice(choice, view_.trust());
        return 1;
    }
    if (column == COLUMN_SOURCE) {
        if (package_.target.source_version().is_available())
            package_.pick_source = !package_.pick_source;
        return 1;
    }
    return 0;
}

int PickPackageLine::apply_default(int column) {
    if (column != COLUMN_NEW)
        return 0;
    package_.toggle_install();
    return 1;
}

int PickPackageLine::translate_key(unsigned key, int modifiers, int &column, int32_t &choice) const {
    if (modifiers == MODIFIER_CTRL) {
        int32_t id = 0;
        switch (key) {
        case 'I':
            id = ACTION_INSTALL;
            break;
        case 'K':
            id = ACTION_KEEP;
            break;
        case 'R':
            id = ACTION_REINSTALL;
            break;
        case 'U':
            id = ACTION_UNINSTALL;
            break;
        default:
            break;
        }
        if (id) {
            column = COLUMN_NEW;
            choice = id;
            return KEY_APPLY_CHOICE | KEY_NEXT_ROW;
        }
    }
    if (key == VK_SPACE || key == VK_APPS) {
        column = COLUMN_NEW;
        return KEY_OPEN_MENU;
    }
    return 0;
}

// -- category rows -------------------------------------------------------------------------------

std::wstring PickCategoryLine::column_text(int column) const {
    if (column == COLUMN_PACKAGE) {
        std::wstring text = utf8_to_wide(node_.name());
        if (count_ != 0)
            text += L" (" + std::to_wstring(count_) + L")";
        return text;
    }
    if (column == COLUMN_NEW)
        return load_wstring(category_action_string_id(node_.action));
    return std::wstring();
}

std::vector<ActionChoice> *PickCategoryLine::action_choices(int) const {
    auto *choices = new std::vector<ActionChoice>;
    const int32_t action = node_.action;
    choices->push_back({load_wstring(IDS_ACTION_DEFAULT), ACTION_KEEP, action == ACTION_KEEP, true});
    choices->push_back({load_wstring(IDS_ACTION_INSTALL), ACTION_INSTALL, action == ACTION_INSTALL, true});
    choices->push_back({load_wstring(download_only ? IDS_ACTION_RETRIEVE : IDS_ACTION_REINSTALL),
                        ACTION_REINSTALL, action == ACTION_REINSTALL, true});
    choices->push_back(
        {load_wstring(IDS_ACTION_UNINSTALL), ACTION_UNINSTALL, action == ACTION_UNINSTALL, true});
    return choices;
}

int PickCategoryLine::apply_choice(int column, int32_t choice) {
    if (column == COLUMN_PACKAGE) {
        // The rebuild replaces every row, this one too (the view keeps the old rows until its
        // next rebuild): the node and the view outlive the row, so take them first and touch no
        // member afterwards.
        CategoryNode &node = node_;
        ChooserView &view = view_;
        node.collapsed = !node.collapsed;
        view.rebuild();
        return 1;
    }
    if (column != COLUMN_NEW)
        return 1;
    Window *owner = view_.owner();
    if (owner)
        owner->push_busy_cursor();
    const int count = node_.choose_action(choice, view_.trust());
    if (owner)
        owner->pop_busy_cursor();
    return count;
}

int PickCategoryLine::translate_key(unsigned key, int, int &column, int32_t &choice) const {
    if (key == VK_SPACE) {
        column = COLUMN_PACKAGE;
        choice = 0;
        return KEY_APPLY_CHOICE;
    }
    if (key == VK_APPS) {
        column = COLUMN_NEW;
        return KEY_OPEN_MENU;
    }
    return 0;
}
