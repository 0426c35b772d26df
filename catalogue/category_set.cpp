// A package's categories: a sorted array, or a tree once there are many.
#include "catalogue/category_set.h"

#include <algorithm>

// Holds a package's category names in a sorted array until a 33rd distinct name arrives, then in a
// tree. insert, find and erase test tree_ first: while it is set, the tree alone holds the names
// and items_ is empty. insert makes the switch and clear goes back to the array; erase leaves an
// existing tree in place, however few names remain. Copying has to duplicate the tree, as a
// unique_ptr cannot be copied.
CategorySet::CategorySet(const CategorySet &other) : items_(other.items_) {
    if (other.tree_)
        tree_.reset(new Tree(*other.tree_));
}

CategorySet &CategorySet::operator=(const CategorySet &other) {
    if (this != &other) {
        items_ = other.items_;
        tree_.reset(other.tree_ ? new Tree(*other.tree_) : nullptr);
    }
    return *this;
}

std::pair<CategorySet::const_iterator, bool> CategorySet::insert(const std::string &name) {
    if (tree_) {
        auto placed = tree_->insert(name);
        return {const_iterator(placed.first), placed.second};
    }
    CaseInsensitiveLess less;
    auto at = std::lower_bound(items_.begin(), items_.end(), name, less);
    if (at != items_.end() && !less(name, *at))
        return {const_iterator(&*at), false};
    if (items_.size() < array_limit) {
        // Room for exactly one more: the array grows one name at a time, as names come rarely.
        if (items_.size() == items_.capacity())
            items_.reserve(items_.size() + 1);
        // The search is repeated because reserve may have moved the array, which leaves the
        // earlier iterator dangling.
        at = items_.insert(std::lower_bound(items_.begin(), items_.end(), name, less), name);
        return {const_iterator(&*at), true};
    }
    // With 32 names held, a new 33rd one leads here, while a duplicate has already returned above.
    // The names are moved, not copied, and arrive in the tree's own order.
    tree_.reset(new Tree(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end())));
    // The swap gives up the array's memory, which clear() on the vector would keep.
    std::vector<std::string>().swap(items_);
    auto placed = tree_->insert(name);
    return {const_iterator(placed.first), placed.second};
}

CategorySet::const_iterator CategorySet::find(const std::string &name) const {
    if (tree_)
        return const_iterator(tree_->find(name));
    CaseInsensitiveLess less;
    auto at = std::lower_bound(items_.begin(), items_.end(), name, less);
    if (at != items_.end() && !less(name, *at))
        return const_iterator(&*at);
    return end();
}

size_t CategorySet::erase(const std::string &name) {
    if (tree_)
        return tree_->erase(name);
    CaseInsensitiveLess less;
    auto at = std::lower_bound(items_.begin(), items_.end(), name, less);
    if (at == items_.end() || less(name, *at))
        return 0;
    items_.erase(at);
    return 1;
}

void CategorySet::clear() {
    std::vector<std::string>().swap(items_);
    tree_.reset();
}

CategorySet::const_iterator CategorySet::begin() const {
    if (tree_)
        return const_iterator(tree_->begin());
    return const_iterator(items_.data());
}

CategorySet::const_iterator CategorySet::end() const {
    if (tree_)
        return const_iterator(tree_->end());
    return const_iterator(items_.data() + items_.size());
}
