// Immutable texts kept side by side in large chunks: one allocation serves hundreds of texts,
// and a text equal to the one stored just before is not stored again.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class TextStore {
public:
    // A view of a stored copy of `text`, valid until clear(). `last` is the view this call
    // returned before for the same kind of text; equal text gets that view back.
    std::string_view keep(std::string_view text, std::string_view &last);
    // Drops every stored text; every view handed out becomes invalid.
    void clear();

private:
    static constexpr size_t chunk_size = 1 << 20;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char *free_ = nullptr;
    size_t room_ = 0;
};
