// The process-wide plan.
#include "catalogue/solver.h"

SolveResult &solve_result() {
    static SolveResult instance;
    return instance;
}
