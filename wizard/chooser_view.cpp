// The chooser's row model: the view filters, the search, the needed set of the Removable and
// Unneeded views, the category tree and the measuring of the columns.
#include "wizard/chooser_view.h"

#include "core/strings.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "wizard/chooser_list.h"
#include "wizard/window.h"

#include <cwchar>
#include <map>

namespace {

// The bytes are read as unsigned char: through a signed char those from 0x80 up would be negative
// and pass as ASCII.
bool is_ascii(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// CharUpperBuffW changes the buffer in place and keeps its length, so the result has as many
// UTF-16 units as the converted text.
std::wstring upper_wide(const std::string &text) {
    std::wstring wide = utf8_to_wide(text);
    if (!wide.empty())
        CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide;
}

bool is_all_category(const std::string &name) {
    return case_insensitive_compare(name, "All") == 0;
}

// The captions the "New" column can show besides version strings.
const unsigned action_caption_ids[] = {IDS_ACTION_UNINSTALL, IDS_ACTION_SKIP,   IDS_ACTION_REINSTALL,
                                       IDS_ACTION_RETRIEVE,  IDS_ACTION_SOURCE, IDS_ACTION_KEEP,
                                       IDS_ACTION_UNKNOWN};

} // namespace

// The array follows the numbering of ChooserViewMode, so a new mode needs its caption at the same
// position and a higher bound in the range test.
unsigned view_mode_string_id(int mode) {
    static const unsigned ids[] = {IDS_VIEW_FULL,          IDS_VIEW_PENDING, IDS_VIEW_UP_TO_DATE,
                                   IDS_VIEW_NOT_INSTALLED, IDS_VIEW_PICKED,  IDS_VIEW_REMOVABLE,
                                   IDS_VIEW_UNNEEDED,      IDS_VIEW_CATEGORY};
    return mode >= 0 && mode < 8 ? ids[mode] : 0;
}

bool is_hidden_category(const std::string &name) {
    return (!name.empty() && name[0] == '_') || case_insensitive_compare(name, "ZZZRemovedPackages") == 0;
}

bool contains_ignoring_case(const std::string &text, const std::string &part) {
    if (part.empty())
        return true;
    if (is_ascii(text) && is_ascii(part)) {
        if (part.size() > text.size())
            return false;
        // The size test above keeps this subtraction from wrapping. For "gcc-core" and "core" it
        // gives 8 - 4 = 4, so starts 0 to 4 are tried and the match is found at the last one.
        const size_t last = text.size() - part.size();
        for (size_t start = 0; start <= last; ++start) {
            size_t i = 0;
            while (i < part.size() && ascii_lower(text[start + i]) == ascii_lower(part[i]))
                ++i;
            if (i == part.size())
                return true;
        }
        return false;
    }
    // Letters beyond ASCII: compared by their upper-case forms in UTF-16.
    std::wstring wide_text = upper_wide(text);
    // One letter beyond ASCII in either string sends both through this path, so both sides are
    // always folded by the same rule.
    std::wstring wide_part = upper_wide(part);
    return std::wcsstr(wide_text.c_str(), wide_part.c_str()) != nullptr;
}

// Two passes are needed: a package may require a name whose provider comes later in the database,
// so the provider map has to be complete before the first requirement is looked up.
std::set<std::string> needed_package_names() {
    PackageDatabase db;
    // Which package provides a name: the first listable package in name order with a target.
    std::map<std::string, const packagemeta *, PackageNameLess> providers;
    for (const auto &entry : db.packages) {
        const packagemeta *package = entry.second;
        if (!package->target || !package->has_listable_binary())
            continue;
        for (const PackageConstraint &provided : package->target.provides_list())
            providers.emplace(provided.name(), package);
    }
    std::set<std::string> needed;
    for (const auto &entry : db.packages) {
        const packagemeta *package = entry.second;
        if (!package->has_listable_binary())
            continue;
        // This comes before the target check, so a "Base" package counts as needed even when its
        // removal is chosen.
        if (package->has_category("Base"))
            needed.insert(package->name());
        if (!package->target)
            continue;
        // Requirements are those of the target, not of the installed version: a package marked for
        // removal no longer holds its dependencies, while one chosen for installation already
        // does. Only the name is matched, and a name nobody provides is skipped.
        for (const PackageConstraint &required : package->target.requires_list()) {
            auto found = providers.find(required.name());
            if (found != providers.end())
                needed.insert(found->second->name());
        }
    }
    return needed;
}

ChooserView::ChooserView() = default;
ChooserView::~ChooserView() = default;

void ChooserView::attach(int mode, ChooserListControl *list, Window *owner) {
    mode_ = mode;
    list_ = list;
    owner_ = owner;
}

// Only the package name is searched, not its summary or categories.
bool ChooserView::matches_search(const packagemeta &package) const {
    return search_text.empty() || contains_ignoring_case(package.name(), search_text);
}

void ChooserView::switch_view(int mode) {
    mode_ = mode;
    // The rows replaced now stay alive until the next rebuild (see retired_rows_).
    retired_rows_ = std::move(rows_);
    // A moved-from vector is only promised to be valid, so it is emptied explicitly before new
    // rows are added.
    rows_.clear();
    if (mode == VIEW_CATEGORY) {
        add_category_rows(tree_.get());
        if (list_)
            list_->show_rows(&rows_, true);
        return;
    }
    // Collected for these two views alone, because it walks the whole database twice.
    std::set<std::string> needed;
    if (mode == VIEW_REMOVABLE || mode == VIEW_UNNEEDED)
        needed = needed_package_names();
    for (const auto &entry : PackageDatabase().packages) {
        packagemeta &p = *entry.second;
        if (!p.has_listable_binary())
            continue;
        const bool installed = static_cast<bool>(p.installed);
        const bool target = static_cast<bool>(p.target);
        const bool picked = p.pick_binary || p.pick_source;
        bool shown;
        switch (mode) {
        case VIEW_FULL:
            shown = true;
            break;
        case VIEW_PENDING:
            // A removal has no target and needs no pick to be pending; an install, reinstall or
            // source download shows through its target and a pick.
            shown = (target && picked) || (!target && installed);
            break;
        case VIEW_UP_TO_DATE:
            shown = installed && target && !picked;
            break;
        case VIEW_NOT_INSTALLED:
            // Choosing a version sets the target, so a package picked for installation leaves this
            // view at the next rebuild.
            shown = !installed && !target;
            break;
        case VIEW_PICKED:
            shown = installed && p.requested;
            break;
        case VIEW_REMOVABLE:
            shown = installed && p.requested && !needed.count(p.name());
            break;
        case VIEW_UNNEEDED:
            // Differs from the Removable view only in `requested`: here the package was not asked
            // for by the user and nothing needs it.
            shown = installed && !p.requested && !needed.count(p.name());
            break;
        default:
            shown = false;
            break;
        }
        if (shown && matches_search(p))
            add_package_row(p, 0);
    }
    if (list_)
        list_->show_rows(&rows_, false);
}

void ChooserView::set_show_hidden_categories(bool show) {
    show_hidden_ = show;
    rebuild();
}

// One hidden category is enough to keep the package out, even if it also belongs to visible ones.
// This applies in all views, on top of the caller's search test.
void ChooserView::add_package_row(packagemeta &package, int indent) {
    if (!show_hidden_)
        for (const std::string &category : package.categories)
            if (is_hidden_category(category))
                return;
    rows_.push_back(std::make_unique<PickPackageLine>(package, *this, indent));
}

// Goes down the tree depth first: "All" at indent 0, its categories at 1, their packages at 2. A
// null node, as when no tree has been built, adds no rows. "All" keeps count 0, which its row
// shows as no number, and lists no packages of its own.
void ChooserView::add_category_rows(CategoryNode *node) {
    if (!node)
        return;
    if (!show_hidden_ && is_hidden_category(node->name()))
        return;
    const bool all = is_all_category(node->name());
    int count = 0;
    if (!all) {
        if (search_text.empty()) {
            count = static_cast<int>(node->packages().size());
        } else {
            // During a search the count covers matches only: a category with 12 packages, 3 of
            // them matching, shows 3. With no match the whole row is dropped, expanded or not.
            for (const packagemeta *package : node->packages())
                if (matches_search(*package))
                    ++count;
            if (count == 0)
                return;
        }
    }
    rows_.push_back(std::make_unique<PickCategoryLine>(*node, count, *this, all ? 0 : 1));
    // Nodes start collapsed, so directly after build_category_tree the root's row is the only one.
    if (node->collapsed)
        return;
    if (!all)
        for (packagemeta *package : node->packages())
            if (matches_search(*package))
                add_package_row(*package, 2);
    for (auto &child : node->children)
        add_category_rows(child.get());
}

void ChooserView::build_category_tree() {
    // This frees the nodes that existing category rows refer to. The rebuild at the end retires
    // those rows, so it must not be left out, and no category row may call this method and then
    // use its node.
    tree_.reset();
    CategoryMap &map = PackageDatabase().categories;
    auto all = map.find("All");
    if (all != map.end()) {
        // Nodes point at the map's own entries, so the tree must be built again after categories
        // are removed from the map. Without an "All" entry the tree stays null and the Category
        // view is empty.
        tree_ = std::make_unique<CategoryNode>(&*all);
        for (auto &entry : map)
            if (&entry != &*all)
                tree_->children.push_back(std::make_unique<CategoryNode>(&entry));
    }
    rebuild();
}

void ChooserView::measure_columns() {
    if (!list_)
        return;
    PackageDatabase db;
    list_->start_measuring();
    list_->widen_column_for(COLUMN_SOURCE, std::string());
    for (const auto &entry : db.categories)
        list_->widen_column_for(COLUMN_CATEGORIES, entry.first);
    for (const auto &entry : db.packages) {
        const packagemeta &p = *entry.second;
        if (p.installed)
            list_->widen_column_for(COLUMN_CURRENT, p.installed.version_string());
        for (const VersionHandle &v : p.versions) {
            if (v == p.installed)
                continue;
            list_->widen_column_for(COLUMN_NEW, v.version_string());
            list_->widen_column_for(COLUMN_SIZE, format_size_k(v.package_source().size));
            list_->widen_column_for(COLUMN_SIZE, format_size_k(v.source_version().package_source().size));
        }
        list_->widen_column_for(COLUMN_PACKAGE, p.name());
        list_->widen_column_for(COLUMN_DESCRIPTION, p.summary());
        // Single names were measured above; this adds the width of two joined ones. "All", "Devel"
        // and "Libs" give "Devel, Libs", and further categories do not widen the column.
        if (p.categories.size() > 2) {
            std::string two;
            int taken = 0;
            for (const std::string &category : p.categories) {
                if (is_all_category(category))
                    continue;
                two += (taken ? ", " : "") + category;
                if (++taken == 2)
                    break;
            }
            list_->widen_column_for(COLUMN_CATEGORIES, two);
        }
    }
    for (unsigned id : action_caption_ids)
        list_->widen_column_for(COLUMN_NEW, load_wstring(id));
    // In the Category view a package's name follows its indentation (two images) and the room
    // of the tree icon: without them the names there are cut short.
    list_->widen_column_by_images(COLUMN_PACKAGE, 3);
    list_->stop_measuring();
    list_->apply_column_widths();
}
