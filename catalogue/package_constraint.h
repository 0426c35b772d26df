// A package name with an optional relational operator and version: the items of dependency
// lists, the link from a binary version to its source package, and database lookups.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class VersionHandle;

// 32-bit on purpose: the index builder hands it over as a plain number.
enum ConstraintOp : int32_t {
    CONSTRAINT_EQUAL = 0,
    CONSTRAINT_LESS = 1,
    CONSTRAINT_GREATER = 2,
    CONSTRAINT_LESS_EQUAL = 3,
    CONSTRAINT_GREATER_EQUAL = 4,
};

// "==", "<", ">", "<=", ">=" for 0-4, "Unknown operator" for anything else.
const char *constraint_op_text(int op);

class PackageConstraint {
public:
    PackageConstraint() = default;
    // Any version.
    explicit PackageConstraint(const std::string &name) : name_(name) {}
    // "==" with that version.
    PackageConstraint(const std::string &name, const std::string &version) : name_(name), version_(version) {}

    const std::string &name() const { return name_; }
    ConstraintOp op() const { return op_; }
    // Empty means any version.
    const std::string &version() const { return version_; }
    void set_name(const std::string &name) { name_ = name; }
    void set_op(ConstraintOp op) { op_ = op; }
    void set_version(const std::string &version) { version_ = version; }

    // Names compare without regard to case; versions compare as text, character by character
    // without regard to case (not in version order).
    bool satisfied_by(const VersionHandle &version) const;

private:
    std::string name_;
    ConstraintOp op_ = CONSTRAINT_EQUAL;
    std::string version_;
};

// The name; then, when the operator is not "==", a blank, the operator, a blank and the version.
std::ostream &operator<<(std::ostream &os, const PackageConstraint &constraint);

using ConstraintList = std::vector<PackageConstraint>;
