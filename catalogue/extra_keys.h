// The extra public keys saved from earlier runs: keys from outside the program that verified an
// index, kept one per line in the setting "extrakeys".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A scoped object of start-up and the process-wide instance: construction loads "extrakeys",
// destruction stores it back. Without a settings store it starts empty and stores nothing.
class ExtraKeyList {
public:
    ExtraKeyList();
    ~ExtraKeyList();
    ExtraKeyList(const ExtraKeyList &) = delete;
    ExtraKeyList &operator=(const ExtraKeyList &) = delete;

    // The instance constructed last and not yet destroyed, or null.
    static ExtraKeyList *instance();

    // Forgets every key; the setting is then kept as it was unless a key is added again.
    void clear();
    size_t key_count() const { return count_; }
    // The key on line `index` (from 0) without its line feed; none when index >= key_count().
    std::optional<std::string> key_at(size_t index) const;
    // Appends the key as a new line.
    void append_key(const std::string &text);
    // Appends the key unless a stored line begins with it.
    void add_if_new(const std::string &text);

private:
    // Every key followed by a line feed; none when the setting never existed and nothing was
    // added, or after clear().
    std::optional<std::string> buffer_;
    size_t count_ = 0;
};
