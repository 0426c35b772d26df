// The search for a usable local copy of an archive in the local package directory.
#include "net/local_cache.h"

#include "catalogue/package_source.h"
#include "core/exception.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <memory>

namespace {

// Copies are named to io_stream and to the record as this prefix plus the native path;
// validate_cached_file strips it again for the box and the log.
const std::string file_prefix = "file://";

} // namespace

bool validate_cached_file(std::string url, packagesource &record, Feedback &feedback, bool check_digest,
                          bool record_path) {
    try {
        // This comes before the digest check, which works on the record's local path. Without
        // record_path the caller must have recorded the path already.
        if (record_path)
            record.set_local_path_checked(url);
        if (check_digest)
            record.check_integrity(feedback);
        return true;
    } catch (Exception *e) {
        // The exception arrives as a pointer to be freed: `owned` deletes it when false is
        // returned, and release() hands it on when it is thrown again.
        std::unique_ptr<Exception> owned(e);
        record.set_local_path("");
        const std::string native =
            url.compare(0, file_prefix.size(), file_prefix) == 0 ? url.substr(file_prefix.size()) : url;
        // The error code is tested first, so an input/output error is passed on without asking.
        if (owned->app_errno() == APPERR_CORRUPT_PACKAGE &&
            yesno(feedback.parent_window(), IDS_CORRUPT_CACHED_FILE, native.c_str()) == IDYES) {
            // A failed deletion is only logged; the answer is still false, so the search moves on
            // to the next place.
            if (io_stream::remove(url) != 0)
                Log(LOG_SUMMARY) << "cannot delete the corrupt copy " << native << endLog;
            return false;
        }
        throw owned.release();
    }
}

bool archive_path_stays_inside(const std::string &path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return false;
    // Whole components are compared, so "a..b/c" passes. In "a/.." the components start at 0 and
    // 2; the second is refused.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

bool find_cached_copy(packagesource &record, Feedback &feedback, bool mirror_mode, bool check_digest) {
    if (record.archive_path().empty())
        return false;
    if (!archive_path_stays_inside(record.archive_path())) {
        Log(LOG_DETAIL) << "Refusing the archive path " << record.archive_path()
                        << ": it leads out of the local package directory" << endLog;
        return false;
    }
    const std::string prefix = file_prefix + local_dir + "/";
    const std::string plain = prefix + record.archive_path();
    // Mirror mode returns before any file is looked at, so check_digest has no effect here.
    if (mirror_mode) {
        if (record.local_path().empty())
            record.set_local_path(plain);
        return true;
    }
    // A path recorded in mirror mode names the plain copy whether or not it is there; a missing
    // file is no copy (checking it would be an input/output error, which is fatal).
    if (!record.local_path().empty()) {
        if (io_stream::exists(record.local_path()) &&
            validate_cached_file(record.local_path(), record, feedback, check_digest, false))
            return true;
        // Needed for a recorded file that is missing, since validate_cached_file did not run to
        // clear the path.
        record.set_local_path("");
    }
    if (io_stream::exists(plain)) {
        if (validate_cached_file(plain, record, feedback, check_digest, true))
            return true;
        record.set_local_path("");
    }
    for (const std::string &site : record.sites) {
        // The directory name must be built as download_archive builds it, or finished downloads
        // would not be found.
        const std::string candidate = prefix + url_escape_part(site) + "/" + record.archive_path();
        if (!io_stream::exists(candidate))
            continue;
        if (validate_cached_file(candidate, record, feedback, check_digest, true))
            return true;
        record.set_local_path("");
    }
    return false;
}
