// The post-install run over the three strata.
#include "install/postinstall.h"

#include "catalogue/package_db.h"
#include "core/feedback.h"
#include "install/script.h"
#include "install/script_visitors.h"
#include "resource.h"

#include <algorithm>
#include <vector>

// Runs maintenance scripts in three rounds, one per stratum, and gathers their failures in a
// single report string that is handed to each RunScript in turn. A round sorts and runs the
// perpetual scripts, walks the installed packages in dependency order, and ends with the run-once
// scripts that none of those packages lists.
std::string run_postinstall_scripts() {
    ProgressDisplay &display = progress_display();
    display.set_stage_text_id(IDS_PROGRESS_POSTINSTALL);
    display.set_subject_text(std::string());
    display.set_detail_text(std::string());
    display.set_package_bar(0, 1);
    display.set_total_bar(0, 1);

    PackageDatabase db;
    std::vector<packagemeta *> packages;
    for (packagemeta *p : db.dependency_order())
        if (p->installed)
            packages.push_back(p);
    const int64_t n = int64_t(packages.size());

    std::string report;
    // The std::string matters: looping over the bare literal would also visit its terminating null
    // as a fourth stratum.
    for (const char stratum_char : std::string("0_z")) {
        const std::string stratum(1, stratum_char);
        {
            std::vector<ScriptEntry> perpetual;
            PerpetualFindVisitor visitor(perpetual, stratum);
            collect_scripts(visitor);
            std::sort(perpetual.begin(), perpetual.end());
            display.set_subject_text(stratum + "/Perpetual");
            display.set_package_bar(0, int64_t(perpetual.size()));
            RunScript(stratum + "/Perpetual", perpetual).run_all(report);
        }
        int64_t k = 0;
        for (packagemeta *p : packages) {
            std::vector<ScriptEntry> mine;
            for (const ScriptEntry &script : p->script_list())
                if (script.is_run_once_in(stratum))
                    mine.push_back(script);
            const std::string group = stratum + "/" + p->name();
            display.set_subject_text(group);
            display.set_package_bar(0, int64_t(mine.size()));
            RunScript(group, mine).run_all(report);
            // The extra unit stands for the unclaimed scripts: with 3 packages the bar goes 1, 2,
            // 3 of 4 and reaches 4 of 4 after them, then starts over in the next stratum. It also
            // keeps the total above zero when no package is installed.
            display.set_total_bar(++k, n + 1);
        }
        std::vector<ScriptEntry> unclaimed;
        RunFindVisitor visitor(unclaimed, stratum);
        collect_scripts(visitor);
        // Claimed scripts are matched by full path and dropped, so one still found on disk after
        // its package's turn is not run again as unknown. Claims from other strata simply find no
        // match.
        for (packagemeta *p : packages)
            for (const ScriptEntry &claimed : p->script_list()) {
                auto it = std::find_if(unclaimed.begin(), unclaimed.end(), [&](const ScriptEntry &s) {
                    return s.full_path() == claimed.full_path();
                });
                if (it != unclaimed.end())
                    unclaimed.erase(it);
            }
        const std::string group = stratum + "/Unknown package";
        display.set_subject_text(group);
        display.set_package_bar(0, int64_t(unclaimed.size()));
        RunScript(group, unclaimed).run_all(report);
        display.set_total_bar(n + 1, n + 1);
    }
    return report;
}
