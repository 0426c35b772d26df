// Solving: the ordered plan of the run.
#pragma once

#include "catalogue/dependency_pool.h"

#include <cstdint>

// The kind of a planned action. 32-bit; 0 is never stored in a plan.
enum PlannedActionKind : int32_t {
    PLANNED_IGNORE = 0,
    PLANNED_INSTALL = 1,
    PLANNED_ERASE = 2,
};

// One step of the plan: install or erase one version (a source version when
// `version.is_source()`: its archive goes under /usr/src).
struct PlannedAction {
    VersionHandle version;
    PlannedActionKind kind;
};

#include <vector>

// The plan of the run (until the solver joins this branch: only the plan itself).
class SolveResult {
public:
    const std::vector<PlannedAction> &actions() const { return actions_; }
    void set_actions(const std::vector<PlannedAction> &actions) { actions_ = actions; }

private:
    std::vector<PlannedAction> actions_;
};

// The process-wide solve result.
SolveResult &solve_result();
