// The install run's plan is the solver's: every action, in order, with its kind.
#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "install/install_run.h"

#include <gtest/gtest.h>

namespace {

TEST(PrereqPlan, InstallRunTakesTheSolversPlan) {
    PackageDatabase db;
    // current_install_plan() takes no database, so it reads state shared with db; the reset
    // removes what earlier tests left there.
    db.reset();
    PackageVersionData data;
    data.repo = "main";
    data.version = "1.0-1";
    VersionHandle foo = db.add_binary_version("foo", data)->current;
    data.version = "2.0-1";
    VersionHandle bar = db.add_binary_version("bar", data)->current;
    // foo is erased and installed again on purpose: both steps must survive, neither merged nor
    // reordered around bar.
    db.solution.set_actions({{foo, PLANNED_ERASE}, {bar, PLANNED_INSTALL}, {foo, PLANNED_INSTALL}});
    InstallPlan plan = current_install_plan();
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].version.id(), foo.id());
    EXPECT_EQ(plan[0].kind, STEP_ERASE);
    EXPECT_EQ(plan[1].version.id(), bar.id());
    EXPECT_EQ(plan[1].kind, STEP_INSTALL);
    EXPECT_EQ(plan[2].kind, STEP_INSTALL);
    // Resetting the database drops the solver's actions too, which leaves an empty plan.
    db.reset();
    EXPECT_TRUE(current_install_plan().empty());
}

} // namespace
