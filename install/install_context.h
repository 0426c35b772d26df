// Installing and removing one package: preremove scripts, removal by the package's file list,
// and the extraction of one archive under the root in two passes (everything but symbolic links,
// then the symbolic links), with its file list, script records, progress and counters. Members
// whose file is in use go to the files-in-use procedure (install/files_in_use.cpp).
#pragma once

#include "catalogue/package_meta.h"
#include "core/win.h"
#include "streams/archive.h"

#include <cstdint>
#include <memory>
#include <string>

class io_stream;
class packagesource;

// Process-wide installation counters, reset by the install run.
extern int32_t members_handled;
extern int32_t packages_uninstalled;
extern int64_t current_archive_size;
extern int64_t install_bytes_done;
extern int64_t install_bytes_total;

// "kvxfile:///etc/setup/<name>.lst.gz", where a binary package's file list lives.
std::string file_list_url(const std::string &package_name);

// What the files-in-use procedure did with a member that could not be written.
enum InUseOutcome {
    IN_USE_EXTRACT_AGAIN, // try extracting it in place again
    IN_USE_INSTALLED,     // written beside the file for replacement at the next reboot
    IN_USE_SKIPPED,       // left unextracted; the caller passes over its data
};

// The state of one install run that the per-package steps share. Failures are counted, shown or
// logged where they happen, and never stop the run.
class InstallContext {
public:
    // Runs /etc/preremove/<name> with the extensions ".dash", ".sh", ".bat", ".cmd" in that order,
    // each that exists; exit codes are not looked at.
    void run_preremove_script(packagemeta &package);
    // The perpetual preremove scripts of one stratum, by basename.
    void run_perpetual_preremove(const std::string &stratum);
    // Removes the files of the installed package by its file list, then the directories that
    // became empty, deepest first; the package is not installed afterwards. Never fails loudly.
    void uninstall_package_files(packagemeta &package);
    // Installs one archive below prefix_path ("/" for binary, "/usr/src/" for source packages).
    // Failures add to error_count; the package's installed version is set only when every
    // member was extracted.
    void install_package_archive(packagemeta &package, const VersionHandle &version, packagesource &source,
                                 const std::string &prefix_url, const std::string &prefix_path, HWND owner);
    // One extraction pass; true when at least one member was left unextracted.
    bool extract_archive_entries(packagemeta &package, const std::string &prefix_url,
                                 const std::string &prefix_path, HWND owner, io_stream *archive_file,
                                 archive *source, io_stream *list_writer, bool links_pass);
    // Package bar: position of current_archive_size; total bar: install_bytes_done + position of
    // install_bytes_total (each only when its total is positive).
    void report_extract_progress(int64_t position);
    void clear_status_lines();

    // --- files in use (install/files_in_use.cpp).

    // The procedure for a member that extract_member_to answered 7 for; `attempt` is the
    // member's attempt counter, which stopping the processes raises.
    InUseOutcome handle_file_in_use(archive *source, const std::string &prefix_url,
                                    const std::string &prefix_path, const std::string &name, HWND owner,
                                    int &attempt);
    // Extracts the member as name + ".new" and asks Windows to move it into place at the next
    // reboot. True when the member was left unextracted (the caller skips it).
    bool install_file_on_reboot(archive *source, const std::string &prefix_url,
                                const std::string &prefix_path, const std::string &name);
    void log_reboot_replace_scheduled(const std::string &target, const std::string &source);
    void log_reboot_replace_failure(const std::string &target, const std::string &source,
                                    unsigned long error);

    int32_t error_count = 0;

private:
    // Steps 5 to 12 of installing an archive once its reader exists: the file list, both passes,
    // closing and the installed version.
    void run_extraction(packagemeta &package, const VersionHandle &version, packagesource &source,
                        const std::string &prefix_url, const std::string &prefix_path, HWND owner,
                        io_stream *archive_file, std::unique_ptr<archive> reader);
    // Continuing was chosen for an in-use member of this pass: later ones are not asked about.
    bool continue_chosen_ = false;
    // Where the continuing step goes: ".new" and a replacement at reboot, or nothing.
    InUseOutcome continue_with_member(archive *source, const std::string &prefix_url,
                                      const std::string &prefix_path, const std::string &name);
};

// Reads one line of a file list whole, however long; the line feed and a carriage return before
// it are dropped. False at the end of the data or on a read error.
bool read_list_line(io_stream &list, std::string &line);
