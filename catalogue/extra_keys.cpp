// Saved extra public keys and their setting "extrakeys".
#include "catalogue/extra_keys.h"

#include "core/settings.h"

namespace {

ExtraKeyList *the_list = nullptr;

const char *const setting_name = "extrakeys";

} // namespace

ExtraKeyList::ExtraKeyList() {
    the_list = this;
    SettingsStore *store = SettingsStore::instance();
    const char *saved = store ? store->lookup(setting_name) : nullptr;
    if (!saved)
        return;
    // The added line feed ends the last key, so count_ equals the number of line feeds: a saved
    // "A\nB" becomes "A\nB\n" and counts 2.
    buffer_ = std::string(saved) + '\n';
    for (char c : *buffer_)
        if (c == '\n')
            ++count_;
}

ExtraKeyList::~ExtraKeyList() {
    // A later instance may have replaced the pointer, which then stays.
    if (the_list == this)
        the_list = nullptr;
    SettingsStore *store = SettingsStore::instance();
    if (!store || !buffer_)
        return;
    std::string value = *buffer_;
    // Drops the one line feed that loading adds, so repeated runs gather no empty keys.
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    store->assign(setting_name, value.c_str());
}

ExtraKeyList *ExtraKeyList::instance() {
    return the_list;
}

void ExtraKeyList::clear() {
    buffer_.reset();
    count_ = 0;
}

std::optional<std::string> ExtraKeyList::key_at(size_t index) const {
    if (!buffer_ || index >= count_)
        return std::nullopt;
    size_t start = 0;
    // For "A\nBC\n" and index 1, start becomes 2 and the next line feed is at 4, giving "BC".
    for (size_t line = 0; line < index; ++line)
        start = buffer_->find('\n', start) + 1;
    return buffer_->substr(start, buffer_->find('\n', start) - start);
}

// The text must hold no line feed: count_ rises by one, while key_at splits at each.
void ExtraKeyList::append_key(const std::string &text) {
    if (!buffer_)
        buffer_.emplace();
    *buffer_ += text;
    *buffer_ += '\n';
    ++count_;
}

void ExtraKeyList::add_if_new(const std::string &text) {
    for (size_t i = 0; i < count_; ++i)
        if (key_at(i)->compare(0, text.size(), text) == 0)
            return;
    append_key(text);
}
