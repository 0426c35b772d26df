// Installing one archive in two passes and removing a package by its file list.
#include "install/install_context.h"

#include "catalogue/package_source.h"
#include "core/feedback.h"
#include "core/link_guard.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "install/disk_usage.h"
#include "install/script_visitors.h"
#include "resource.h"
#include "streams/archive.h"
#include "streams/compress.h"
#include "streams/compress_gz.h"
#include "streams/io_stream.h"

#include <algorithm>
#include <memory>
#include <set>

// Installs packages from archives and removes them by their file lists. install_package_archive
// stacks the file, an optional decompressor and the archive reader, then run_extraction walks the
// members twice with extract_archive_entries: symbolic links wait for the second pass. The member
// names go into a compressed list under /etc/setup, which uninstall_package_files later reads to
// delete the files and then the emptied directories. A skipped member or a read error keeps the
// package from being recorded as installed. The counters below are shared between packages and
// feed the progress bars.
int32_t members_handled = 0;
int32_t packages_uninstalled = 0;
int64_t current_archive_size = 0;
int64_t install_bytes_done = 0;
int64_t install_bytes_total = 0;

namespace {

const char kvxfile[] = "kvxfile://";

// A file list line past this is not a name any archive gives; it is read and dropped whole.
constexpr size_t LIST_LINE_LIMIT = 1 << 20;

// Removes what the list names at `native`, when it is there and no directory of its own: a
// file, or a link (a directory symbolic link or junction carries the directory attribute too,
// but removing it removes only the link).
void remove_listed(const std::string &native) {
    LongWidePath wide(native);
    if (!wide)
        return;
    // The attributes of the name itself, as the directory lists it: a link shows as a reparse
    // point here whatever it leads to.
    DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    const bool link = attributes & ATTRIBUTE_REPARSE_POINT;
    if ((attributes & ATTRIBUTE_DIRECTORY) && !link)
        return;
    Log(LOG_DETAIL) << "unlink " << native << endLog;
    // Windows refuses to delete a read-only file, so the attribute has to go first.
    if (attributes & ATTRIBUTE_READONLY)
        set_wide_attributes(wide.get(), attributes & ~ATTRIBUTE_READONLY);
    // A link may be of the directory kind, hence DELETE_ANY; whatever else gets here had no
    // directory attribute.
    delete_wide_path(wide.get(), link ? DELETE_ANY : DELETE_NON_DIRECTORY_ONLY);
}

// Opens the archive's streams: the decompressor (if any) over the file, and the tar reader.
struct OpenedArchive {
    io_stream *file = nullptr;        // the compressed file, for progress (owned below)
    std::unique_ptr<io_stream> plain; // the file or its decompressor, until the reader owns it
    std::unique_ptr<archive> reader;
};

} // namespace

std::string file_list_url(const std::string &package_name) {
    return std::string(kvxfile) + "/etc/setup/" + package_name + ".lst.gz";
}

// Returns false at the end of the data or on a read error. A blank or overlong line gives true
// with an empty string, so callers must skip empty lines rather than stop at them. A last line
// without a line feed still counts.
bool read_list_line(io_stream &list, std::string &line) {
    line.clear();
    bool any = false;
    char buffer[4096];
    for (;;) {
        // Byte by byte up to the line feed: the list is small and its reader buffers.
        size_t n = 0;
        bool ended = false;
        // Fills one buffer at a time: a line of 5000 bytes takes a full round of 4096, then one of
        // 904 that ends at the line feed. A round that stops short without a line feed means the
        // data has ended.
        while (n < sizeof buffer) {
            ssize_t got = list.read(buffer + n, 1);
            if (got != 1) {
                if (got < 0)
                    return false;
                break;
            }
            any = true;
            if (buffer[n] == '\n') {
                ended = true;
                break;
            }
            ++n;
        }
        // 256 full buffers reach the limit of 1048576 bytes; later pieces are still read, so the
        // next call starts at the next line, but are no longer stored.
        if (line.size() < LIST_LINE_LIMIT)
            line.append(buffer, n);
        if (ended || n < sizeof buffer)
            break;
    }
    // The error state counts even when bytes arrived, so a name cut off by a broken stream is not
    // handed out and its stump not deleted.
    if (!any || list.error())
        return false;
    if (line.size() >= LIST_LINE_LIMIT)
        line.clear();
    // Lets a list with "\r\n" line ends give the same names.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void InstallContext::clear_status_lines() {
    progress_display().set_subject_text(std::string());
    progress_display().set_detail_text(std::string());
}

// The position is an offset in the archive file as stored, the same measure as
// current_archive_size. With 300 bytes done before, position 50 and a total of 1000, the total bar
// shows 350 of 1000. A zero size leaves its bar untouched.
void InstallContext::report_extract_progress(int64_t position) {
    if (current_archive_size > 0)
        progress_display().set_package_bar(position, current_archive_size);
    if (install_bytes_total > 0)
        progress_display().set_total_bar(install_bytes_done + position, install_bytes_total);
}

void InstallContext::run_preremove_script(packagemeta &package) {
    progress_display().set_stage_text_id(IDS_PROGRESS_PREREMOVE);
    progress_display().set_subject_text(package.name());
    Log(LOG_DETAIL) << "Running preremove script for " << package.name() << endLog;
    // All four extensions are gone through in this order; a script found for one does not end the
    // loop.
    for (const char *extension : {".dash", ".sh", ".bat", ".cmd"})
        run_script_checked("/etc/preremove/", package.name(), extension);
}

void InstallContext::run_perpetual_preremove(const std::string &stratum) {
    std::vector<ScriptEntry> scripts;
    PerpetualRemoveFindVisitor visitor(scripts, stratum);
    collect_scripts(visitor);
    // Leaves before the display is touched, so a stratum without such scripts shows no preremove
    // stage.
    if (scripts.empty())
        return;
    progress_display().set_stage_text_id(IDS_PROGRESS_PREREMOVE);
    progress_display().set_subject_text(stratum + "/Perpetual");
    // Sorting makes the run order independent of the order in which the scripts were collected.
    std::sort(scripts.begin(), scripts.end());
    for (const ScriptEntry &script : scripts) {
        progress_display().set_detail_text(script.full_path());
        script.run();
    }
    progress_display().set_detail_text(std::string());
}

void InstallContext::uninstall_package_files(packagemeta &package) {
    if (!package.installed)
        return;
    const std::string &name = package.name();
    progress_display().set_stage_text_id(IDS_PROGRESS_UNINSTALL);
    progress_display().set_subject_text(name);
    Log(LOG_SUMMARY) << "Uninstalling " << name << endLog;

    // Collects the parent directories of the listed names once each, in sorted order, which the
    // removal below depends on.
    std::set<std::string> directories;
    {
        std::unique_ptr<io_stream> file(io_stream::open(file_list_url(name), "rb", 0));
        std::unique_ptr<io_stream> list;
        if (file) {
            list.reset(compress::detect(file.get()));
            // The decompressor has taken over the file, so the first pointer must let go or the
            // stream would be freed twice. If none was detected, the file is freed at the end of
            // the block.
            if (list)
                file.release();
        }
        if (list) {
            LinkGuard guard;
            std::string line;
            while (read_list_line(*list, line)) {
                if (line.empty())
                    continue;
                // The names were checked when the archive was extracted, but the list is a file
                // anybody may have changed since: a name that leads out of the root is not
                // removed, and neither is anything reached through a link that leads out.
                if (!archive_name_stays_inside(line)) {
                    Log(LOG_SUMMARY) << "error: not removing " << line << ": the name leads out of /"
                                     << endLog;
                    continue;
                }
                // Walks up the name: "usr/share/doc/foo" adds "usr/share/doc", "usr/share" and
                // "usr". An entry with a trailing slash, "usr/share/", adds "usr/share" itself. A
                // slash at position 0 adds nothing, so the root is not put up for removal.
                for (size_t end = line.size(); end > 0;) {
                    size_t slash = line.rfind('/', end - 1);
                    if (slash == std::string::npos)
                        break;
                    if (slash > 0)
                        directories.insert(line.substr(0, slash));
                    end = slash;
                }
                const std::string native = posix_to_native("/" + line);
                std::string offending;
                // The guard looks at the native path, so the check follows the mount conversion;
                // an empty conversion result is refused as well.
                if (native.empty() || !guard.path_is_safe(native, offending)) {
                    Log(LOG_SUMMARY) << "error: not removing " << line << ": " << offending
                                     << " is a link that leads out of the installation" << endLog;
                    continue;
                }
                remove_listed(native);
                // A file of the same name plus ".lnk" goes too; remove_listed does nothing when
                // there is none.
                remove_listed(native + ".lnk");
            }
            list->close();
        }
    }
    // The block above has already closed the list; Windows normally refuses to delete a file that
    // is still open.
    io_stream::remove(file_list_url(name));

    LinkGuard guard;
    // A parent sorts before its children, so the reverse order takes "usr/share/doc" before
    // "usr/share" and gives each directory the chance to be empty when its turn comes.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        const std::string native = posix_to_native("/" + *it);
        std::string offending;
        if (native.empty() || !guard.path_is_safe(native, offending))
            continue;
        LongWidePath wide(native);
        // A directory that still holds something, such as another package's files, is not removed,
        // and that is no error.
        if (wide && rmdir_wide(wide.get()))
            Log(LOG_DETAIL) << "rmdir " << native << endLog;
    }
    ++packages_uninstalled;
    package.installed = VersionHandle();
}

// Opens the local archive and finds out its layers. The failures found here show a note, raise
// error_count and return without changing package.installed; from run_extraction on, the result is
// decided there.
void InstallContext::install_package_archive(packagemeta &package, const VersionHandle &version,
                                             packagesource &source, const std::string &prefix_url,
                                             const std::string &prefix_path, HWND owner) {
    if (source.archive_path().empty()) {
        note(nullptr, IDS_CANT_OPEN_FOR_READING, "", "Unknown filename");
        ++error_count;
        return;
    }
    progress_display().set_stage_text_id(IDS_PROGRESS_INSTALL);
    progress_display().set_subject_text(package.name() + "-" + version.version_string());

    const std::string &local = source.local_path();
    std::unique_ptr<io_stream> file;
    if (!local.empty() && io_stream::exists(local))
        file.reset(io_stream::open(local, "rb", 0));
    if (!file) {
        note(nullptr, IDS_CANT_OPEN_FOR_READING, local.c_str(), "No such file");
        ++error_count;
        return;
    }
    // Kept as a plain pointer because ownership moves on to the decompressor or reader, while
    // progress still needs the position in the stored file.
    io_stream *archive_file = file.get();
    std::unique_ptr<io_stream> plain(compress::detect(archive_file));
    if (plain) {
        // The decompressor owns the file from here, and after the release further down the reader
        // owns the decompressor. Missing either release would free a stream twice.
        file.release();
        std::unique_ptr<archive> reader(archive::detect(plain.get()));
        if (!reader) {
            unsigned char head[512];
            // Peeking separates three cases without a reader: a negative result means the data
            // cannot be decompressed, a non-zero byte means something other than a tar archive,
            // and nothing or only zeros means an empty archive, as tar ends in zero blocks.
            ssize_t got = plain->peek(head, sizeof head);
            if (got < 0) {
                // Data that cannot be decompressed is a broken archive, not an empty one.
                Log(LOG_SUMMARY) << "error: " << local << " cannot be decompressed (error " << plain->error()
                                 << ")" << endLog;
                note(nullptr, IDS_CANT_OPEN_FOR_READING, local.c_str(), "Corrupt or truncated archive");
                ++error_count;
            } else if (got > 0 && std::any_of(head, head + got, [](unsigned char c) { return c != 0; })) {
                note(nullptr, IDS_CANT_OPEN_FOR_READING, local.c_str(), "Invalid or unsupported tar format");
                ++error_count;
            } else if (!version.is_source()) {
                // Nothing to extract: an empty archive installs the package as it is.
                package.installed = version;
            }
            plain->close();
            return;
        }
        plain.release();
        run_extraction(package, version, source, prefix_url, prefix_path, owner, archive_file,
                       std::move(reader));
        return;
    }
    // No compression was recognised, so the file itself may be a plain archive.
    std::unique_ptr<archive> reader(archive::detect(archive_file));
    if (!reader) {
        file->close();
        note(nullptr, IDS_CANT_OPEN_FOR_READING, local.c_str(), "Unrecognisable file format");
        ++error_count;
        return;
    }
    file.release();
    run_extraction(package, version, source, prefix_url, prefix_path, owner, archive_file, std::move(reader));
}

void InstallContext::run_extraction(packagemeta &package, const VersionHandle &version, packagesource &source,
                                    const std::string &prefix_url, const std::string &prefix_path, HWND owner,
                                    io_stream *archive_file, std::unique_ptr<archive> reader) {
    const std::string &local = source.local_path();
    std::unique_ptr<io_stream> list_writer;
    const std::string list_url = file_list_url(package.name());
    // Source versions get no file list and do not touch package.installed, here or at the end.
    if (!version.is_source()) {
        // /etc/setup is not among the standard directories: on a fresh root the first list
        // would have nowhere to go.
        io_stream::make_path(PARENT_DIR_OF, list_url, 0755);
        // "wb" empties the list of an earlier version. Failing to create it costs only the later
        // uninstall, so extraction goes on without a writer.
        io_stream *list_file = io_stream::open(list_url, "wb", 0644);
        if (!list_file) {
            Log(LOG_SUMMARY) << "Warning: Unable to create lst file " << list_url
                             << " - uninstall of this package will leave orphaned files." << endLog;
        } else {
            list_writer.reset(new compress_gz(list_file, "w9"));
            if (list_writer->error()) {
                list_writer->close();
                list_writer.reset();
                Log(LOG_SUMMARY) << "Warning: gzip unable to write to lst file " << list_url
                                 << " - uninstall of this package will leave orphaned files." << endLog;
            }
        }
    }

    // Must be set before the first pass, since report_extract_progress reads it for each member.
    current_archive_size = source.size;
    Log(LOG_SUMMARY) << "Extracting from " << local << endLog;

    // A read or decompression error partway through is the end of this package, not of its
    // archive: nothing after it was seen, so the package is not recorded as installed.
    auto read_failed = [&](const char *pass) {
        if (!reader->error())
            return false;
        Log(LOG_SUMMARY) << "error: reading " << local << " failed in the " << pass << " pass (error "
                         << reader->error() << ")" << endLog;
        note(nullptr, IDS_CANT_OPEN_FOR_READING, local.c_str(), "Corrupt or truncated archive");
        ++error_count;
        return true;
    };
    bool skipped = extract_archive_entries(package, prefix_url, prefix_path, owner, archive_file,
                                           reader.get(), list_writer.get(), false);
    bool broken = read_failed("first");
    // Asked once, between the passes, so the second walk over the same members does not count them
    // again; however many were passed over, it is one error.
    if (reader->members_passed_over() > 0) {
        // Logged by the reader; the package misses those members.
        ++error_count;
        skipped = true;
    }
    if (!broken) {
        if (reader->seek(0, IO_SEEK_SET) != 0)
            Log(LOG_SUMMARY) << "Error rewinding to extract symlinks" << local << endLog;
        // The compound assignment keeps a skip from the first pass and still runs the second,
        // which a short-circuiting || would not do.
        skipped |= extract_archive_entries(package, prefix_url, prefix_path, owner, archive_file,
                                           reader.get(), list_writer.get(), true);
        broken = read_failed("second");
    }

    // Closing writes out what the gzip stream still holds, so a full disk may show up only now.
    // The result has to be taken before the writer is destroyed.
    if (list_writer && list_writer->close() != 0)
        Log(LOG_SUMMARY) << "Warning: gzip unable to write to lst file " << list_url
                         << " - uninstall of this package will leave orphaned files." << endLog;
    list_writer.reset();
    // The reader owns the streams beneath it, so archive_file must not be used after this.
    reader->close();
    reader.reset();

    // Adds the whole size even after a broken or partly skipped archive, so the total bar stays in
    // step for the packages that follow.
    install_bytes_done += current_archive_size;
    if (current_archive_size > 0)
        progress_display().set_package_bar(0, current_archive_size);
    if (install_bytes_total > 0)
        progress_display().set_total_bar(install_bytes_done, install_bytes_total);
    progress_display().set_disk_bar(disk_usage_percent(root_native_path()), 100);

    if (!version.is_source() && !skipped && !broken)
        package.installed = version;
}

// Handles one pass: with links_pass set only symbolic links, otherwise everything else. Returns
// true when a member was skipped. list_writer may be null, in which case no names are recorded.
bool InstallContext::extract_archive_entries(packagemeta &package, const std::string &prefix_url,
                                             const std::string &prefix_path, HWND owner,
                                             io_stream *archive_file, archive *source, io_stream *list_writer,
                                             bool links_pass) {
    // A Continue holds for one pass only; the link pass and the next package ask again.
    continue_chosen_ = false;
    bool skipped = false;
    for (;;) {
        const std::string name = source->next_member_name();
        if (name.empty())
            break;
        const bool is_link = source->member_type() == member_symlink;
        // A member belongs to exactly one pass, except that a name starting with '.' is left out
        // of both. Its data still has to be skipped to reach the next member.
        if (is_link != links_pass || name[0] == '.') {
            source->skip_member();
            continue;
        }
        const std::string full_path = prefix_path + name;
        progress_display().set_detail_text(full_path);
        Log(LOG_DETAIL) << "Installing file " << prefix_url << prefix_path << name << endLog;
        // Written before extraction, so the list may name a member that is then skipped; that does
        // no harm, because remove_listed ignores missing names. The line feed is what
        // read_list_line splits at.
        if (list_writer) {
            std::string line = name + "\n";
            list_writer->write(line.data(), line.size());
        }
        // The test takes the name as the archive gives it, while the queued script needs the
        // prefixed path.
        if (ScriptEntry::is_postinstall_path(name))
            package.append_script(ScriptEntry(full_path));

        // Starts at 0 for each member and is raised by handle_file_in_use, so the stopping steps
        // begin afresh with the next file.
        int attempt = 0;
        for (;;) {
            int result = archive::extract_member_to(source, prefix_url, prefix_path, "");
            if (result == EXTRACT_FAILED) {
                if (!unattended_mode)
                    mbox_resource(owner, IDS_EXTRACT_CORRUPT, MB_TASKMODAL | MB_ICONWARNING | MB_OK,
                                  name.c_str());
                source->skip_member();
                skipped = true;
                break;
            }
            // Only EXTRACT_RETRY, the file being in use, goes on to the question below; any other
            // result ends the loop with the member dealt with.
            if (result != EXTRACT_RETRY)
                break;
            InUseOutcome outcome = handle_file_in_use(source, prefix_url, prefix_path, name, owner, attempt);
            if (outcome == IN_USE_EXTRACT_AGAIN)
                continue;
            // A skipped member's data has not been consumed and must be passed over. For
            // IN_USE_INSTALLED the extraction to ".new" already consumed it, so the loop just
            // ends.
            if (outcome == IN_USE_SKIPPED) {
                source->skip_member();
                skipped = true;
            }
            break;
        }
        report_extract_progress(archive_file->tell());
        // Counts the members this pass took up, including those skipped after a failure, but not
        // those left to the other pass.
        ++members_handled;
    }
    return skipped;
}
