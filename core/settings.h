// The settings file "setup.rc": a few name-value pairs remembered between runs, read once at
// start-up and written back once, where they were found, at the normal end of the run.
#pragma once

#include "streams/io_stream.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SettingsStore {
public:
    // The empty store; it becomes the process-wide instance.
    SettingsStore();
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The process-wide store (the one constructed last), or null.
    static SettingsStore *instance();

    // Loads "setup.rc" from `directory`, else "/etc/setup/setup.rc" under the installation
    // root, and remembers which one for write_file. A missing or unreadable file leaves the
    // store as it is.
    void read_file(const std::string &directory);
    // Writes every pair, in the order of first assignment, where read_file looked last (where
    // the file was found; when none was, under the root, and only when the root exists).
    // False (and logged) when the file could not be written completely.
    bool write_file();

    // The value, owned by the store and valid until the name is assigned again; null when
    // the name was never assigned.
    const char *lookup(const char *name) const;
    // Replaces the value in place, or appends the pair.
    void assign(const char *name, const char *value);
    // A new stream owned by the caller; lines written to it become the value when it is
    // deleted.
    io_stream *open_value_stream(const char *name);

    // Where read_file looked last (empty before).
    const std::string &source_url() const { return source_url_; }
    // The text write_file puts in the file.
    std::string file_text() const;
    // Adds the pairs of a file's text (used by read_file).
    void parse(const std::string &text);

private:
    struct Pair {
        std::string name, value;
    };
    // In the order of first assignment.
    std::vector<std::unique_ptr<Pair>> pairs_;
    // The same pairs by name (views of the pairs' own names), so that lookups do not walk the
    // table.
    std::unordered_map<std::string_view, Pair *> index_;
    std::string source_url_;
};

// A write-only stream collecting the lines of one setting; its destructor stores them (joined
// by line feeds, without a final one) under the name. The name is not copied.
class io_stream_key : public io_stream {
public:
    explicit io_stream_key(const char *name);
    ~io_stream_key() override;

    // All of these do nothing and answer 0.
    int set_mod_time(int64_t mtime) override;
    int64_t mod_time() override;
    unsigned mode() override;
    int64_t size() override;
    ssize_t read(void *buffer, size_t n) override;
    ssize_t write(const void *buffer, size_t n) override;
    ssize_t peek(void *buffer, size_t n) override;
    int64_t tell() override;
    int seek(int64_t offset, int whence) override;
    int error() override;

    // Appends the text and a line feed.
    void write_line(const std::string &line) override;
    void write_line(const char *line) override;

private:
    const char *name_;
    std::string buffer_;
};
