// The solver's plan: the ordered install and erase actions that the confirmation page shows, the
// download worker fetches and the install run carries out.
#pragma once

#include "catalogue/dependency_pool.h"

#include <cstdint>
#include <vector>

// 0 means ignored and is never stored.
enum PlannedActionKind : int32_t {
    PLAN_INSTALL = 1,
    PLAN_ERASE = 2,
};

struct PlannedAction {
    VersionHandle version;
    int32_t kind;
};

// The outcome of the last solve; one process-wide instance, reached as PackageDatabase::solution.
class SolveResult {
public:
    // The plan in plan order.
    std::vector<PlannedAction> &actions() { return actions_; }
    const std::vector<PlannedAction> &actions() const { return actions_; }

private:
    std::vector<PlannedAction> actions_;
};
