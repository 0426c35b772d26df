// The install run: carries out the plan once the archives are in the local package directory.
#pragma once

#include "catalogue/dependency_pool.h"
#include "core/win.h"

#include <cstdint>
#include <vector>

class Feedback;
class PackageDatabase;

// One step of the plan, as the solver orders them: a version and what to do with it.
enum InstallStepKind : int32_t {
    STEP_IGNORED = 0,
    STEP_INSTALL = 1,
    STEP_ERASE = 2,
};

struct InstallStep {
    VersionHandle version;
    int32_t kind = STEP_IGNORED;
};

using InstallPlan = std::vector<InstallStep>;

// Where the install worker takes its plan from. The solver's side installs one that hands over
// its action list (each action's version handle and kind, in plan order); without one the plan
// is empty.
using InstallPlanSource = InstallPlan (*)();
void set_install_plan_source(InstallPlanSource source);
InstallPlan current_install_plan();

// A directory made under the root before anything is installed, with its POSIX mode.
struct StandardDirectory {
    const char *path;
    uint16_t mode;
};
extern const StandardDirectory standard_directories[21];

// The run itself, on the install thread; message boxes are owned by `owner`, the integrity
// checks report through `feedback`. Results: the installation under the root, installed.db, the
// counters of install_context.h and exit_message_id. A corrupt archive (119), a declined
// "continue after an error" and a failure to write installed.db (103) end the program.
void run_install(HWND owner, Feedback &feedback, const InstallPlan &plan);
