// The libsolv pool: repositories by release label, solvables for package versions with the
// program's own repodata keys, and the queries behind VersionHandle.
#include "catalogue/dependency_pool.h"

#include "catalogue/package_meta.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"

extern "C" {
#include <solv/evr.h>
#include <solv/pool.h>
#include <solv/poolid.h>
#include <solv/queue.h>
#include <solv/repo.h>
#include <solv/repodata.h>
#include <solv/solvable.h>
#include <solv/util.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

const char *const INSTALLED_REPO = "_installed";

namespace {
constexpr int internalize_every = 4096;
}

namespace {

const char KEY_SOURCEID[] = "solvable:sourceid";
const char KEY_PACKAGESOURCE[] = "solvable:packagesource";
const char KEY_STABILITY[] = "solvable:stability";
const char KEY_BUILD_DEPENDS[] = "solvable:build_depends";

// The pool id of a text, given its length: names and versions hold no NUL bytes (the index
// scanner reads one as a stray byte), so the length is that of the C string.
Id text_id(Pool *pool, const std::string &text) {
    return pool_strn2id(pool, text.data(), static_cast<unsigned>(text.size()), 1);
}

Id key_id(Pool *pool, const char *name) {
    return pool_str2id(pool, name, 1);
}

// libsolv's debug output, one log entry for each piece it prints (a line, mostly); the text goes
// straight into the entry, as libsolv prints thousands of lines while it solves.
void debug_to_log(Pool *, void *, int type, const char *text) {
    static const char prefix[] = "libsolv: ";
    size_t length = std::strlen(text);
    if (length && text[length - 1] == '\n')
        --length;
    std::string line;
    line.reserve(sizeof prefix - 1 + length);
    line.append(prefix, sizeof prefix - 1).append(text, length);
    global_log().commit((type & (SOLV_FATAL | SOLV_ERROR)) ? LOG_SUMMARY : LOG_DETAIL, std::move(line));
}

// The live solvable of a handle, or null for no version or a freed one.
Solvable *solvable_of(Pool *pool, Id id) {
    if (!pool || id <= 0 || id >= pool->nsolvables)
        return nullptr;
    Solvable *s = pool_id2solvable(pool, id);
    return s->repo ? s : nullptr;
}

// Constraint operators and the libsolv relation flags they stand for, both ways.
struct OpFlags {
    ConstraintOp op;
    int flags;
};
const OpFlags op_flags[] = {
    {CONSTRAINT_EQUAL, REL_EQ},
    {CONSTRAINT_LESS, REL_LT},
    {CONSTRAINT_GREATER, REL_GT},
    {CONSTRAINT_LESS_EQUAL, REL_LT | REL_EQ},
    {CONSTRAINT_GREATER_EQUAL, REL_GT | REL_EQ},
};

// Flags of an operator, 0 for one not in the table.
int flags_of(ConstraintOp op) {
    for (const OpFlags &entry : op_flags)
        if (entry.op == op)
            return entry.flags;
    return 0;
}

// Operator of relation flags, "==" for flags not in the table.
ConstraintOp op_of(int flags) {
    for (const OpFlags &entry : op_flags)
        if (entry.flags == flags)
            return entry.op;
    return CONSTRAINT_EQUAL;
}

PackageConstraint dep_to_constraint(Pool *pool, Id dep) {
    if (!ISRELDEP(dep))
        return PackageConstraint(pool_id2str(pool, dep));
    Reldep *rel = GETRELDEP(pool, dep);
    PackageConstraint constraint(pool_id2str(pool, rel->name), pool_id2str(pool, rel->evr));
    constraint.set_op(op_of(rel->flags));
    return constraint;
}

packagesource &empty_source() {
    static packagesource empty;
    empty = packagesource();
    return empty;
}

} // namespace

// --- VersionHandle

int32_t VersionHandle::name_id() const {
    Solvable *s = solvable_of(pool_, id_);
    return s ? s->name : 0;
}

std::string VersionHandle::name() const {
    Solvable *s = solvable_of(pool_, id_);
    return s ? pool_id2str(pool_, s->name) : "";
}

std::string VersionHandle::version_string() const {
    Solvable *s = solvable_of(pool_, id_);
    return s ? pool_id2str(pool_, s->evr) : "";
}

bool VersionHandle::is_source() const {
    Solvable *s = solvable_of(pool_, id_);
    return s && s->arch == ARCH_SRC;
}

ConstraintList VersionHandle::dep_list(int32_t key) const {
    ConstraintList list;
    Solvable *s = solvable_of(pool_, id_);
    if (!s)
        return list;
    Queue q;
    queue_init(&q);
    solvable_lookup_deparray(s, key, &q, -1);
    for (int i = 0; i < q.count; ++i)
        list.push_back(dep_to_constraint(pool_, q.elements[i]));
    queue_free(&q);
    return list;
}

ConstraintList VersionHandle::requires_list() const {
    return dep_list(SOLVABLE_REQUIRES);
}
ConstraintList VersionHandle::obsoletes_list() const {
    return dep_list(SOLVABLE_OBSOLETES);
}
ConstraintList VersionHandle::provides_list() const {
    return dep_list(SOLVABLE_PROVIDES);
}
ConstraintList VersionHandle::conflicts_list() const {
    return dep_list(SOLVABLE_CONFLICTS);
}

ConstraintList VersionHandle::build_requires_list() const {
    ConstraintList list;
    Solvable *s = solvable_of(pool_, id_);
    if (!s)
        return list;
    Queue q;
    queue_init(&q);
    solvable_lookup_idarray(s, key_id(pool_, KEY_BUILD_DEPENDS), &q);
    for (int i = 0; i < q.count; ++i)
        list.push_back(dep_to_constraint(pool_, q.elements[i]));
    queue_free(&q);
    return list;
}

std::string VersionHandle::summary() const {
    return std::string(solvable_of(pool_, id_) ? dependency_pool().stored_summary(id_) : std::string_view());
}

std::string VersionHandle::description() const {
    return std::string(solvable_of(pool_, id_) ? dependency_pool().stored_description(id_) : std::string_view());
}

std::string VersionHandle::source_name() const {
    Solvable *s = solvable_of(pool_, id_);
    Id name = s ? solvable_lookup_id(s, SOLVABLE_SOURCENAME) : 0;
    return name ? pool_id2str(pool_, name) : "";
}

std::string VersionHandle::vendor() const {
    Solvable *s = solvable_of(pool_, id_);
    return s && s->vendor ? pool_id2str(pool_, s->vendor) : "";
}

VersionHandle VersionHandle::source_version() const {
    Solvable *s = solvable_of(pool_, id_);
    if (!s)
        return VersionHandle();
    Id source = static_cast<Id>(solvable_lookup_num(s, key_id(pool_, KEY_SOURCEID), 0));
    return solvable_of(pool_, source) ? VersionHandle(source, pool_) : VersionHandle();
}

void VersionHandle::set_source_version(const VersionHandle &source) {
    Solvable *s = solvable_of(pool_, id_);
    if (!s)
        return;
    Repodata *data = dependency_pool().repodata_of(s->repo);
    if (!data)
        return;
    repodata_set_num(data, id_, key_id(pool_, KEY_SOURCEID), static_cast<unsigned long long>(source.id()));
}

packagesource &VersionHandle::package_source() const {
    packagesource *stored = solvable_of(pool_, id_) ? dependency_pool().stored_source(id_) : nullptr;
    return stored ? *stored : empty_source();
}

bool VersionHandle::is_available() const {
    if (!solvable_of(pool_, id_))
        return false;
    if (install_source != IDC_SOURCE_LOCALDIR)
        return true;
    return !package_source().local_path().empty();
}

int32_t VersionHandle::stability() const {
    // Read from the pool's own table: the repodata may not be internalized yet.
    return solvable_of(pool_, id_) ? dependency_pool().stored_stability(id_) : 0;
}

int VersionHandle::compare(const VersionHandle &other) const {
    if (id_ == other.id_)
        return 0;
    Pool *pool = pool_ ? pool_ : other.pool_;
    Solvable *a = solvable_of(pool, id_);
    Solvable *b = solvable_of(pool, other.id_);
    // The empty text has a fixed id: looking it up would rebuild the pool's string hash, which
    // libsolv frees whenever it computes what provides what.
    return pool_evrcmp(pool, a ? a->evr : ID_EMPTY, b ? b->evr : ID_EMPTY, EVRCMP_COMPARE);
}

int VersionHandle::compare_to_text(int32_t version_id) const {
    if (!pool_)
        return -1;
    Solvable *s = solvable_of(pool_, id_);
    return pool_evrcmp(pool_, s ? s->evr : ID_EMPTY, version_id, EVRCMP_COMPARE);
}

void VersionHandle::remove_from_repo() {
    Solvable *s = solvable_of(pool_, id_);
    if (s)
        repo_free_solvable(s->repo, id_, 0);
}

// --- DependencyPool

DependencyPool &dependency_pool() {
    static DependencyPool instance;
    return instance;
}

DependencyPool::DependencyPool() {
    create_pool();
}

DependencyPool::~DependencyPool() {
    repos_.clear();
    if (pool_)
        pool_free(pool_);
}

void DependencyPool::create_pool() {
    pool_ = pool_create();
    pool_setdebugcallback(pool_, debug_to_log, this);
    pool_setdebuglevel(pool_, 1);
    pool_->appdata = this;
    any_arch_ = key_sourceid_ = key_packagesource_ = key_stability_ = key_build_depends_ = 0;
    last_vendor_.clear();
    last_vendor_id_ = 0;
    last_repo_ = nullptr;
    last_repo_name_.clear();
    PoolRepo &installed = repo_for(INSTALLED_REPO, false);
    pool_set_installed(pool_, installed.repo);
}

void DependencyPool::reset() {
    expected_solvables_ = 0;
    last_repo_ = nullptr;
    repos_.clear();
    record_blocks_.clear();
    last_summary_ = last_description_ = std::string_view();
    texts_.clear();
    pool_free(pool_);
    create_pool();
}

PoolRepo &DependencyPool::repo_for(const std::string &name, bool test) {
    // Versions come in runs of one repository: the last one found is asked first.
    if (last_repo_ && same_text(last_repo_name_, name))
        return *last_repo_;
    auto found = repos_.find(name);
    if (found != repos_.end()) {
        last_repo_name_ = name;
        last_repo_ = &found->second;
        return found->second;
    }
    PoolRepo &entry = repos_[name];
    entry.repo = repo_create(pool_, name.c_str());
    entry.data = repo_add_repodata(entry.repo, 0);
    entry.test = test;
    entry.repo->priority = 1;
    return entry;
}

int32_t DependencyPool::version_id(const std::string &text, bool create) {
    return pool_strn2id(pool_, text.data(), static_cast<unsigned>(text.size()), create ? 1 : 0);
}

int32_t DependencyPool::constraint_to_dep(const PackageConstraint &constraint) {
    Id name = text_id(pool_, constraint.name());
    if (constraint.version().empty())
        return name;
    Id evr = text_id(pool_, constraint.version());
    return pool_rel2id(pool_, name, evr, flags_of(constraint.op()), 1);
}

uint32_t DependencyPool::deps_to_offset(s_Repo *repo, const ConstraintList &list) {
    Offset offset = 0;
    for (const PackageConstraint &constraint : list)
        offset = repo_addid_dep(repo, offset, constraint_to_dep(constraint), 0);
    return offset;
}

void DependencyPool::deps_to_queue(const ConstraintList &list, s_Queue *queue) {
    for (const PackageConstraint &constraint : list)
        queue_push(queue, constraint_to_dep(constraint));
}

VersionHandle DependencyPool::add_package_version(const packagemeta &package, const PackageVersionData &data,
                                                  packagesource *spent_archive) {
    std::string repo_name = data.repo;
    bool test = false;
    if (data.stability == STABILITY_TEST && !same_text(data.repo, INSTALLED_REPO)) {
        repo_name += "_test_";
        test = true;
    }
    PoolRepo &target = repo_for(repo_name, test);
    Repo *repo = target.repo;
    if (expected_solvables_)
        reserve_expected(target);
    Id id = repo_add_solvable(repo);
    Solvable *s = pool_id2solvable(pool_, id);
    s->name = text_id(pool_, package.name());
    s->arch = data.is_source ? ARCH_SRC : cached_id(any_arch_, "any");
    s->evr = text_id(pool_, data.version);
    // Every version of one index has the same vendor: its string is looked up once.
    if (!last_vendor_id_ || !same_text(data.vendor, last_vendor_)) {
        last_vendor_ = data.vendor;
        last_vendor_id_ = text_id(pool_, data.vendor);
    }
    s->vendor = last_vendor_id_;

    if (data.provides)
        s->provides = deps_to_offset(repo, *data.provides);
    else if (data.obsoletes)
        s->provides = deps_to_offset(repo, *data.obsoletes);
    s->provides = repo_addid_dep(repo, s->provides, pool_rel2id(pool_, s->name, s->evr, REL_EQ, 1), 0);
    if (data.requires)
    s->requires = deps_to_offset(repo, *data.requires);
    if (data.obsoletes)
        s->obsoletes = deps_to_offset(repo, *data.obsoletes);
    if (data.conflicts)
        s->conflicts = deps_to_offset(repo, *data.conflicts);

    Repodata *rd = target.data;
    if (!data.source_package.name().empty())
        repodata_set_id(rd, id, SOLVABLE_SOURCENAME,
                        text_id(pool_, data.source_package.name()));
    else
        repodata_set_void(rd, id, SOLVABLE_SOURCENAME);
    if (data.source_version)
        repodata_set_num(rd, id, cached_id(key_sourceid_, KEY_SOURCEID),
                         static_cast<unsigned long long>(data.source_version.id()));
    size_t block = static_cast<size_t>(id) / records_per_block;
    if (record_blocks_.size() <= block)
        record_blocks_.resize(block + 1);
    if (!record_blocks_[block])
        record_blocks_[block].reset(new VersionRecord[records_per_block]);
    VersionRecord *record = &record_blocks_[block][static_cast<size_t>(id) % records_per_block];
    if (spent_archive)
        record->source = std::move(*spent_archive);
    else
        record->source = data.archive_record;
    record->summary = texts_.keep(data.summary, last_summary_);
    record->description = texts_.keep(data.description, last_description_);
    record->stability = data.stability;
    record->present = true;
    repodata_set_num(rd, id, cached_id(key_packagesource_, KEY_PACKAGESOURCE),
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&record->source)));
    repodata_set_num(rd, id, cached_id(key_stability_, KEY_STABILITY), static_cast<unsigned long long>(data.stability));
    if (data.build_depends) {
        Id key = cached_id(key_build_depends_, KEY_BUILD_DEPENDS);
        for (const PackageConstraint &constraint : *data.build_depends)
            repodata_add_idarray(rd, id, key, constraint_to_dep(constraint));
    }
    // Attributes not yet internalized take a block of their own per solvable, several times
    // their internalized size: a large index internalizes as it goes. Internalizing rewrites
    // all of a repodata area in a buffer grown a few percent at a time, each step a copy, so a
    // full area is left as it is and the next versions get a new one. Lookups ask a
    // repository's areas newest first; writes go to the newest.
    if (++target.pending >= internalize_every) {
        repodata_internalize(rd);
        target.data = repo_add_repodata(repo, 0);
        target.pending = 0;
    }
    return VersionHandle(id, pool_);
}

int32_t DependencyPool::cached_id(int32_t &slot, const char *text) {
    if (!slot)
        slot = pool_str2id(pool_, text, 1);
    return slot;
}

void DependencyPool::expect_versions(size_t count) {
    expected_solvables_ = static_cast<size_t>(pool_->nsolvables) + count;
    solvables_room_ = rels_room_ = strings_room_ = stringspace_room_ = 0;
    for (auto &entry : repos_)
        entry.second.ids_room = 0;
}

// libsolv grows its arrays by a few percent at a time once they are large, and every step may
// move them: allocators hand out large blocks as separate mappings and move them when they grow
// past their size (Wine's copies them a byte at a time). Each array is given the room the
// expected versions need in few steps: the solvables by adding them as one block and freeing
// it again at once (the ids stay as they were), a repository's dependency ids by reserving
// them, the relations by sizing their array. libsolv's own growth steps then stay within the
// block. Done for each array once it is large, so that those steps keep it a large block
// rather than moving it into the small-block heap (heaps hand out blocks from 508 KiB up as
// mappings of their own). The expectation is a guess from the index size: no step goes beyond
// four times what an array holds, and the next one comes only when that room is used up.
void DependencyPool::reserve_expected(PoolRepo &target) {
    constexpr size_t large_bytes = 600 << 10;
    // libsolv's own steps for the relations and the strings.
    constexpr size_t rel_block = 1023, string_block = 2047, stringspace_block = 65535;
    constexpr size_t most_per_step = 4;
    size_t have = static_cast<size_t>(pool_->nsolvables);
    size_t expected = expected_solvables_;
    if (expected <= have || expected > 0x7fffffff) {
        expected_solvables_ = 0;
        return;
    }
    expected = std::min(expected, have * most_per_step);
    // The arrays grow about in step with the solvables.
    auto scaled = [&](size_t size) { return size + size * (expected - have) / have; };
    if (have >= solvables_room_ && have * sizeof(Solvable) >= large_bytes) {
        solvables_room_ = expected;
        int count = static_cast<int>(expected - have);
        Id start = pool_add_solvable_block(pool_, count);
        pool_free_solvable_block(pool_, start, count, 1);
    }
    size_t rels = static_cast<size_t>(pool_->nrels);
    if (rels >= rels_room_ && rels * sizeof(Reldep) >= large_bytes) {
        rels_room_ = scaled(rels);
        pool_->rels = static_cast<Reldep *>(solv_extend_resize(pool_->rels, rels_room_, sizeof(Reldep), rel_block));
        // Their hash table too: each time it grows, every relation is hashed again.
        pool_resize_rels_hash(pool_, static_cast<int>(rels_room_ - rels));
    }
    Stringpool &strings = pool_->ss;
    size_t count = static_cast<size_t>(strings.nstrings), space = static_cast<size_t>(strings.sstrings);
    if (count >= strings_room_ && count * sizeof(Offset) >= large_bytes) {
        strings_room_ = scaled(count);
        strings.strings = static_cast<Offset *>(
            solv_extend_resize(strings.strings, strings_room_, sizeof(Offset), string_block));
        stringpool_resize_hash(&strings, static_cast<int>(strings_room_ - count));
    }
    if (space >= stringspace_room_ && space >= large_bytes && scaled(space) < 0x7fffffff) {
        stringspace_room_ = scaled(space);
        strings.stringspace =
            static_cast<char *>(solv_extend_resize(strings.stringspace, stringspace_room_, 1, stringspace_block));
    }
    Repo *repo = target.repo;
    size_t ids = static_cast<size_t>(repo->idarraysize);
    if (ids >= target.ids_room && ids * sizeof(Id) >= large_bytes && scaled(ids) < 0x7fffffff) {
        target.ids_room = scaled(ids);
        repo_reserve_ids(repo, 0, static_cast<int>(target.ids_room - ids));
    }
}

DependencyPool::VersionRecord *DependencyPool::record_of(int32_t id) const {
    size_t block = static_cast<size_t>(id) / records_per_block;
    if (id <= 0 || block >= record_blocks_.size() || !record_blocks_[block])
        return nullptr;
    VersionRecord *record = &record_blocks_[block][static_cast<size_t>(id) % records_per_block];
    return record->present ? record : nullptr;
}

packagesource *DependencyPool::stored_source(int32_t id) const {
    VersionRecord *record = record_of(id);
    return record ? &record->source : nullptr;
}

int32_t DependencyPool::stored_stability(int32_t id) const {
    VersionRecord *record = record_of(id);
    return record ? record->stability : 0;
}

std::string_view DependencyPool::stored_summary(int32_t id) const {
    VersionRecord *record = record_of(id);
    return record ? record->summary : std::string_view();
}

std::string_view DependencyPool::stored_description(int32_t id) const {
    VersionRecord *record = record_of(id);
    return record ? record->description : std::string_view();
}

s_Repodata *DependencyPool::repodata_of(s_Repo *repo) const {
    for (const auto &entry : repos_)
        if (entry.second.repo == repo)
            return entry.second.data;
    return nullptr;
}

bool DependencyPool::in_test_repo(const VersionHandle &version) const {
    Solvable *s = solvable_of(pool_, version.id());
    if (!s)
        return false;
    for (const auto &entry : repos_)
        if (entry.second.repo == s->repo)
            return entry.second.test;
    return false;
}

void DependencyPool::set_test_repos_priority(bool enabled) {
    for (auto &entry : repos_)
        if (entry.second.test)
            entry.second.repo->priority = enabled ? 1 : 0;
}

void DependencyPool::internalize_repos() {
    for (auto &entry : repos_)
        repodata_internalize(entry.second.data);
}
