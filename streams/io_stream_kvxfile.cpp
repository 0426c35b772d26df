// Streams on POSIX paths of the installation, the "compact-os" option and its run-wide switch.
#include "streams/io_stream_kvxfile.h"

#include "core/file_info.h"
#include "core/log.h"
#include "core/mount.h"
#include "core/options/option.h"
#include "core/platform.h"
#include "resource.h"

#include <cerrno>
#include <cstring>

// Opens files named by POSIX path: the constructor normalizes the path, maps it through the mount
// table and hands the native path to open_native() of the base class. For a file opened for
// writing it also records a Compact OS algorithm, which the base class's set_mod_time() applies
// later; close() alone compresses nothing. The result comes back through compact_done(), where one
// error turns the run-wide switch off for streams opened afterwards.
StringChoiceOption compact_os_option({{"xpress4k", COMPACT_XPRESS4K},
                                      {"xpress8k", COMPACT_XPRESS8K},
                                      {"xpress16k", COMPACT_XPRESS16K},
                                      {"lzx", COMPACT_LZX}},
                                     0, "compact-os", IDS_HELP_COMPACT_OS, true, -1, COMPACT_LZX);

namespace {

// -1 not decided yet; decided on first use rather than during static initialisation, so the
// version query does not run before the program starts.
int compact_switch = -1;

// The length test comes first because s.size() - n is unsigned and would wrap for a string shorter
// than the suffix.
bool ends_with(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

// Only a negative switch triggers the version query, so the 0 stored by compact_done() after an
// error is final. Major version 10 gives 1, 6 gives 0.
bool compact_os_enabled() {
    if (compact_switch < 0)
        compact_switch = os_version().major > 9 ? 1 : 0;
    return compact_switch == 1;
}

// "a//b/" first becomes "/a//b/", then "/a/b/": a trailing slash stays. An empty path becomes "/".
std::string normalize_posix_path(const std::string &path) {
    std::string in = path.empty() || path[0] != '/' ? "/" + path : path;
    std::string out;
    out.reserve(in.size());
    for (char c : in)
        if (c != '/' || out.empty() || out.back() != '/')
            out.push_back(c);
    return out;
}

int compact_os_choice(const std::string &posix_path, int algorithm) {
    if (algorithm < 0)
        return -1;
    // The closing slash of each prefix keeps a path such as "/binary/x" out.
    if (!starts_with(posix_path, "/bin/") && !starts_with(posix_path, "/sbin/") &&
        !starts_with(posix_path, "/usr/"))
        return -1;
    if (ends_with(posix_path, ".dll") || ends_with(posix_path, ".so")) {
        bool sys_root = posix_path.size() > 5 && posix_path.find("/sys-root/mingw/", 5) != std::string::npos;
        // 16 is the length of "/bin/korvex1.dll", the shortest path that can match here.
        bool runtime = posix_path.size() >= 16 && ends_with(posix_path, "korvex1.dll");
        return sys_root || runtime ? algorithm : -1;
    }
    if (ends_with(posix_path, ".bz2") || ends_with(posix_path, ".gz") || ends_with(posix_path, ".xz"))
        return -1;
    return algorithm;
}

io_stream_kvxfile::io_stream_kvxfile(const std::string &posix_path, const std::string &mode,
                                     unsigned permissions) {
    errno = 0;
    if (posix_path.empty()) {
        Log(LOG_SUMMARY) << "io_stream_kvxfile: Bad parameters" << endLog;
        return;
    }
    ensure_mount_table();
    if (!root_known())
        Log(LOG_SUMMARY) << "io_stream_kvxfile: Error reading mounts" << endLog;
    std::string native = posix_to_native(normalize_posix_path(posix_path));
    // Tested before the mapping result, so merely naming an unmapped path sets no error; size()
    // then returns 0 for the empty native path.
    if (mode.empty()) {
        native_path_ = native;
        return;
    }
    if (native.empty()) {
        // No mount covers the path: opening nothing would let writes vanish unreported.
        errno_ = EINVAL;
        Log(LOG_SUMMARY) << "io_stream_kvxfile: fopen(" << posix_path << ") failed " << errno_ << " "
                         << strerror(errno_) << endLog;
        return;
    }
    // Must precede open_native(), which uses the permissions for a created file: 0644 becomes
    // 0755.
    if (native.find(".exe") != std::string::npos || native.find(".dll") != std::string::npos)
        permissions |= 0111;
    open_native(native, mode, permissions);
    // Exclusive creation ("x") that finds a file there is an answer, not a failure.
    if (!file_ && errno_ == EEXIST)
        return;
    if (!file_) {
        Log(LOG_SUMMARY) << "io_stream_kvxfile: fopen(" << posix_path << ") failed " << errno_ << " "
                         << strerror(errno_) << endLog;
        return;
    }
    // Reached only with an open file; modes that do not start with 'w' keep the default -1, so
    // existing files opened for reading or appending are not compressed.
    if (mode[0] == 'w' && compact_os_enabled())
        compact_algorithm_ = compact_os_choice(posix_path, compact_os_option.chosen());
}

io_stream_kvxfile::~io_stream_kvxfile() = default;

// set_mod_time() skips this call for result 2. A negative result ends further attempts, while 0 is
// only logged as not applied.
void io_stream_kvxfile::compact_done(const CompactOutcome &outcome) {
    if (outcome.result < 0) {
        Log(LOG_SUMMARY) << "Compact OS disabled after error " << outcome.error << " on " << native_path_
                         << endLog;
        compact_switch = 0;
        return;
    }
    Log(LOG_DETAIL) << "Compact OS algorithm " << compact_algorithm_ << (outcome.result == 0 ? " not" : "")
                    << " applied to " << native_path_ << endLog;
}
