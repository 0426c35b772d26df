// Archive detection, the member-name check, and the extraction of one member.
#include "streams/archive.h"

#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "streams/archive_tar.h"
#include "streams/io_stream_kvxfile.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool starts_with_ignoring_case(const std::string &text, const char *prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The native path a URL of the installation names, for the link check; "" when the URL is of
// no provider that maps to native paths.
std::string native_of_url(const std::string &url) {
    static const char kvxfile[] = "kvxfile://";
    static const char file[] = "file://";
    if (starts_with_ignoring_case(url, kvxfile)) {
        ensure_mount_table();
        return posix_to_native(normalize_posix_path(url.substr(sizeof kvxfile - 1)));
    }
    if (starts_with_ignoring_case(url, file))
        return url.substr(sizeof file - 1);
    return std::string();
}

// Copies the member into the file; false when reading or writing fails.
bool copy_member(io_stream &member, io_stream &out) {
    static thread_local std::vector<char> buffer(65536);
    for (;;) {
        ssize_t got = member.read(buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        if (out.write(buffer.data(), size_t(got)) != got)
            return false;
    }
}

// Logs why a member is not extracted, passes over its data and answers 9.
int refuse(archive &source, const std::string &what, const std::string &why) {
    Log(LOG_SUMMARY) << "error: not extracting " << what << ": " << why << endLog;
    source.skip_member();
    return EXTRACT_FAILED;
}

} // namespace

bool archive_name_stays_inside(const std::string &name) {
    if (name.empty() || is_separator(name[0]))
        return false;
    // A drive ("C:", "C:x", "C:\x") makes a Windows path absolute or drive-relative.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        size_t length = end - start;
        if (length == 2 && name[start] == '.' && name[start + 1] == '.') {
            if (--depth < 0)
                return false;
        } else if (length > 0 && !(length == 1 && name[start] == '.')) {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

archive *archive::detect(io_stream *source) {
    if (!source)
        return nullptr;
    unsigned char head[265];
    ssize_t got = source->peek(head, sizeof head);
    if (got < ssize_t(sizeof head))
        return nullptr;
    if (std::memcmp(head + 257, "ustar  \0", 8) != 0 && std::memcmp(head + 257, "ustar\0", 6) != 0)
        return nullptr;
    return new archive_tar(source);
}

int archive::extract_member_to(archive *source, const std::string &prefix_url, const std::string &prefix_path,
                               const std::string &suffix) {
    if (!source)
        return EXTRACT_FAILED;
    const std::string name = source->next_member_name();
    if (name.empty())
        return EXTRACT_FAILED;
    const archive_member_type type = source->member_type();
    std::string dest = prefix_url + prefix_path + name + suffix;
    if (type == member_directory)
        while (!dest.empty() && dest.back() == '/')
            dest.pop_back();
    if (!archive_name_stays_inside(name))
        return refuse(*source, dest, "the name leads out of " + (prefix_path.empty() ? "/" : prefix_path));

    LinkGuard &guard = source->link_guard();
    const std::string native = native_of_url(dest);
    std::string offending;
    if (!native.empty() && !guard.path_is_safe(native, offending))
        return refuse(*source, dest, offending + " is a link that leads out of the installation");

    switch (type) {
    case member_file: {
        if (native.empty() || !guard.parent_known(native)) {
            if (io_stream::make_path(PARENT_DIR_OF, dest, 0755)) {
                Log(LOG_SUMMARY) << "Failed to make the path for " << dest << endLog;
                return EXTRACT_RETRY;
            }
            if (!native.empty())
                guard.parents_made(native);
        }
        std::unique_ptr<io_stream> member(source->open_member());
        const unsigned mode = member->mode();
        // A new file is made in one call; only when something is there already is it removed
        // first, so an old hard link or link in its place is replaced and not written through.
        std::unique_ptr<io_stream> out(io_stream::open(dest, "wbx", mode));
        if (!out) {
            LongWidePath wide(native);
            if (wide) {
                uint32_t attributes = get_wide_attributes(wide.get());
                // A directory moved aside takes its checked subdirectories with it.
                if (attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_DIRECTORY))
                    guard.forget();
            }
            io_stream::remove(dest);
            out.reset(io_stream::open(dest, "wb", mode));
        }
        if (!out) {
            // The member stays pending (it was not read), so the caller may try again.
            member.reset();
            Log(LOG_SUMMARY) << "Failed to open " << dest << " for writing." << endLog;
            return EXTRACT_RETRY;
        }
        // Closing the file happens in set_mod_time; a close that fails means the data did not
        // all reach the disk, which the error tells apart from a time that was not applied.
        if (!copy_member(*member, *out) ||
            (out->set_mod_time(member->mod_time()) != 0 && out->error() != 0)) {
            Log(LOG_SUMMARY) << "Failed to output " << dest << endLog;
            member.reset();
            out.reset();
            io_stream::remove(dest);
            return EXTRACT_FAILED;
        }
        return EXTRACT_DONE;
    }
    case member_hardlink: {
        const std::string link = source->member_link();
        if (!archive_name_stays_inside(link))
            return refuse(*source, dest,
                          "its link target " + link + " leads out of " +
                              (prefix_path.empty() ? "/" : prefix_path));
        const std::string target = prefix_url + prefix_path + link;
        const std::string native_target = native_of_url(target);
        if (!native_target.empty()) {
            if (!guard.path_is_safe(native_target, offending))
                return refuse(*source, dest, offending + " is a link that leads out of the installation");
            LongWidePath wide(native_target);
            uint32_t attributes = wide ? get_wide_attributes(wide.get()) : INVALID_ATTRIBUTES;
            // A hard link to a link would be a second link (or, copied, what the link leads to).
            if (attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_REPARSE_POINT))
                return refuse(*source, dest, "its link target " + link + " is a link itself");
        }
        if (io_stream::make_path(PARENT_DIR_OF, dest, 0755)) {
            Log(LOG_SUMMARY) << "Failed to make the path for " << dest << endLog;
            return EXTRACT_FAILED;
        }
        io_stream::remove(dest);
        int failed = io_stream::mklink(dest, target, IO_LINK_HARD);
        source->skip_member();
        guard.forget();
        return failed ? EXTRACT_FAILED : EXTRACT_DONE;
    }
    case member_symlink: {
        if (io_stream::make_path(PARENT_DIR_OF, dest, 0755)) {
            Log(LOG_SUMMARY) << "Failed to make the path for " << dest << endLog;
            return EXTRACT_FAILED;
        }
        io_stream::remove(dest);
        int failed = io_stream::mklink(dest, prefix_url + source->member_link(), IO_LINK_SYMBOLIC);
        source->skip_member();
        guard.forget();
        return failed ? EXTRACT_FAILED : EXTRACT_DONE;
    }
    case member_directory: {
        unsigned mode;
        {
            std::unique_ptr<io_stream> member(source->open_member());
            mode = member->mode();
        }
        int failed = io_stream::make_path(PATH_TO_DIR, dest, mode);
        source->skip_member();
        if (failed)
            return EXTRACT_FAILED;
        if (!native.empty())
            guard.parents_made(native);
        return EXTRACT_DONE;
    }
    case member_unknown:
    default:
        source->skip_member();
        return EXTRACT_FAILED;
    }
}
