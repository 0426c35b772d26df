// The solver's pool: every known package version is a libsolv solvable. VersionHandle names one
// and answers questions about it; DependencyPool owns the pool and its repositories.
#pragma once

#include "catalogue/package_constraint.h"
#include "catalogue/package_source.h"
#include "catalogue/text_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// libsolv's types, kept out of other folders' sight.
struct s_Pool;
struct s_Repo;
struct s_Repodata;
struct s_Queue;

class packagemeta;

enum StabilityLevel : int32_t {
    STABILITY_INSTALLED = 0, // a record of the installed-package database
    STABILITY_OTHER = 1,     // another bracketed word
    STABILITY_PREV = 2,
    STABILITY_CURR = 3, // the default
    STABILITY_TEST = 4, // "[test]" or "[exp]"
};

class VersionHandle {
public:
    VersionHandle() = default;
    VersionHandle(int32_t id, s_Pool *pool) : id_(id), pool_(id ? pool : nullptr) {}

    // Every query on no version answers empty, false, 0 or no version.
    explicit operator bool() const { return id_ != 0; }
    int32_t id() const { return id_; }
    int32_t name_id() const;
    std::string name() const;
    std::string version_string() const;
    bool is_source() const;
    // New lists owned by the caller (empty when absent).
    ConstraintList requires_list() const;
    ConstraintList obsoletes_list() const;
    ConstraintList provides_list() const;
    ConstraintList conflicts_list() const;
    ConstraintList build_requires_list() const;
    std::string summary() const;
    std::string description() const;
    std::string source_name() const;
    std::string vendor() const;
    VersionHandle source_version() const;
    void set_source_version(const VersionHandle &source);
    // The stored archive record; a shared empty record for no version.
    packagesource &package_source() const;
    // Always when not installing from a local directory; else only with a local copy.
    bool is_available() const;
    int32_t stability() const;
    // 0 for the same id; otherwise libsolv's version order of the two version strings.
    int compare(const VersionHandle &other) const;
    bool operator<(const VersionHandle &other) const { return compare(other) < 0; }
    bool operator==(const VersionHandle &other) const { return compare(other) == 0; }
    bool operator!=(const VersionHandle &other) const { return compare(other) != 0; }
    // Frees the solvable; the handle (and every copy) names nothing valid afterwards.
    void remove_from_repo();
    // compare() against a version string given by its pool id.
    int compare_to_text(int32_t version_id) const;

private:
    ConstraintList dep_list(int32_t key) const;
    int32_t id_ = 0;
    s_Pool *pool_ = nullptr;
};

// A version string by its pool id (DependencyPool::version_id): a key that finds a version in
// a VersionSet without walking it.
struct VersionText {
    int32_t id;
};

// The version order of VersionHandle::operator<, also between a handle and a VersionText.
struct VersionOrder {
    using is_transparent = void;
    bool operator()(const VersionHandle &a, const VersionHandle &b) const { return a < b; }
    bool operator()(const VersionHandle &a, VersionText b) const { return a.compare_to_text(b.id) < 0; }
    bool operator()(VersionText a, const VersionHandle &b) const { return b.compare_to_text(a.id) > 0; }
};

// A package's versions in version order; versions that compare equal cannot both be in it.
using VersionSet = std::set<VersionHandle, VersionOrder>;

// The record with which a version enters the pool.
struct PackageVersionData {
    std::string repo;
    std::string version;
    std::string vendor;
    std::string summary;
    std::string description;
    int32_t stability = STABILITY_CURR;
    bool is_source = false;
    packagesource archive_record;
    PackageConstraint source_package;
    VersionHandle source_version;
    std::optional<ConstraintList>
    requires, obsoletes, provides, conflicts, build_depends;
};

struct PoolRepo {
    s_Repo *repo = nullptr;
    // The repository's newest repodata area, where attributes are written; a large index fills
    // several. Adding an area moves the repository's array of them, so none is held elsewhere.
    s_Repodata *data = nullptr;
    bool test = false;
    // The dependency ids its array was last sized for, 0 when not yet sized.
    size_t ids_room = 0;
    // Solvables given attributes in the newest area, which is not yet internalized.
    int pending = 0;
};

class DependencyPool {
public:
    DependencyPool();
    ~DependencyPool();
    DependencyPool(const DependencyPool &) = delete;
    DependencyPool &operator=(const DependencyPool &) = delete;

    // Frees every solvable, repository and stored record; every handle becomes invalid.
    void reset();
    // The repository of that name, created with priority 1 on first use.
    PoolRepo &repo_for(const std::string &name, bool test);
    // The archive record is copied from `data`, or moved from `spent_archive` when given (the
    // caller's copy of data.archive_record that it no longer needs).
    VersionHandle add_package_version(const packagemeta &package, const PackageVersionData &data,
                                      packagesource *spent_archive = nullptr);
    // About this many versions are going to be added: the solvable, relation and dependency id
    // arrays are sized for them once they have grown large, instead of growing in small steps,
    // each of which may copy them.
    void expect_versions(size_t count);
    bool in_test_repo(const VersionHandle &version) const;
    void set_test_repos_priority(bool enabled);
    void internalize_repos();
    // Dependency ids of a constraint list, appended to a repository array or a queue.
    uint32_t deps_to_offset(s_Repo *repo, const ConstraintList &list);
    void deps_to_queue(const ConstraintList &list, s_Queue *queue);
    // The dependency id of one constraint.
    int32_t constraint_to_dep(const PackageConstraint &constraint);
    // The pool id of a version string; with `create` false, 0 when no version has it.
    int32_t version_id(const std::string &text, bool create);

    s_Pool *pool() const { return pool_; }
    // The archive record stored for a solvable, or null.
    packagesource *stored_source(int32_t id) const;
    // The StabilityLevel a solvable was added with, 0 when unknown.
    int32_t stored_stability(int32_t id) const;
    // The summary and description a solvable was added with, "" when unknown.
    std::string_view stored_summary(int32_t id) const;
    std::string_view stored_description(int32_t id) const;
    // The newest repodata area of a repository of this pool, or null.
    s_Repodata *repodata_of(s_Repo *repo) const;

private:
    void create_pool();
    void reserve_expected(PoolRepo &target);
    s_Pool *pool_ = nullptr;
    // Ids of the pool that every added version uses, each looked up on its first use (0 until
    // then), so that the pool's ids come in the same order as without the cache.
    int32_t cached_id(int32_t &slot, const char *text);
    int32_t any_arch_ = 0;
    int32_t key_sourceid_ = 0;
    int32_t key_packagesource_ = 0;
    int32_t key_stability_ = 0;
    int32_t key_build_depends_ = 0;
    std::string last_vendor_;
    int32_t last_vendor_id_ = 0;
    // The number of solvables the pool is expected to reach, 0 when unknown or once every array
    // has been sized.
    size_t expected_solvables_ = 0;
    // What the solvable, relation and string arrays were last sized for, 0 when not yet sized.
    size_t solvables_room_ = 0;
    size_t rels_room_ = 0;
    size_t strings_room_ = 0;
    size_t stringspace_room_ = 0;
    std::map<std::string, PoolRepo> repos_;
    // The repository repo_for found last, and its name.
    PoolRepo *last_repo_ = nullptr;
    std::string last_repo_name_;
    // What the pool keeps per solvable beside libsolv's own data: the archive record, the texts
    // and the stability. The texts stay out of libsolv's repodata, whose uninternalized string
    // area grows in 1 KiB steps and is copied on every step by allocators that cannot grow a
    // large block in place (Wine's among them): 60,000 packages took seconds that way.
    // Texts equal to those of the version added just before (the source version and the binary
    // version of one block, blocks inheriting their package's texts) share one copy.
    struct VersionRecord {
        packagesource source;
        std::string_view summary;
        std::string_view description;
        int32_t stability = 0;
        bool present = false;
    };
    TextStore texts_;
    std::string_view last_summary_, last_description_;
    VersionRecord *record_of(int32_t id) const;
    // Records by solvable id, in blocks that never move: the repodata holds their addresses.
    static constexpr size_t records_per_block = 1024;
    std::vector<std::unique_ptr<VersionRecord[]>> record_blocks_;
};

// The process-wide pool.
DependencyPool &dependency_pool();

// The repository name of installed versions and the fictitious packages.
extern const char *const INSTALLED_REPO;
