// Fields of a package record that nearly every package leaves empty (its one-time message, the
// versions to replace): each takes the room of one pointer until it holds something. A package
// database holds tens of thousands of records, so those bytes add up to megabytes.
#pragma once

#include <memory>
#include <ostream>
#include <set>
#include <string>

// A string that is held on the heap only when it is not empty. Reads as a const std::string.
class SparseText {
public:
    SparseText() = default;
    SparseText(const SparseText &other) { *this = other.str(); }
    SparseText(SparseText &&) noexcept = default;
    SparseText &operator=(const SparseText &other) { return *this = other.str(); }
    SparseText &operator=(SparseText &&) noexcept = default;
    SparseText &operator=(const std::string &text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            *text_ = text;
        else
            text_.reset(new std::string(text));
        return *this;
    }

    const std::string &str() const { return text_ ? *text_ : empty_text(); }
    operator const std::string &() const { return str(); }
    bool empty() const { return !text_; }
    size_t size() const { return str().size(); }
    const char *c_str() const { return str().c_str(); }

private:
    static const std::string &empty_text() {
        static const std::string empty;
        return empty;
    }
    std::unique_ptr<std::string> text_;
};

inline bool operator==(const SparseText &a, const std::string &b) { return a.str() == b; }
inline bool operator==(const SparseText &a, const char *b) { return a.str() == b; }
inline bool operator!=(const SparseText &a, const std::string &b) { return a.str() != b; }
inline bool operator!=(const SparseText &a, const char *b) { return a.str() != b; }
inline std::ostream &operator<<(std::ostream &os, const SparseText &text) { return os << text.str(); }

// An ordered set of strings (byte order) that is held on the heap only when it is not empty.
class SparseStringSet {
public:
    using Set = std::set<std::string>;
    using const_iterator = Set::const_iterator;

    SparseStringSet() = default;
    SparseStringSet(const SparseStringSet &other) { *this = other.set(); }
    SparseStringSet(SparseStringSet &&) noexcept = default;
    SparseStringSet &operator=(const SparseStringSet &other) { return *this = other.set(); }
    SparseStringSet &operator=(SparseStringSet &&) noexcept = default;
    SparseStringSet &operator=(const Set &items) {
        if (items.empty())
            set_.reset();
        else if (set_)
            *set_ = items;
        else
            set_.reset(new Set(items));
        return *this;
    }

    const Set &set() const { return set_ ? *set_ : empty_set(); }
    size_t count(const std::string &item) const { return set_ ? set_->count(item) : 0; }
    bool insert(const std::string &item) {
        if (!set_)
            set_.reset(new Set);
        return set_->insert(item).second;
    }
    void clear() { set_.reset(); }
    bool empty() const { return !set_ || set_->empty(); }
    size_t size() const { return set_ ? set_->size() : 0; }
    const_iterator begin() const { return set().begin(); }
    const_iterator end() const { return set().end(); }

private:
    static const Set &empty_set() {
        static const Set empty;
        return empty;
    }
    std::unique_ptr<Set> set_;
};
