// The categories of one package: names ordered and compared without regard to case, each once,
// spelt as first given. Nearly every package has one or two: they are kept in one sorted array,
// which takes a fraction of a tree's room (a tree spends a node of its own on each name). A
// package with many categories gets a tree after all, so that adding them stays n log n.
#pragma once

#include "core/text.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CategorySet {
public:
    using Tree = std::set<std::string, CaseInsensitiveLess>;

    // Walks the names in order, whichever form holds them.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string *;
        using reference = const std::string &;

        const_iterator() = default;
        reference operator*() const { return in_tree_ ? *node_ : *item_; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++() {
            if (in_tree_)
                ++node_;
            else
                ++item_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const {
            return in_tree_ ? node_ == other.node_ : item_ == other.item_;
        }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        friend class CategorySet;
        explicit const_iterator(const std::string *item) : item_(item) {}
        explicit const_iterator(Tree::const_iterator node) : in_tree_(true), node_(node) {}
        bool in_tree_ = false;
        const std::string *item_ = nullptr;
        Tree::const_iterator node_;
    };
    using iterator = const_iterator;

    CategorySet() = default;
    CategorySet(const CategorySet &other);
    CategorySet &operator=(const CategorySet &other);
    CategorySet(CategorySet &&) noexcept = default;
    CategorySet &operator=(CategorySet &&) noexcept = default;

    // Adds the name unless one equal to it (ignoring case) is there; the bool tells which.
    std::pair<const_iterator, bool> insert(const std::string &name);
    const_iterator find(const std::string &name) const;
    size_t count(const std::string &name) const { return find(name) != end() ? 1 : 0; }
    size_t erase(const std::string &name);
    void clear();
    bool empty() const { return size() == 0; }
    size_t size() const { return tree_ ? tree_->size() : items_.size(); }
    const_iterator begin() const;
    const_iterator end() const;

private:
    // Beyond this many names the tree takes over.
    static constexpr size_t array_limit = 32;
    // Sorted while there is no tree; empty once there is one.
    std::vector<std::string> items_;
    std::unique_ptr<Tree> tree_;
};
