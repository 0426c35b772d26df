// The tar reader and its member stream.
#include "streams/archive_tar.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t BLOCK = 512;
constexpr int64_t LONG_NAME_LIMIT = 4096;
constexpr int EIO_ERROR = 5;
constexpr int EBADF_ERROR = 9;
constexpr int EINVAL_ERROR = 22;

// Shared by every reader for data that is read only to be passed over.
unsigned char scratch_block[BLOCK];

int64_t padded(int64_t size) {
    return (size + int64_t(BLOCK) - 1) / int64_t(BLOCK) * int64_t(BLOCK);
}

bool all_zero(const unsigned char *block) {
    for (size_t i = 0; i < BLOCK; ++i)
        if (block[i])
            return false;
    return true;
}

// The header's checksum field against the sum of its bytes with that field taken as blanks;
// writers differ in whether the bytes count as signed or unsigned, so either sum is accepted.
bool checksum_matches(const unsigned char *header) {
    uint64_t recorded = 0;
    if (!parse_tar_number(header + 148, 8, recorded))
        return false;
    uint64_t unsigned_sum = 0;
    int64_t signed_sum = 0;
    for (size_t i = 0; i < BLOCK; ++i) {
        unsigned char c = (i >= 148 && i < 156) ? ' ' : header[i];
        unsigned_sum += c;
        signed_sum += static_cast<signed char>(c);
    }
    return recorded == unsigned_sum || int64_t(recorded) == signed_sum;
}

// Copies a header text field of `width` bytes and ends it with NUL.
void copy_field(char *target, const unsigned char *field, size_t width) {
    size_t n = 0;
    while (n < width && field[n])
        ++n;
    std::memcpy(target, field, n);
    target[n] = '\0';
}

bool is_posix_ustar(const unsigned char *header) {
    return std::memcmp(header + 257, "ustar\0", 6) == 0;
}

} // namespace

bool parse_tar_number(const unsigned char *field, size_t width, uint64_t &value) {
    value = 0;
    if (width == 0)
        return false;
    if (field[0] & 0x80) {
        // Base 256, big-endian, in the bytes after the marker; 0xFF marks a negative number.
        if (field[0] == 0xFF)
            return false;
        uint64_t v = field[0] & 0x3F;
        for (size_t i = 1; i < width; ++i) {
            if (v >> 56)
                return false;
            v = v << 8 | field[i];
        }
        value = v;
        return true;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool digits = false;
    uint64_t v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v >> 61)
            return false;
        v = v << 3 | uint64_t(field[i] - '0');
        digits = true;
    }
    // What follows the digits may only be blanks and NULs.
    for (; i < width; ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    // An empty field (blanks and NULs only) reads as 0, as tar itself reads it.
    (void)digits;
    value = v;
    return true;
}

archive_tar::archive_tar(io_stream *parent) {
    state_.parent = parent;
    state_.error = parent ? 0 : EBADF_ERROR;
    state_.name[0] = state_.link[0] = '\0';
    std::memset(state_.header, 0, sizeof state_.header);
}

archive_tar::~archive_tar() {
    delete state_.parent;
}

int64_t archive_tar::mod_time() {
    return state_.parent ? state_.parent->mod_time() : 0;
}

unsigned archive_tar::mode() {
    return state_.parent ? state_.parent->mode() : 0;
}

int archive_tar::seek(int64_t offset, int whence) {
    if (offset != 0 || whence != IO_SEEK_SET || !state_.parent)
        return -1;
    state_.header_pending = false;
    state_.long_name_pending = state_.long_link_pending = false;
    state_.position = state_.size = 0;
    state_.error = 0;
    int rc = state_.parent->seek(0, IO_SEEK_SET);
    if (rc != 0) {
        int e = state_.parent->error();
        state_.error = e ? e : EIO_ERROR;
    }
    return rc;
}

int archive_tar::close() {
    return state_.parent ? state_.parent->close() : 0;
}

bool archive_tar::read_exact(void *buffer, size_t n) {
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t got = state_.parent->read(out + done, n - done);
        if (got <= 0) {
            int e = got < 0 ? state_.parent->error() : 0;
            state_.error = e ? e : EIO_ERROR;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool archive_tar::skip_data(int64_t bytes) {
    for (int64_t left = padded(bytes); left > 0; left -= int64_t(BLOCK))
        if (!read_exact(scratch_block, BLOCK))
            return false;
    return true;
}

void archive_tar::drain_parent() {
    // What follows the end-of-archive block is only padding, but a decompressor checks its
    // trailer (the checksum of everything) only when it reaches its end: a corrupt archive would
    // otherwise pass for a whole one.
    ssize_t got;
    while ((got = state_.parent->read(scratch_block, BLOCK)) > 0) {
    }
    if (got < 0) {
        int e = state_.parent->error();
        state_.error = e ? e : EIO_ERROR;
        Log(LOG_SUMMARY) << "error: the data after the end of the tar archive cannot be read (error "
                         << state_.error << ")" << endLog;
    }
}

bool archive_tar::read_long_text(char *target) {
    int64_t copied = 0;
    while (copied < state_.size) {
        if (!read_exact(scratch_block, BLOCK)) {
            Log(LOG_SUMMARY) << "error: error reading long name" << endLog;
            return false;
        }
        size_t take = size_t(std::min<int64_t>(state_.size - copied, int64_t(BLOCK)));
        std::memcpy(target + copied, scratch_block, take);
        copied += int64_t(take);
    }
    target[copied] = '\0';
    return true;
}

io_stream *archive_tar::open_member() {
    return new archive_tar_file(state_);
}

std::string archive_tar::next_member_name() {
    if (state_.header_pending)
        return state_.name;
    if (!state_.parent || state_.error)
        return std::string();
    for (;;) {
        unsigned char *header = state_.header;
        // The first read tells a clean end from a cut one: nothing at all, at a block boundary,
        // is an archive without its end-of-archive block, which a whole archive never is.
        size_t done = 0;
        while (done < BLOCK) {
            ssize_t got = state_.parent->read(header + done, BLOCK - done);
            if (got <= 0) {
                int e = got < 0 ? state_.parent->error() : 0;
                state_.error = e ? e : EIO_ERROR;
                Log(LOG_SUMMARY) << "error: tar archive cut short" << (e ? " (read error " : "")
                                 << (e ? std::to_string(e) + ")" : std::string()) << endLog;
                return std::string();
            }
            done += size_t(got);
        }
        if (all_zero(header)) {
            drain_parent();
            return std::string();
        }
        if (!checksum_matches(header)) {
            state_.error = EIO_ERROR;
            Log(LOG_SUMMARY) << "error: corrupt tar header (checksum mismatch)" << endLog;
            return std::string();
        }
        const char type = static_cast<char>(header[156]);
        if (!state_.long_name_pending) {
            char *end = state_.name;
            // A POSIX header may split a long name into a prefix and the name; GNU headers use
            // that area for other fields.
            if (is_posix_ustar(header) && header[345]) {
                copy_field(state_.name, header + 345, 155);
                end = state_.name + std::strlen(state_.name);
                *end++ = '/';
            }
            copy_field(end, header, 100);
        }
        if (!state_.long_link_pending)
            copy_field(state_.link, header + 157, 100);
        if (type != 'K' && type != 'L')
            state_.long_name_pending = state_.long_link_pending = false;
        uint64_t size = 0;
        if (!parse_tar_number(header + 124, 12, size) || size > uint64_t(INT64_MAX) - BLOCK) {
            state_.error = EINVAL_ERROR;
            Log(LOG_SUMMARY) << "error: bad size field in the tar header of " << state_.name << endLog;
            return std::string();
        }
        state_.size = int64_t(size);
        state_.position = 0;

        switch (type) {
        case '\0':
        case '0':
        case '7':
        case '1':
        case '2':
        case '5':
            if (!state_.name[0]) {
                // A member without a name would read as the end of the archive.
                state_.error = EINVAL_ERROR;
                Log(LOG_SUMMARY) << "error: tar member without a name" << endLog;
                return std::string();
            }
            state_.header_pending = true;
            return state_.name;
        case '3':
        case '4':
        case '6':
            Log(LOG_SUMMARY) << "warning: not extracting special file " << state_.name << endLog;
            if (!skip_data(state_.size))
                return std::string();
            break;
        case 'L':
        case 'K': {
            if (std::strcmp(reinterpret_cast<const char *>(header), "././@LongLink") != 0)
                Log(LOG_DETAIL) << "tar: unexpected filename " << state_.name << " in file type " << type
                                << " header" << endLog;
            if (state_.size <= LONG_NAME_LIMIT) {
                if (!read_long_text(type == 'L' ? state_.name : state_.link))
                    return std::string();
                (type == 'L' ? state_.long_name_pending : state_.long_link_pending) = true;
                break;
            }
            if (!skip_data(state_.size))
                return std::string();
            Log(LOG_SUMMARY) << "error: long file name exceeds " << LONG_NAME_LIMIT << " characters"
                             << endLog;
            // The member the name belongs to goes too.
            uint64_t member_size = 0;
            if (!read_exact(header, BLOCK))
                return std::string();
            if (all_zero(header))
                return std::string();
            if (!checksum_matches(header) || !parse_tar_number(header + 124, 12, member_size) ||
                member_size > uint64_t(INT64_MAX) - BLOCK) {
                state_.error = EIO_ERROR;
                Log(LOG_SUMMARY) << "error: corrupt tar header (checksum mismatch)" << endLog;
                return std::string();
            }
            if (!skip_data(int64_t(member_size)))
                return std::string();
            state_.long_name_pending = state_.long_link_pending = false;
            ++passed_over_;
            break;
        }
        case 'g':
        case 'x':
            if (!skip_data(state_.size))
                return std::string();
            break;
        default: {
            char text[64];
            snprintf(text, sizeof text, "error: unknown (or unsupported) file type `%c'", type);
            Log(LOG_SUMMARY) << text << endLog;
            if (!skip_data(state_.size))
                return std::string();
            break;
        }
        }
    }
}

archive_member_type archive_tar::member_type() {
    switch (static_cast<char>(state_.header[156])) {
    case '\0':
    case '0':
    case '7':
        return member_file;
    case '1':
        return member_hardlink;
    case '2':
        return member_symlink;
    case '5':
        return member_directory;
    default:
        return member_unknown;
    }
}

std::string archive_tar::member_link() {
    archive_member_type t = member_type();
    return t == member_hardlink || t == member_symlink ? std::string(state_.link) : std::string();
}

int archive_tar::skip_member() {
    int64_t left = state_.position < state_.size ? padded(state_.size) - state_.position : 0;
    while (left > 0) {
        size_t take = size_t(std::min<int64_t>(left, int64_t(BLOCK)));
        if (!read_exact(scratch_block, take))
            return 1;
        left -= int64_t(take);
    }
    state_.header_pending = false;
    state_.position = state_.size = 0;
    return 0;
}

archive_tar_file::archive_tar_file(tar_state &state) : state_(state) {}

archive_tar_file::~archive_tar_file() {
    if (read_called_)
        state_.header_pending = false;
}

int64_t archive_tar_file::mod_time() {
    uint64_t t = 0;
    return parse_tar_number(state_.header + 136, 12, t) ? int64_t(t) : 0;
}

unsigned archive_tar_file::mode() {
    uint64_t m = 0;
    return parse_tar_number(state_.header + 100, 8, m) ? unsigned(m & 0xFFFF) : 0;
}

ssize_t archive_tar_file::read(void *buffer, size_t n) {
    read_called_ = true;
    int64_t left = state_.size - state_.position;
    size_t k = size_t(std::min<int64_t>(int64_t(n), left));
    if (k == 0)
        return 0;
    if (!state_.parent) {
        state_.error = EIO_ERROR;
        return -1;
    }
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < k) {
        ssize_t got = state_.parent->read(out + done, k - done);
        if (got <= 0) {
            state_.error = EIO_ERROR;
            return -1;
        }
        done += size_t(got);
    }
    state_.position += int64_t(k);
    if (state_.position == state_.size) {
        size_t pad = size_t(padded(state_.size) - state_.size);
        size_t read_pad = 0;
        while (read_pad < pad) {
            ssize_t got = state_.parent->read(scratch_block, pad - read_pad);
            if (got <= 0) {
                state_.error = EIO_ERROR;
                return -1;
            }
            read_pad += size_t(got);
        }
    }
    return ssize_t(k);
}

ssize_t archive_tar_file::write(const void *, size_t) {
    state_.error = 9;
    return -1;
}

ssize_t archive_tar_file::peek(void *buffer, size_t n) {
    int64_t left = state_.size - state_.position;
    size_t k = size_t(std::min<int64_t>(int64_t(n), left));
    if (k == 0)
        return 0;
    ssize_t got = state_.parent ? state_.parent->peek(buffer, k) : -1;
    if (got < ssize_t(k)) {
        state_.error = EIO_ERROR;
        return -1;
    }
    return got;
}

int archive_tar_file::seek(int64_t, int) {
    state_.error = EINVAL_ERROR;
    return -1;
}
