// The solver's plan: the ordered install and erase actions that the confirmation page shows, the
// download worker fetches and the install run carries out. Only the plan is declared here so far;
// the solving that makes it comes with its own change.
#pragma once

#include "catalogue/dependency_pool.h"

#include <cstdint>
#include <vector>

// The kind of a planned action. 32-bit; 0 is never stored in a plan.
enum PlannedActionKind : int32_t {
    PLANNED_IGNORE = 0,
    PLANNED_INSTALL = 1,
    PLANNED_ERASE = 2,
};

// One step of the plan: install or erase one version.
struct PlannedAction {
    VersionHandle version;
    PlannedActionKind kind;
};

// The plan of the run; one process-wide instance (solve_result()).
class SolveResult {
public:
    // The plan, in order.
    const std::vector<PlannedAction> &actions() const { return actions_; }
    // Replaces the plan.
    void set_actions(const std::vector<PlannedAction> &actions) { actions_ = actions; }

private:
    std::vector<PlannedAction> actions_;
};

// The process-wide solve result (PackageDatabase::solution).
SolveResult &solve_result();
