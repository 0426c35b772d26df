// The interface between the package-index parser and whoever receives the index's content: one
// operation per construct of the index format, called in file order.
#pragma once

#include "catalogue/package_constraint.h"

#include <cstdint>
#include <string>

enum { DIGEST_MD5 = 1, DIGEST_SHA512 = 2 };

class IniDBBuilder {
public:
    virtual ~IniDBBuilder() {}

    // The size in bytes of the index about to be parsed, when the stream knows it; a hint for
    // reserving room, called before the first construct.
    virtual void expect_index_size(int64_t) {}

    virtual void set_timestamp(const std::string &text) = 0;
    virtual void set_setup_version(const std::string &text) = 0;
    // Empty when the program is new enough, else the message the parser reports.
    virtual std::string check_minimum_version(const std::string &text) = 0;
    virtual void begin_package(const std::string &name) = 0;
    virtual void set_version(const std::string &text) = 0;
    virtual void set_sdesc(const std::string &text) = 0;
    virtual void set_ldesc(const std::string &text) = 0;
    // digest: 16 bytes for DIGEST_MD5, 64 for DIGEST_SHA512.
    virtual void set_install(const std::string &path, const std::string &size, const unsigned char *digest,
                             int kind) = 0;
    virtual void set_source(const std::string &path, const std::string &size, const unsigned char *digest,
                            int kind) = 0;
    // A StabilityLevel: 1 other tag, 2 prev, 3 curr, 4 test.
    virtual void set_trust(int level) = 0;
    virtual void append_category(const std::string &name) = 0;
    virtual void begin_depends() = 0;
    virtual void begin_build_depends() = 0;
    virtual void begin_obsoletes() = 0;
    virtual void begin_provides() = 0;
    virtual void begin_conflicts() = 0;
    virtual void set_message(const std::string &id, const std::string &text) = 0;
    virtual void set_source_package(const std::string &name) = 0;
    virtual void set_source_package_version(const std::string &version) = 0;
    virtual void add_list_node(const std::string &name) = 0;
    virtual void set_list_operator(ConstraintOp op) = 0;
    virtual void set_list_version(const std::string &version) = 0;
    virtual void add_replace_version(const std::string &version) = 0;
    virtual void set_index_arch(const std::string &text) = 0;
    virtual void set_index_release(const std::string &text) = 0;
};
