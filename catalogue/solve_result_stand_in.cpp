// The process-wide plan until the solver joins this branch.
#include "catalogue/solver.h"

SolveResult &solve_result() {
    static SolveResult result;
    return result;
}
