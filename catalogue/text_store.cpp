/*
 * Copies texts into chunks by advancing a free pointer, so a stored text never moves and its view
 * holds until clear(). Callers must reset their `last` after clear(), because keep() compares
 * against it first.
 */
#include "catalogue/text_store.h"

#include "core/text.h"

#include <cstring>

std::string_view TextStore::keep(std::string_view text, std::string_view &last) {
    if (text.empty())
        return last = std::string_view();
    if (same_text(text, last))
        return last;
    if (text.size() > room_) {
        // A text larger than a chunk gets a chunk of its own; the current one stays in use.
        if (text.size() > chunk_size / 4) {
            chunks_.emplace_back(new char[text.size()]);
            std::memcpy(chunks_.back().get(), text.data(), text.size());
            return last = std::string_view(chunks_.back().get(), text.size());
        }
        // Only texts of at most 256 KiB get here, so the abandoned tail of the old chunk is
        // smaller than that.
        chunks_.emplace_back(new char[chunk_size]);
        free_ = chunks_.back().get();
        room_ = chunk_size;
    }
    std::memcpy(free_, text.data(), text.size());
    last = std::string_view(free_, text.size());
    free_ += text.size();
    room_ -= text.size();
    return last;
}

void TextStore::clear() {
    chunks_.clear();
    free_ = nullptr;
    room_ = 0;
}
