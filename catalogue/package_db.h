// The process-wide package database: binary and source packages by name, categories, the solver
// pool, the installed-package database "/etc/setup/installed.db" and the dependency order of
// the installed packages. Any number of PackageDatabase objects may exist; all share one state.
#pragma once

#include "catalogue/dependency_pool.h"
#include "catalogue/package_meta.h"
#include "core/options/option.h"
#include "core/text.h"

#include <map>
#include <string>
#include <vector>

class Feedback;
class SolveResult;
class SolveTaskList;
enum SolveUpdateMode : int32_t;

// The order of std::string's own operator<, compared in line: the C runtime's memcmp that the
// library's comparison calls costs more than the few bytes package names differ in.
struct PackageNameLess {
    bool operator()(const std::string &a, const std::string &b) const {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        const unsigned char *x = reinterpret_cast<const unsigned char *>(a.data());
        const unsigned char *y = reinterpret_cast<const unsigned char *>(b.data());
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i])
                return x[i] < y[i];
        return a.size() < b.size();
    }
};

using PackageMap = std::map<std::string, packagemeta *, PackageNameLess>;
using CategoryMap = std::map<std::string, std::vector<packagemeta *>, CaseInsensitiveLess>;

// The parts of a record line of installed.db: package name, archive file name, number.
struct InstalledRecord {
    std::string name;
    std::string file_name;
    unsigned long number = 0;
};

class PackageDatabase {
public:
    PackageDatabase();

    // Forgets every package, category and version; every handle becomes invalid.
    void reset();
    // The one-time preparation after the indexes are loaded; later calls do nothing.
    void prepare(Feedback &feedback);

    // `spent_archive`: see DependencyPool::add_package_version.
    packagemeta *add_binary_version(const std::string &name, const PackageVersionData &data,
                                    packagesource *spent_archive = nullptr);
    VersionHandle add_source_version(const std::string &name, const PackageVersionData &data,
                                     packagesource *spent_archive = nullptr);

    packagemeta *find_package(const PackageConstraint &constraint) const;
    packagemeta *find_source_package(const PackageConstraint &constraint) const;
    VersionHandle binary_version_matching(const PackageConstraint &constraint) const;
    VersionHandle source_version_matching(const PackageConstraint &constraint) const;
    bool installed_satisfies(const PackageConstraint &constraint) const;

    void keep_all();
    // The chooser's re-solve: SolveResult::solve_tasks, add_reinstall_actions, apply_to_picks.
    // True when no problem remains. (Keep does not solve: it calls keep_all.)
    bool resolve_tasks(const SolveTaskList &tasks, SolveUpdateMode update_mode, bool use_test);

    // Reads installed.db once per reset; a format above 3 is fatal (message 140).
    void read_installed_db();
    // Writes installed.db (format 3) beside the old one and replaces it in one step. 0 on
    // success, else an errno-style number; on failure the old file is left whole.
    int write_installed_db();
    int installed_db_format() const;
    void set_installed_db_format(int format);
    // Where installed.db lives; "kvxfile:///etc/setup/installed.db" unless a test moves it.
    static void set_installed_db_url(const std::string &url);
    static const std::string &installed_db_url();

    // Installed binary packages, dependencies first; cached until the next reset.
    const std::vector<packagemeta *> &dependency_order();

    // Steps of prepare, callable on their own (tests, command-line selection).
    void add_fictitious_packages();
    void infer_requested_flags();
    void link_source_versions();
    void prune_empty_categories();
    void drop_unreachable_versions(bool mirror_mode, Feedback &feedback);
    void remove_unavailable_packages();
    void add_default_categories();

private:
    void reset_installed_db_state();

public:
    PackageMap &packages;
    PackageMap &source_packages;
    CategoryMap &categories;
    DependencyPool &pool;
    SolveResult &solution;
    VersionHandle &base_version;
};

// Whether installed.db can record the package at that version: neither has a blank, tab, CR,
// LF or NUL (the separators of its fields and lines), and the record line
// "<name> <name>-<version>.tar.bz2 <flag>" fits the 999 bytes its reader takes per line (so a
// name has at most 493 bytes). The index builder refuses what fails this.
bool installed_db_can_record(const std::string &name, const std::string &version);
// Splits one record line of installed.db ("name file number"); false when a field is missing.
bool scan_installed_record(const char *line, InstalledRecord &record);
// The installed version named by a record: the part of the file name after "<name>-" and before
// its ".tar" extension when the file name starts so, else what the generic archive-name parser
// yields. False when the file name is no archive name.
bool installed_version_of(const InstalledRecord &record, std::string &version);

// Called by PackageDatabase::reset before the solver's pool is freed, so that whoever holds
// libsolv objects bound to it (the solver and its result) can release them first.
using DatabaseResetListener = void (*)();
void add_database_reset_listener(DatabaseResetListener listener);

// "Skip package availability check when installing from local directory".
extern BoolOption mirror_mode_option;

// Answers whether an archive record has a usable local copy (the download worker's cache search,
// installed by the network side). Without one every version counts as having none.
using CachedCopyFinder = bool (*)(packagesource &source, Feedback &feedback, bool relaxed);
void set_cached_copy_finder(CachedCopyFinder finder);
