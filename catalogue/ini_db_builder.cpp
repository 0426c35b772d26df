// The index builder: version blocks of the index become binary and source versions of the
// package database.
#include "catalogue/ini_db_builder.h"

#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/feedback.h"
#include "core/text.h"
#include "core/version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Gathers the lines of a package index into one pending block and turns that block into package
// database versions. The parser's calls arrive in file order and only fill fields. A version is
// handed over when something ends it: the next package, the next trust level, or the builder's
// destruction, all through commit_version(). Fields that describe the whole package outlive a
// commit, while those of a single version are cleared by it. A refused name or version is left
// empty, which makes the commit pass over it. Emptied dependency lists and constraints are kept
// for reuse by later ones.
const char *const setup_download_url = "https://www.korvex.org/setup-x86_64.exe";

namespace {

// Fills a format holding one %s, or two when b is given. The index supplies some of the text, so
// its length is unbounded: snprintf cuts the result at 255 characters instead of running past the
// buffer.
std::string format_limited(const char *format, const std::string &a, const std::string *b) {
    char text[256];
    if (b)
        std::snprintf(text, sizeof text, format, a.c_str(), b->c_str());
    else
        std::snprintf(text, sizeof text, format, a.c_str());
    return text;
}

} // namespace

bool parse_archive_size(const std::string &text, int64_t &size) {
    if (text.empty())
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. The limit is
        // 9223372036854775807: after 922337203685477580 a digit 7 still passes, while a digit 8
        // lowers the bound to 922337203685477579 and is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Stored only once every character has passed, so a failure leaves the caller's value alone.
    size = value;
    return true;
}

IniDBBuilderPackage::IniDBBuilderPackage(Feedback &feedback) : feedback_(feedback) {}

IniDBBuilderPackage::~IniDBBuilderPackage() {
    // No further package or trust line follows the last block, so it is committed here, and before
    // the repositories are internalized so that it is among their contents.
    commit_version();
    dependency_pool().internalize_repos();
}

// An index of 32,000,000 bytes announces 100,000 versions; one below 320 bytes announces none.
void IniDBBuilderPackage::expect_index_size(int64_t bytes) {
    // A version block with its archive lines takes some 300 bytes at the least and may yield a
    // source version beside the binary one.
    dependency_pool().expect_versions(static_cast<size_t>(bytes / 320));
}

void IniDBBuilderPackage::set_timestamp(const std::string &text) {
    // Base 0 lets the text choose its notation: "0x10" is 16, "010" is 8 and "10" is 10. Text that
    // begins with no number gives 0.
    timestamp = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

void IniDBBuilderPackage::set_setup_version(const std::string &text) {
    setup_version = text;
    // Once a minimum version line has been handled, this milder warning is dropped, so the order
    // of the two lines in the index matters. The version itself is recorded either way.
    if (minimum_version_seen_ || text.empty())
        return;
    if (compare_versions(KVX_SETUP_VERSION, text) < 0)
        feedback_.show_warning(
            format_limited("A newer version of setup is available. If you have any trouble "
                           "installing, please download the latest version from %s",
                           setup_download_url, nullptr));
}

std::string IniDBBuilderPackage::check_minimum_version(const std::string &text) {
    // Set whether or not the check passes, since it records that the line was present, not its
    // outcome.
    minimum_version_seen_ = true;
    if (compare_versions(KVX_SETUP_VERSION, text) >= 0)
        return "";
    std::string url = setup_download_url;
    return format_limited(
        "At least version %s of setup is required.\nPlease download a newer version from %s", text, &url);
}

void IniDBBuilderPackage::begin_package(const std::string &name) {
    // Must come first: the pending version still needs the old name, categories, message and lists
    // that are replaced below.
    commit_version();
    package_name_ = name;
    // A name that installed.db could not record would be lost or split into phantom packages
    // once installed: the block is refused here, as an error of its line.
    if (!installed_db_can_record(name, "0")) {
        ini_parse_error("package name cannot be recorded as installed (a blank, a line break or more "
                        "than 493 bytes)");
        // With the name empty, commit_version() ignores every version up to the next package line.
        // The limit follows from testing with a one-byte version: 2 * 493 + 1 + 12 is 999, the
        // longest line allowed, and 494 would need 1001.
        package_name_.clear();
    }
    message_id_.clear();
    message_text_.clear();
    categories_.clear();
    many_categories_.clear();
    categories_joined_ = 0;
    replace_versions_.clear();
    // The block is emptied field by field: its strings and lists keep their storage for the
    // next package.
    block_.repo = release;
    block_.version.clear();
    block_.vendor = release;
    block_.summary.clear();
    block_.description.clear();
    block_.stability = STABILITY_CURR;
    block_.is_source = false;
    block_.archive_record = packagesource();
    block_.source_package = PackageConstraint();
    block_.source_version = VersionHandle();
    int kind = 0;
    for (std::optional<ConstraintList> *list : lists()) {
        if (*list) {
            // The constraints go to the common store first, then the emptied list trades places
            // with the spare of its kind. The reset leaves the list absent, which differs from
            // present but empty.
            recycle(**list);
            spare_lists_[kind].swap(**list);
            list->reset();
        }
        ++kind;
    }
    // Both pointers refer to lists just taken away. Until a new list begins, names, operators and
    // versions are ignored.
    current_list_ = nullptr;
    current_node_ = nullptr;
}

void IniDBBuilderPackage::set_version(const std::string &text) {
    block_.version = text;
    // An empty package name has already been reported, so its versions raise no second error. The
    // test needs the real name because both share one line: a name of 400 bytes leaves 999 - 800 -
    // 12 = 187 for the version.
    if (!package_name_.empty() && !text.empty() && !installed_db_can_record(package_name_, text)) {
        ini_parse_error("version cannot be recorded as installed (a blank, a line break, or too long "
                        "together with the package name)");
        block_.version.clear();
    }
}

void IniDBBuilderPackage::set_sdesc(const std::string &text) {
    block_.summary = text;
}

void IniDBBuilderPackage::set_ldesc(const std::string &text) {
    block_.description = text;
}

bool IniDBBuilderPackage::fill_archive(packagesource &record, const std::string &path,
                                       const std::string &size, const unsigned char *digest, int kind) {
    int64_t bytes = 0;
    if (!parse_archive_size(size, bytes)) {
        // A negative or malformed size would make every copy of the archive look corrupt, or
        // any copy look right: the line is refused.
        ini_parse_error("invalid archive size (not a non-negative number)");
        return false;
    }
    record.set_archive_path(path);
    record.size = bytes;
    record.sites.push_back(current_site);
    if (kind == DIGEST_MD5) {
        if (record.md5.state() != MD5Sum::Set)
            record.md5.assign_digest(digest);
    } else if (kind == DIGEST_SHA512 && !record.sha512_set) {
        std::copy(digest, digest + 64, record.sha512);
        record.sha512_set = true;
    }
    return true;
}

void IniDBBuilderPackage::set_install(const std::string &path, const std::string &size,
                                      const unsigned char *digest, int kind) {
    fill_archive(block_.archive_record, path, size, digest, kind);
}

void IniDBBuilderPackage::set_source(const std::string &path, const std::string &size,
                                     const unsigned char *digest, int kind) {
    // Read into a separate record, so a refused line leaves any source archive already held for
    // this block in place.
    packagesource archive;
    if (fill_archive(archive, path, size, digest, kind))
        source_archive_ = std::move(archive);
}

void IniDBBuilderPackage::set_trust(int level) {
    // A trust line opens another version of the same package. The pending one is committed before
    // the level changes, or it would be stored with its successor's stability. Summary,
    // description, categories and the requires list carry over to the new version unless its own
    // lines replace them.
    commit_version();
    block_.stability = level;
}

void IniDBBuilderPackage::append_category(const std::string &name) {
    // A package has a few categories: they are compared one by one. Past that a set answers, so
    // that a line of many thousands costs n log n rather than n * n.
    const size_t few = 16;
    if (categories_.size() < few) {
        for (const std::string &known : categories_)
            if (case_insensitive_compare(known, name) == 0)
                return;
    } else {
        // Filled from the list when the 17th name arrives; from then on each new name goes into
        // both, so the two stay in step.
        if (many_categories_.empty())
            many_categories_.insert(categories_.begin(), categories_.end());
        if (!many_categories_.insert(name).second)
            return;
    }
    categories_.push_back(name);
}

// The position in this array is also the index into spare_lists_, so both begin_package() and
// begin_list() depend on the order staying the same.
std::array<std::optional<ConstraintList> *, 5> IniDBBuilderPackage::lists() {
    return {&block_.requires, &block_.build_depends, &block_.obsoletes, &block_.provides, &block_.conflicts};
}

void IniDBBuilderPackage::begin_list(std::optional<ConstraintList> &list) {
    auto all = lists();
    // Found by address, so the argument must be the block's own member and not a copy.
    size_t kind = static_cast<size_t>(std::find(all.begin(), all.end(), &list) - all.begin());
    // A list already present is emptied, so a second line of the same kind replaces the first, and
    // a requires list carried over from the previous version does not mix with the new one.
    if (list) {
        recycle(*list);
    } else {
        list.emplace();
        if (kind < all.size())
            list->swap(spare_lists_[kind]);
    }
    current_list_ = &list;
    current_node_ = nullptr;
}

void IniDBBuilderPackage::begin_depends() {
    begin_list(block_.requires);
}
void IniDBBuilderPackage::begin_build_depends() {
    begin_list(block_.build_depends);
}
void IniDBBuilderPackage::begin_obsoletes() {
    begin_list(block_.obsoletes);
}
void IniDBBuilderPackage::begin_provides() {
    begin_list(block_.provides);
}
void IniDBBuilderPackage::begin_conflicts() {
    begin_list(block_.conflicts);
}

void IniDBBuilderPackage::set_message(const std::string &id, const std::string &text) {
    message_id_ = id;
    message_text_ = text;
}

void IniDBBuilderPackage::set_source_package(const std::string &name) {
    block_.source_package = PackageConstraint(name);
    // The lookup uses the block's version as it stands now, so the version has to be set before
    // the source package is named.
    block_.source_version =
        PackageDatabase().source_version_matching(PackageConstraint(name, block_.version));
}

void IniDBBuilderPackage::set_source_package_version(const std::string &) {
    // The version in parentheses after a source package's name is read and not used.
}

// Moves the constraints out and leaves the list present but empty. Pointers into it, such as
// current_node_, must not be used afterwards.
void IniDBBuilderPackage::recycle(ConstraintList &list) {
    for (PackageConstraint &constraint : list)
        spent_constraints_.push_back(std::move(constraint));
    list.clear();
}

void IniDBBuilderPackage::add_list_node(const std::string &name) {
    if (!current_list_)
        return;
    // The index's short name is exchanged for the name that libsolv itself reserves.
    static const std::string self_destruct = "libsolv-self-destruct-pkg()";
    const std::string &stored = same_text(name, "_self-destruct") ? self_destruct : name;
    if (spent_constraints_.empty()) {
        (*current_list_)->push_back(PackageConstraint(stored));
    } else {
        // A constraint of an earlier list lends its strings' storage.
        PackageConstraint constraint = std::move(spent_constraints_.back());
        spent_constraints_.pop_back();
        constraint.set_name(stored);
        // A reused constraint still carries its former operator and version. Without these resets
        // a plain name could inherit something like ">= 2" from an earlier package.
        constraint.set_op(CONSTRAINT_EQUAL);
        constraint.set_version(std::string());
        (*current_list_)->push_back(std::move(constraint));
    }
    // Taken anew after each addition, since growing the list may move its elements. The operator
    // and version calls that follow apply to this last name.
    current_node_ = &(*current_list_)->back();
}

void IniDBBuilderPackage::set_list_operator(ConstraintOp op) {
    if (current_node_)
        current_node_->set_op(op);
}

void IniDBBuilderPackage::set_list_version(const std::string &version) {
    if (current_node_)
        current_node_->set_version(version);
}

void IniDBBuilderPackage::add_replace_version(const std::string &version) {
    replace_versions_.insert(version);
}

void IniDBBuilderPackage::set_index_arch(const std::string &text) {
    index_arch = text;
}

// Copied into a block's repository and vendor when its package begins, so it affects only packages
// that start after this line.
void IniDBBuilderPackage::set_index_release(const std::string &text) {
    release = text;
}

void IniDBBuilderPackage::commit_version() {
    PackageDatabase db;
    if (!package_name_.empty() && !block_.version.empty()) {
        // A source version is made here when the block has no binary archive or names no source
        // package. A binary block that names its source refers to that one instead.
        if (!source_archive_.archive_path().empty() &&
            (block_.archive_record.archive_path().empty() || block_.source_package.name().empty())) {
            // The source record is the block with the source archive in place of the binary one;
            // the block lends itself for the call instead of being copied.
            std::string name = package_name_;
            // "foo" becomes "foo-src", while "foo-src" is kept as it is.
            if (!(name.size() > 4 && name.compare(name.size() - 4, 4, "-src") == 0))
                name += "-src";
            std::swap(block_.archive_record, source_archive_);
            block_.is_source = true;
            VersionHandle handle = db.add_source_version(name, block_, &block_.archive_record);
            block_.is_source = false;
            std::swap(block_.archive_record, source_archive_);
            // The binary version added below is thereby linked to the source version just created.
            block_.source_package = PackageConstraint(name);
            block_.source_version = handle;
            // The build dependencies have gone to the source version, so the binary one gets an
            // empty list.
            if (block_.build_depends)
                recycle(*block_.build_depends);
        }
        if (!block_.archive_record.archive_path().empty()) {
            packagemeta *package = db.add_binary_version(package_name_, block_, &block_.archive_record);
            if (block_.build_depends)
                recycle(*block_.build_depends);
            block_.build_depends.reset();
            // Versions of one package share its categories: each is joined once.
            for (; categories_joined_ < categories_.size(); ++categories_joined_)
                package->join_category(categories_[categories_joined_]);
            package->message_id = message_id_;
            package->message_text = message_text_;
            package->replace_versions = replace_versions_;
            // An empty version marks the block as committed, so another commit before the next
            // version line adds nothing.
            block_.version.clear();
            block_.is_source = false;
            block_.source_package = PackageConstraint();
            block_.source_version = VersionHandle();
            block_.archive_record = packagesource();
            for (std::optional<ConstraintList> *list :
                 {&block_.obsoletes, &block_.provides, &block_.conflicts})
                if (*list)
                    recycle(**list);
            current_node_ = nullptr;
        }
    }
    // Done even when nothing was committed, so the source archive of a refused block cannot attach
    // itself to the next one.
    source_archive_ = packagesource();
}
