/* A clock for libsolv's testsolv, built natively and preloaded into it by scripts/bench-solve.sh:
 * it times testsolv's own work on a testcase once the repositories are read, the counterpart
 * of the program's resolve_tasks (whose pool is loaded before it is timed). Nothing of
 * testsolv's work is changed: each wrapper only reads the clock and calls libsolv's function.
 *
 * The clock starts at the first pool_createwhatprovides (testcase_read calls it when it reaches
 * the jobs, after the repositories), marks the start and end of solver_solve, and stops at the
 * first solver_free, which testsolv calls once it has printed the result (its output is flushed
 * first, so that writing it counts). On stderr:
 *   testsolv_clock before_solve S solve S after_solve S total S
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static double clock_start = -1, solve_start = -1, solve_end = -1;
static int reported;

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void *next_function(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "testsolv_clock: %s not found\n", name);
        _exit(3);
    }
    return f;
}

void pool_createwhatprovides(void *pool) {
    static void (*real)(void *);
    if (!real)
        real = (void (*)(void *))next_function("pool_createwhatprovides");
    if (clock_start < 0)
        clock_start = now();
    real(pool);
}

int solver_solve(void *solver, void *job) {
    static int (*real)(void *, void *);
    if (!real)
        real = (int (*)(void *, void *))next_function("solver_solve");
    solve_start = now();
    int problems = real(solver, job);
    solve_end = now();
    return problems;
}

void solver_free(void *solver) {
    static void (*real)(void *);
    if (!real)
        real = (void (*)(void *))next_function("solver_free");
    if (!reported && clock_start >= 0 && solve_end >= 0) {
        reported = 1;
        fflush(stdout);
        double end = now();
        fprintf(stderr, "testsolv_clock before_solve %.4f solve %.4f after_solve %.4f total %.4f\n",
                solve_start - clock_start, solve_end - solve_start, end - solve_end, end - clock_start);
    }
    real(solver);
}
