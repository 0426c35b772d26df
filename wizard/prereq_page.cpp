// The problems page and the solver worker.
#include "wizard/prereq_page.h"

#include "catalogue/package_db.h"
#include "catalogue/solver.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/state.h"
#include "core/text.h"
#include "install/install_run.h"
#include "resource.h"
#include "wizard/progress_page.h"
#include "wizard/worker.h"

// Solves the package picks on a worker thread and, when problems remain, lets the user settle them
// on a page. The worker and the page share PackageDatabase().solution and prereq_tasks(), the page
// taking over once the worker has reported its result. Whichever side settles the actions then
// calls prereq_finish to complete and log them before the confirm page. The install run gets its
// plan from the same solution through solver_plan.
static BoolOption include_source_option(false, 'I', "include-source", IDS_HELP_INCLUDE_SOURCE);

namespace {

UINT prereq_worker(WorkerRecord &, LPARAM &result) {
    if (prereq_solve()) {
        prereq_finish();
        result = IDD_CONFIRM;
    } else {
        // prereq_finish is not called here: next_pressed or unattended_step must first settle the
        // actions it adds to.
        result = IDD_PREREQ;
    }
    return DependencyCheckFinished;
}

WorkerRecord prereq_record = {"prereq_check", prereq_worker};

// The install run carries out the solver's plan, step for step.
InstallPlan solver_plan() {
    InstallPlan plan;
    for (const PlannedAction &action : PackageDatabase().solution.actions())
        plan.push_back({action.version, action.kind});
    return plan;
}

// The constructor runs during static initialisation and only registers the function; the solution
// is read when the plan is asked for.
struct PlanRegistration {
    PlanRegistration() { set_install_plan_source(solver_plan); }
} plan_registration;

// Line feeds become CR LF: a multi-line edit control breaks lines only there.
std::string with_crlf(const std::string &text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // "a\nb" becomes "a\r\nb". The input must hold bare line feeds, as an existing CR LF would
        // come out as CR CR LF.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

SolveTaskList &prereq_tasks() {
    static SolveTaskList tasks;
    return tasks;
}

bool prereq_solve() {
    ProgressDisplay &display = progress_display();
    display.set_stage_text_id(IDS_PROGRESS_SOLVING);
    display.set_subject_text("");
    display.set_detail_text("");
    SolveTaskList &tasks = prereq_tasks();
    tasks.collect_from_picks();
    return PackageDatabase().solution.solve_tasks(tasks, SOLVE_UPDATE_NONE, use_test_packages);
}

void prereq_finish() {
    SolveResult &solution = PackageDatabase().solution;
    // Uses the tasks prereq_solve collected, so it must run after it. Logging comes last to
    // include the reinstalls and source installs added here.
    solution.add_reinstall_actions(prereq_tasks());
    solution.add_source_installs(include_source_option.value());
    solution.log_actions();
}

std::string prereq_report() {
    return PackageDatabase().solution.problem_report();
}

void start_prereq_thread(HINSTANCE instance, HWND progress_window) {
    start_worker_thread(prereq_record, instance, progress_window);
}

PrereqPage::PrereqPage() {
    size_tracker().add_table(prereq_page_anchors);
}

bool PrereqPage::create() {
    return PropertyPage::create(IDD_PREREQ);
}

void PrereqPage::init_dialog() {
    CheckDlgButton(handle(), IDC_PREREQ_CHECK, BST_CHECKED);
    set_control_font(IDC_PREREQ_EDIT, "MS Shell Dlg", 10, FW_NORMAL);
}

void PrereqPage::page_activated() {
    std::string report = prereq_report();
    Log(LOG_SUMMARY) << report << endLog;
    set_item_wtext(handle(), IDC_PREREQ_EDIT, utf8_to_wide(with_crlf(report)));
    SetFocus(item(IDC_PREREQ_CHECK));
}

int PrereqPage::next_pressed() {
    SolveResult &solution = PackageDatabase().solution;
    if (is_button_checked(IDC_PREREQ_CHECK)) {
        solution.take_default_solutions();
    } else {
        // No is the default button, and only an explicit Yes goes on with the problems unsolved.
        if (mbox_resource(handle(), IDS_PREREQ_UNSOLVED, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return PAGE_STAY;
        Log(LOG_SUMMARY) << "NOTE!  User continued with unsolved problems!  Expect some packages to give "
                            "errors or not function at all."
                         << endLog;
        solution.actions_from_picks();
    }
    prereq_finish();
    return IDD_CONFIRM;
}

int PrereqPage::back_pressed() {
    SolveResult &solution = PackageDatabase().solution;
    // Added first so that apply_to_picks works on a solution that includes the reinstalls. Source
    // installs are left out, unlike in prereq_finish.
    solution.add_reinstall_actions(prereq_tasks());
    solution.apply_to_picks();
    return IDD_CHOOSE;
}

int PrereqPage::unattended_step() {
    // Mode 2 stops at this page; the others take the default solutions whatever the check box
    // says.
    if (unattended_mode == 2)
        return PAGE_STAY;
    PackageDatabase().solution.take_default_solutions();
    prereq_finish();
    return IDD_CONFIRM;
}
