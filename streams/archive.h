// Package archives: the `archive` stream family (tar is the one format), its detection, and the
// extraction of one member under the installation root.
#pragma once

#include "core/link_guard.h"
#include "streams/io_stream.h"

#include <cstdint>
#include <string>

enum archive_member_type {
    member_unknown = 0,
    member_file = 1,
    member_hardlink = 2,
    member_symlink = 3,
    member_directory = 4,
};

// Results of archive::extract_member_to.
enum {
    EXTRACT_DONE = 0,
    // A file member could not be written; it is still pending, so the caller may try again
    // (for example with the suffix ".new").
    EXTRACT_RETRY = 7,
    // Failed or skipped; the member cannot be extracted by trying again.
    EXTRACT_FAILED = 9,
};

class archive : public io_stream {
public:
    // Peeks 265 bytes of `source`: a new tar reader that owns the stream, or null (also when
    // fewer bytes could be peeked), in which case the stream stays the caller's.
    static archive *detect(io_stream *source);

    // Extracts the pending (or next) member to prefix_url + prefix_path + name + suffix. The
    // name (and a hard link's target) must stay below prefix_path, and no directory on the way
    // may be a link that leads out of the installation; such a member is skipped (9).
    // 0 done, 7 a file member could not be written and is still pending, 9 failed or skipped
    // (the member is consumed or the caller skips it). Link members never answer 7: their data
    // is consumed before the link is made.
    static int extract_member_to(archive *source, const std::string &prefix_url,
                                 const std::string &prefix_path, const std::string &suffix);

    // A new stream over the current member's data, owned by the caller.
    virtual io_stream *open_member() = 0;
    // The pending member's name, or the next member's (reading headers); "" at the end of the
    // archive and on a read error (error() then tells which).
    virtual std::string next_member_name() = 0;
    virtual archive_member_type member_type() = 0;
    // The link target of a hard or symbolic link, else "".
    virtual std::string member_link() = 0;
    // Reads past the rest of the member's data; 0, or 1 when the data cannot be read.
    virtual int skip_member() = 0;
    // Members the reader passed over because they could not be read whole (a long name past
    // its limit): a package that had one is not complete.
    virtual int members_passed_over() const { return 0; }

    // The directories checked on the way to written members, kept for the archive's life.
    LinkGuard &link_guard() { return link_guard_; }

private:
    LinkGuard link_guard_;
};

// Whether an archive member name (or a hard link's target), taken relative to the directory
// the package goes to, stays inside it: not absolute, no drive letter, no ".." that climbs
// above its start; '\' counts as a separator too, as Windows reads it.
bool archive_name_stays_inside(const std::string &name);
