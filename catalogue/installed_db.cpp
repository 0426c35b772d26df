// The installed-package database "/etc/setup/installed.db": reading formats 1 to 3, writing
// format 3 through a temporary file that replaces the old one only once it is complete.
#include "catalogue/package_db.h"

#include "core/log.h"
#include "core/msgbox.h"
#include "core/text.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::string db_url = "kvxfile:///etc/setup/installed.db";
bool db_read;
int db_format;

// Lines are read in pieces of at most LINE_MAX_LENGTH - 1 bytes (installed_db_line_room).
const size_t LINE_MAX_LENGTH = 1000;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next blank-separated word of `p`, advancing it.
std::string next_word(const char *&p) {
    while (*p && is_blank(*p))
        ++p;
    const char *start = p;
    while (*p && !is_blank(*p))
        ++p;
    return std::string(start, p);
}

// Position of the archive extension: the first ".tar" within the last nine characters, not at
// the start. npos when the name is no archive name.
std::string::size_type extension_position(const std::string &file_name) {
    if (file_name.size() <= 9)
        return std::string::npos;
    std::string::size_type from = file_name.size() - 9;
    std::string::size_type tar = file_name.find(".tar", from);
    if (tar == std::string::npos || tar == 0)
        return std::string::npos;
    return tar;
}

bool ends_with_nocase(const std::string &text, const char *suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && case_insensitive_compare(text.substr(text.size() - n), suffix) == 0;
}

// The version part of an archive name by the generic rule: after the first '-' that a digit
// follows; "0.0" when there is none.
std::string generic_version(std::string base) {
    if (base.size() >= 4 && ends_with_nocase(base, "-src"))
        base.erase(base.size() - 4);
    else if (base.size() >= 6 && ends_with_nocase(base, "-patch"))
        base.erase(base.size() - 6);
    for (std::string::size_type i = 0; i + 1 < base.size(); ++i) {
        if (base[i] != '-')
            continue;
        if (base[i + 1] >= '0' && base[i + 1] <= '9')
            return base.substr(i + 1);
        std::string rest = base.substr(i);
        if (case_insensitive_compare(rest, "-src") == 0 || case_insensitive_compare(rest, "-patch") == 0)
            break;
    }
    return "0.0";
}

} // namespace

bool installed_db_can_record(const std::string &name, const std::string &version) {
    for (const std::string *word : {&name, &version})
        for (char c : *word)
            if (c == '\0' || is_blank(c))
                return false;
    // "<name> <name>-<version>.tar.bz2 <flag>" must fit one line of the reader.
    return !name.empty() && 2 * name.size() + version.size() + 12 <= LINE_MAX_LENGTH - 1;
}

bool scan_installed_record(const char *line, InstalledRecord &record) {
    const char *p = line;
    record.name = next_word(p);
    record.file_name = next_word(p);
    std::string number = next_word(p);
    if (record.name.empty() || record.file_name.empty() || number.empty())
        return false;
    char *end = nullptr;
    long value = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str())
        return false;
    record.number = static_cast<unsigned long>(value);
    return true;
}

bool installed_version_of(const InstalledRecord &record, std::string &version) {
    std::string::size_type tar = extension_position(record.file_name);
    if (tar == std::string::npos)
        return false;
    std::string base = record.file_name.substr(0, tar);
    // Our own records are "<name>-<version>.tar.bz2": with the name known, names holding "-"
    // and a digit (font-75dpi) keep their whole name.
    std::string prefix = record.name + "-";
    if (base.size() > prefix.size() && base.compare(0, prefix.size(), prefix) == 0) {
        version = base.substr(prefix.size());
        return true;
    }
    version = generic_version(base);
    return true;
}

void PackageDatabase::set_installed_db_url(const std::string &url) {
    db_url = url;
}

const std::string &PackageDatabase::installed_db_url() {
    return db_url;
}

void PackageDatabase::reset_installed_db_state() {
    db_read = false;
    db_format = 0;
}

int PackageDatabase::installed_db_format() const {
    return db_format;
}

void PackageDatabase::set_installed_db_format(int format) {
    db_format = format;
}

void PackageDatabase::read_installed_db() {
    if (db_read) {
        pool.internalize_repos();
        return;
    }
    db_read = true;
    // Binary mode: in text mode the C runtime ends the file at a 0x1A byte, and the rewrite after
    // installing would then drop every package after it. read_line drops the CR of CR LF.
    std::unique_ptr<io_stream> in(io_stream::open(db_url, "rb", 0));
    if (!in)
        return;
    char line[LINE_MAX_LENGTH];
    if (!in->read_line(line, sizeof line)) {
        pool.internalize_repos();
        return;
    }
    int format = 1;
    {
        const char *p = line;
        std::string word = next_word(p);
        std::string number = next_word(p);
        char *end = nullptr;
        long value = std::strtol(number.c_str(), &end, 10);
        if (case_insensitive_compare(word, "INSTALLED.DB") == 0 && end != number.c_str())
            format = static_cast<int>(value);
    }
    in.reset();
    Log(LOG_DETAIL) << "INSTALLED.DB version " << format << endLog;
    if (format > 3)
        fatal(nullptr, IDS_INSTALLEDB_VERSION);

    in.reset(io_stream::open(db_url, "rb", 0));
    if (!in) {
        pool.internalize_repos();
        return;
    }
    if (format >= 2)
        in->read_line(line, sizeof line);
    while (in->read_line(line, sizeof line)) {
        InstalledRecord record;
        std::string version;
        if (!scan_installed_record(line, record) || !installed_version_of(record, version))
            continue;
        PackageVersionData data;
        data.repo = INSTALLED_REPO;
        data.version = version;
        data.vendor = "korvex";
        data.stability = STABILITY_INSTALLED;
        data.source_package = PackageConstraint(record.name + "-src", version);
        VersionHandle indexed = binary_version_matching(PackageConstraint(record.name, version));
        if (indexed) {
            data.summary = indexed.summary();
            data.description = indexed.description();
            data.archive_record = indexed.package_source();
            data.stability = indexed.stability();
            data.source_version = indexed.source_version();
            std::string source_name = indexed.source_name();
            data.source_package.set_name(source_name);
            data.requires = indexed.requires_list();
            data.obsoletes = indexed.obsoletes_list();
            data.provides = indexed.provides_list();
            data.conflicts = indexed.conflicts_list();
        } else {
            auto known = packages.find(record.name);
            if (known != packages.end()) {
                VersionHandle current = known->second->current;
                data.summary = current.summary();
                data.description = current.description();
                if (current && compare_versions(version, current.version_string()) > 0)
                    data.stability = STABILITY_TEST;
            }
        }
        packagemeta *package = add_binary_version(record.name, data);
        package->mark_installed(version);
        if (format == 3)
            package->requested = (record.number & 1) != 0;
    }
    in.reset();
    db_format = format;
    pool.internalize_repos();
}

int PackageDatabase::write_installed_db() {
    const std::string temporary = db_url + ".new";
    if (io_stream::make_path(PARENT_DIR_OF, temporary, 0755))
        Log(LOG_SUMMARY) << "Unable to create the parent directories of " << temporary << endLog;

    std::string text = "INSTALLED.DB 3\n";
    for (const auto &entry : packages) {
        const packagemeta *package = entry.second;
        if (!package->installed)
            continue;
        // The index builder refuses such names and versions; a line that would split or come
        // back in pieces must never be written.
        if (!installed_db_can_record(package->name(), package->installed.version_string())) {
            Log(LOG_SUMMARY) << "Package " << package->name() << " cannot be recorded in installed.db" << endLog;
            continue;
        }
        text += package->name() + " " + package->name() + "-" + package->installed.version_string() +
                ".tar.bz2 " + (package->requested ? "1" : "0") + "\n";
    }

    std::unique_ptr<io_stream> out(io_stream::open(temporary, "wb", 0644));
    if (!out) {
        int err = errno ? errno : 1;
        Log(LOG_SUMMARY) << "Unable to write " << temporary << ", installed.db left as it was" << endLog;
        return err;
    }
    size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        ssize_t wrote = out->write(text.data() + done, text.size() - done);
        if (wrote <= 0) {
            err = out->error() ? out->error() : EIO;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    out.reset();
    // The stream reports no error of its closing: read the file back, so a copy that did not
    // reach the disk whole never replaces the old database.
    if (!err) {
        std::unique_ptr<io_stream> check(io_stream::open(temporary, "rb", 0));
        std::string back;
        char buffer[4096];
        ssize_t got = check ? 0 : -1;
        while (check && (got = check->read(buffer, sizeof buffer)) > 0)
            back.append(buffer, static_cast<size_t>(got));
        if (got < 0 || back != text)
            err = EIO;
    }
    if (err) {
        Log(LOG_SUMMARY) << "Writing " << temporary << " failed (" << err << "), installed.db left as it was"
                         << endLog;
        io_stream::remove(temporary);
        return err;
    }
    // The move replaces the old file in one step; until it succeeds the old file stays whole.
    if (io_stream::move(temporary, db_url)) {
        err = errno ? errno : 1;
        Log(LOG_SUMMARY) << "Unable to move " << temporary << " to " << db_url
                         << ", installed.db left as it was" << endLog;
        io_stream::remove(temporary);
        return err;
    }
    return 0;
}
