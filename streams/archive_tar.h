// The tar reader: ustar and GNU headers with GNU long names and long link names; pax records and
// special files are passed over. Members are read as streams of their own.
#pragma once

#include "streams/archive.h"

#include <cstdint>
#include <string>

class archive_tar;

// The state of the reader that its member stream shares.
struct tar_state {
    io_stream *parent = nullptr;
    int error = 0;
    bool long_name_pending = false;
    bool long_link_pending = false;
    // Position within the current member's data and the member's size.
    int64_t position = 0;
    int64_t size = 0;
    // A header was read and its member is not consumed yet.
    bool header_pending = false;
    unsigned char header[512];
    char name[4608];
    char link[4608];
};

class archive_tar : public archive {
public:
    // Owns `parent` (deleted with the reader). Without one the reader fails with error 9.
    explicit archive_tar(io_stream *parent);
    ~archive_tar() override;

    int set_mod_time(int64_t) override { return 1; }
    int64_t mod_time() override;
    unsigned mode() override;
    int64_t size() override { return 0; }
    ssize_t read(void *, size_t) override { return -1; }
    ssize_t write(const void *, size_t) override { return 0; }
    ssize_t peek(void *, size_t) override { return 0; }
    // The position within the current member.
    int64_t tell() override { return state_.position; }
    // Only (0, IO_SEEK_SET): forgets the pending member and rewinds the parent (its result);
    // anything else -1.
    int seek(int64_t offset, int whence) override;
    int error() override { return state_.error; }
    // Closes the parent (its result).
    int close() override;

    io_stream *open_member() override;
    std::string next_member_name() override;
    archive_member_type member_type() override;
    std::string member_link() override;
    int skip_member() override;
    int members_passed_over() const override { return passed_over_; }

private:
    // Reads exactly n bytes from the parent; false (error 5) when it cannot.
    bool read_exact(void *buffer, size_t n);
    // Reads past `bytes` of member data and its padding; false on a short read.
    bool skip_data(int64_t bytes);
    // Reads the parent to its end after the end-of-archive block; a failure is the archive's error.
    void drain_parent();
    // Reads the data of a long name record into `target`; false on a read error.
    bool read_long_text(char *target);

    tar_state state_;
    int passed_over_ = 0;
};

// A stream over the current member's data; it refers to its reader's state.
class archive_tar_file : public io_stream {
public:
    explicit archive_tar_file(tar_state &state);
    // Ends the member (it is no longer pending) when read was called.
    ~archive_tar_file() override;

    int set_mod_time(int64_t) override { return 1; }
    int64_t mod_time() override;
    unsigned mode() override;
    int64_t size() override { return state_.size; }
    // Up to n bytes of the member; at its end the padding to the next 512-byte block is read too.
    // 0 at the end of the member, -1 with error 5 when the parent fails.
    ssize_t read(void *buffer, size_t n) override;
    ssize_t write(const void *, size_t) override;
    ssize_t peek(void *buffer, size_t n) override;
    int64_t tell() override { return state_.position; }
    int seek(int64_t, int) override;
    int error() override { return state_.error; }

private:
    tar_state &state_;
    bool read_called_ = false;
};

// The number in a tar header field: octal text (leading blanks, ended by a blank or NUL), or
// GNU's base-256 form for large values. False for anything else, and for negative values.
bool parse_tar_number(const unsigned char *field, size_t width, uint64_t &value);
