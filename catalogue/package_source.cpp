// The archive record: size check of a local copy and its digest check in 64 KiB blocks.
#include "catalogue/package_source.h"

#include "core/exception.h"
#include "core/feedback.h"
#include "core/log.h"
#include "streams/io_stream.h"

#include <cstring>
#include <memory>

namespace {

// Digest checks read this much at a time.
constexpr size_t HASH_BLOCK = 65536;

} // namespace

// Changes only this list: the shared vector is replaced by a longer copy, so other records holding
// the old one keep seeing it unchanged.
void SiteList::push_back(const std::string &site) {
    // The last one-site list made on this thread is shared by every empty list given the
    // same site.
    thread_local std::shared_ptr<const std::vector<std::string>> last_single;
    if (!list_ && last_single && last_single->front() == site) {
        list_ = last_single;
        return;
    }
    // Copied even when no one else shares it, as the stored vector is const. The old one lives
    // until the assignment below, so `site` may refer to an element of this same list.
    auto grown = list_ ? std::make_shared<std::vector<std::string>>(*list_)
                       : std::make_shared<std::vector<std::string>>();
    grown->push_back(site);
    list_ = std::move(grown);
    // Only one-site lists are remembered, which is why front() above has an element to read and a
    // match means the whole list is equal.
    if (list_->size() == 1)
        last_single = list_;
}

void packagesource::set_archive_path(const std::string &path) {
    archive_path_ = path;
}

// "x/y/z.tar" gives "z.tar", and a path ending in '/' gives an empty name.
std::string packagesource::file_name() const {
    std::string::size_type slash = archive_path_.rfind('/');
    return slash == std::string::npos ? archive_path_ : archive_path_.substr(slash + 1);
}

void packagesource::set_local_path_checked(const std::string &url) {
    // A copy that cannot be opened counts as 0 bytes, so with a recorded size of 1000 it is
    // reported as a mismatch, not as a read error.
    int64_t on_disk = 0;
    std::unique_ptr<io_stream> copy(io_stream::open(url, "", 0));
    if (copy)
        on_disk = copy->size();
    if (on_disk != size) {
        Log(LOG_DETAIL) << "INVALID PACKAGE: " << url << " - Size mismatch: Ini-file: " << size
                        << " != On-disk: " << on_disk << endLog;
        throw new Exception(TOSTRING_LOCATION, "Size mismatch for " + url, APPERR_CORRUPT_PACKAGE);
    }
    local_path_ = url;
    // An earlier digest result belonged to the previous copy, so check_integrity has to hash this
    // one afresh.
    validated = false;
}

// Does nothing without a local copy or once one has been validated. A recorded SHA-512 takes
// precedence, and MD5 is then not computed.
void packagesource::check_integrity(Feedback &feedback) {
    if (validated || local_path_.empty())
        return;
    if (sha512_set) {
        verify_sha512(local_path_, feedback);
    } else if (md5.state() != MD5Sum::Set) {
        Log(LOG_DETAIL) << "No checksum recorded for " << local_path_
                        << ", cannot determine integrity of package!" << endLog;
        // Leaves before `validated` is set, so a later call logs the same line again.
        return;
    } else {
        verify_md5(local_path_, feedback);
    }
    // Reached only when the chosen check returned, since a mismatch or read error throws past it.
    validated = true;
}

// Hashes the file block by block, reporting progress after each, and compares the result with the
// recorded digest. It does not touch `validated`; that is left to check_integrity.
void packagesource::verify_sha512(const std::string &url, Feedback &feedback) {
    std::unique_ptr<io_stream> in(io_stream::open(url, "rb", 0));
    if (!in)
        throw new Exception(TOSTRING_LOCATION, "IO Error opening " + url, APPERR_IO_ERROR);
    sha512_context context;
    sha512_start(&context);
    Log(LOG_DETAIL) << "Checking SHA512 for " << url << endLog;
    feedback.begin_hash_check("SHA512", file_name());
    // The size is asked once: each question goes to the file system by path, which cost more
    // than the hashing itself when asked for every block.
    const int64_t total = in->size();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[HASH_BLOCK]);
    // Declared outside the loop because its last value tells the end of the file (0) from a read
    // error (negative).
    ssize_t got;
    int64_t done = 0;
    while ((got = in->read(buffer.get(), HASH_BLOCK)) > 0) {
        sha512_feed(&context, buffer.get(), static_cast<size_t>(got));
        done += got;
        feedback.report_hash_progress(done, total);
    }
    // Closes the file before the result is judged, so it is no longer open when an exception
    // leaves or the log is written.
    in.reset();
    if (got < 0)
        throw new Exception(TOSTRING_LOCATION, "IO Error reading " + url, APPERR_IO_ERROR);
    unsigned char digest[SHA512_DIGEST_SIZE];
    sha512_finish(digest, &context);
    // Room for 128 hex digits and the NUL. Two buffers are needed because one log statement prints
    // both digests.
    char recorded[129], computed[129];
    if (std::memcmp(digest, sha512, sizeof digest) != 0) {
        Log(LOG_DETAIL) << "INVALID PACKAGE: " << url
                        << " - SHA512 mismatch: Ini-file: " << digest_to_hex(sha512, recorded)
                        << " != On-disk: " << digest_to_hex(digest, computed) << endLog;
        throw new Exception(TOSTRING_LOCATION, "SHA512 failure for " + url, APPERR_CORRUPT_PACKAGE);
    }
    Log(LOG_DETAIL) << "SHA512 verified OK: " << url << " " << digest_to_hex(digest, computed) << endLog;
}

// Follows the same steps as verify_sha512, with MD5Sum holding the running state.
void packagesource::verify_md5(const std::string &url, Feedback &feedback) {
    std::unique_ptr<io_stream> in(io_stream::open(url, "rb", 0));
    if (!in)
        throw new Exception(TOSTRING_LOCATION, "IO Error opening " + url, APPERR_IO_ERROR);
    MD5Sum computed;
    computed.start();
    Log(LOG_DETAIL) << "Checking MD5 for " << url << endLog;
    feedback.begin_hash_check("MD5", file_name());
    const int64_t total = in->size();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[HASH_BLOCK]);
    ssize_t got;
    int64_t done = 0;
    while ((got = in->read(buffer.get(), HASH_BLOCK)) > 0) {
        computed.append(buffer.get(), static_cast<size_t>(got));
        done += got;
        feedback.report_hash_progress(done, total);
    }
    in.reset();
    if (got < 0)
        throw new Exception(TOSTRING_LOCATION, "IO Error reading " + url, APPERR_IO_ERROR);
    // Has to come after the last block and before the comparison, which needs the completed
    // digest.
    computed.finish();
    if (!(computed == md5)) {
        Log(LOG_DETAIL) << "INVALID PACKAGE: " << url << " - MD5 mismatch: Ini-file: " << md5.hex_string()
                        << " != On-disk: " << computed.hex_string() << endLog;
        throw new Exception(TOSTRING_LOCATION, "MD5 failure for " + url, APPERR_CORRUPT_PACKAGE);
    }
    Log(LOG_DETAIL) << "MD5 verified OK: " << url << " " << computed.hex_string() << endLog;
}

char *digest_to_hex(const unsigned char digest[64], char *out) {
    static const char hex[] = "0123456789abcdef";
    // Each byte fills two places, high half first: a first byte of 0xa7 puts 'a' in out[0] and '7'
    // in out[1]. The last byte fills out[126] and out[127], leaving out[128] for the NUL.
    for (int i = 0; i < 64; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[128] = '\0';
    return out;
}
