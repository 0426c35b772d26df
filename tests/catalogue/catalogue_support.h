// Helpers of the catalogue tests: a feedback that records what the parser and builder report,
// and parsing of an index text held in memory.
#pragma once

#include "catalogue/ini_builder.h"
#include "catalogue/ini_parser.h"
#include "core/feedback.h"
#include "streams/io_stream_memory.h"
#include "tests/support/silent_feedback.h"

#include <cstdlib>
#include <string>
#include <vector>

class RecordingFeedback : public SilentFeedback {
public:
    void show_warning(const std::string &text) override { warnings.push_back(text); }
    void add_parse_error(int line, const std::string &message) override {
        errors.push_back(std::to_string(line) + ":" + message);
    }
    bool parse_failed() override { return !errors.empty(); }
    [[noreturn]] void fatal_open_for_writing(const std::string &, const std::string &) override {
        std::abort();
    }

    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

// Parses `text` with `builder`; returns ini_parse's result.
inline int parse_text(const std::string &text, IniDBBuilder &builder, Feedback &feedback) {
    io_stream_memory input;
    input.write(text.data(), text.size());
    input.seek(0, IO_SEEK_SET);
    ini_lex_init(&input, &builder, &feedback);
    int result = ini_parse();
    ini_lex_init(nullptr, nullptr, nullptr);
    return result;
}

inline std::string join(const std::vector<std::string> &items, const char *separator = ";") {
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}
