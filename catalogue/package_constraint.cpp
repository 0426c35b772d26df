// Constraint texts and the constraint test against a version.
#include "catalogue/package_constraint.h"

#include "catalogue/dependency_pool.h"
#include "core/text.h"

// Tests versions against constraints and prints both operator and constraint, with an empty
// version accepting any version of the name and an operator outside the enum matching nothing.
const char *constraint_op_text(int op) {
    static const char *const texts[] = {"==", "<", ">", "<=", ">="};
    return op >= 0 && op <= 4 ? texts[op] : "Unknown operator";
}

bool PackageConstraint::satisfied_by(const VersionHandle &version) const {
    if (case_insensitive_compare(name_, version.name()) != 0)
        return false;
    if (version_.empty())
        return true;
    // Only the sign of r matters below. The comparison is textual, so "1.10" sorts before "1.9"
    // and does not satisfy ">= 1.9".
    int r = case_insensitive_compare(version.version_string(), version_);
    switch (op_) {
    case CONSTRAINT_EQUAL:
        return r == 0;
    case CONSTRAINT_LESS:
        return r < 0;
    case CONSTRAINT_GREATER:
        return r > 0;
    case CONSTRAINT_LESS_EQUAL:
        return r <= 0;
    case CONSTRAINT_GREATER_EQUAL:
        return r >= 0;
    }
    return false;
}

std::ostream &operator<<(std::ostream &os, const PackageConstraint &constraint) {
    os << constraint.name();
    if (constraint.op() != CONSTRAINT_EQUAL)
        os << ' ' << constraint_op_text(constraint.op()) << ' ' << constraint.version();
    return os;
}
