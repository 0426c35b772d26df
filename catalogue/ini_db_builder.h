// The index builder: collects the lines of one version block of one package and turns every
// finished block into versions of the package database.
#pragma once

#include "catalogue/dependency_pool.h"
#include "catalogue/ini_builder.h"
#include "core/text.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

class Feedback;

// The address from which a newer program can be downloaded.
extern const char *const setup_download_url;

class IniDBBuilderPackage : public IniDBBuilder {
public:
    explicit IniDBBuilderPackage(Feedback &feedback);
    // Commits the last block and internalizes the solver's repositories.
    ~IniDBBuilderPackage() override;

    void expect_index_size(int64_t bytes) override;
    void set_timestamp(const std::string &text) override;
    void set_setup_version(const std::string &text) override;
    std::string check_minimum_version(const std::string &text) override;
    void begin_package(const std::string &name) override;
    void set_version(const std::string &text) override;
    void set_sdesc(const std::string &text) override;
    void set_ldesc(const std::string &text) override;
    void set_install(const std::string &path, const std::string &size, const unsigned char *digest,
                     int kind) override;
    void set_source(const std::string &path, const std::string &size, const unsigned char *digest,
                    int kind) override;
    void set_trust(int level) override;
    void append_category(const std::string &name) override;
    void begin_depends() override;
    void begin_build_depends() override;
    void begin_obsoletes() override;
    void begin_provides() override;
    void begin_conflicts() override;
    void set_message(const std::string &id, const std::string &text) override;
    void set_source_package(const std::string &name) override;
    void set_source_package_version(const std::string &version) override;
    void add_list_node(const std::string &name) override;
    void set_list_operator(ConstraintOp op) override;
    void set_list_version(const std::string &version) override;
    void add_replace_version(const std::string &version) override;
    void set_index_arch(const std::string &text) override;
    void set_index_release(const std::string &text) override;

    uint32_t timestamp = 0;
    std::string setup_version;
    std::string index_arch;
    std::string release;
    // The site the index came from; set by the acquisition before the parse.
    std::string current_site;

private:
    void commit_version();
    void begin_list(std::optional<ConstraintList> &list);
    // The block's dependency lists in the order of spare_lists_.
    std::array<std::optional<ConstraintList> *, 5> lists();
    // False, with a parse error reported and the record unchanged, when the size is invalid.
    bool fill_archive(packagesource &record, const std::string &path, const std::string &size,
                      const unsigned char *digest, int kind);

    Feedback &feedback_;
    bool minimum_version_seen_ = false;
    std::string package_name_;
    // Categories of the current package, each once (compared ignoring case), first spelling kept.
    std::vector<std::string> categories_;
    // The same names once there are many of them (empty before).
    std::set<std::string, CaseInsensitiveLess> many_categories_;
    // How many of categories_ the package has joined.
    size_t categories_joined_ = 0;
    std::string message_id_;
    std::string message_text_;
    std::set<std::string> replace_versions_;
    PackageVersionData block_;
    // The dependency lists' storage while a list is absent, kept so that the next list of its
    // kind reuses it.
    ConstraintList spare_lists_[5];
    // Constraints of emptied lists, whose strings' storage the next constraints reuse.
    ConstraintList spent_constraints_;
    // Empties a list into spent_constraints_.
    void recycle(ConstraintList &list);
    packagesource source_archive_;
    std::optional<ConstraintList> *current_list_ = nullptr;
    PackageConstraint *current_node_ = nullptr;
};

// An archive size from the index text: decimal digits only, 64-bit so archives of 2 GiB and more
// keep their size. False (size unchanged) for anything else: a sign, other characters, no
// digits, or a number too large for 63 bits.
bool parse_archive_size(const std::string &text, int64_t &size);
