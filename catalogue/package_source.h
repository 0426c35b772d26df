// The archive record of one package version: where it lies on the sites, its size and recorded
// digests, and the local copy with its integrity check.
#pragma once

#include "catalogue/sparse_fields.h"
#include "core/checksum.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Feedback;

// The sites an archive can be fetched from, in order. Lists are shared between records until
// one of them changes (an index gives every archive the same one-site list), so copying one is
// cheap and most records hold no storage of their own.
class SiteList {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::string &operator[](size_t i) const { return (*list_)[i]; }
    const_iterator begin() const { return list_ ? list_->begin() : const_iterator(); }
    const_iterator end() const { return list_ ? list_->end() : const_iterator(); }
    void push_back(const std::string &site);
    void clear() { list_.reset(); }

private:
    std::shared_ptr<const std::vector<std::string>> list_;
};

class packagesource {
public:
    packagesource() = default;

    void set_archive_path(const std::string &path);
    const std::string &archive_path() const { return archive_path_; }
    // The text after the last '/' of the archive path (the whole path when there is none).
    std::string file_name() const;

    // Stores the URL without any check.
    void set_local_path(const std::string &url) { local_path_ = url; }
    // Stores the URL when the copy has the recorded size and clears `validated`; otherwise logs
    // and throws Exception* "Size mismatch for <url>" (APPERR_CORRUPT_PACKAGE), nothing stored.
    void set_local_path_checked(const std::string &url);
    const std::string &local_path() const { return local_path_; }

    // Checks the local copy once: SHA-512 when recorded, else MD5, else logs that nothing can be
    // checked. Throws Exception* on a mismatch or a read failure; `validated` is then left clear.
    void check_integrity(Feedback &feedback);
    // Throw Exception* "IO Error opening/reading <url>" (APPERR_IO_ERROR) or "SHA512 failure
    // for <url>" / "MD5 failure for <url>" (APPERR_CORRUPT_PACKAGE).
    void verify_sha512(const std::string &url, Feedback &feedback);
    void verify_md5(const std::string &url, Feedback &feedback);

    // The pool keeps one record per version: the members are ordered to leave no gaps.
    int64_t size = 0;
    unsigned char sha512[64] = {};
    bool sha512_set = false;
    bool validated = false;
    MD5Sum md5;
    SiteList sites;

private:
    std::string archive_path_;
    // Empty for nearly every record while the index loads.
    SparseText local_path_;
};

// Writes the 128 lower-case hex digits of the digest and a NUL into `out` (129 bytes at least);
// returns `out`.
char *digest_to_hex(const unsigned char digest[64], char *out);
