// The install and post-install workers, started by the progress page for RunInstall and
// RunPostInstall.
#include "install/install_run.h"
#include "install/postinstall.h"
#include "resource.h"
#include "wizard/gui_feedback.h"
#include "wizard/postinstall_page.h"
#include "wizard/progress_page.h"
#include "wizard/worker.h"

namespace {

UINT install_body(WorkerRecord &record, LPARAM &result) {
    GuiFeedback feedback(record.window);
    run_install(record.window, feedback, current_install_plan());
    result = 0;
    return InstallFinished;
}

UINT postinstall_body(WorkerRecord &, LPARAM &result) {
    std::string report = run_postinstall_scripts();
    // Handed over before the result is posted: the window thread reads it only afterwards.
    postinstall_results_page.set_report(report);
    result = report.empty() ? IDD_DESKTOP : IDD_POSTINSTALL;
    return PostInstallFinished;
}

WorkerRecord install_record = {"install", install_body};
WorkerRecord postinstall_record = {"postinstall", postinstall_body};

void start_install_thread(HINSTANCE instance, HWND owner) {
    start_worker_thread(install_record, instance, owner);
}

void start_postinstall_thread(HINSTANCE instance, HWND owner) {
    start_worker_thread(postinstall_record, instance, owner);
}

struct Registration {
    Registration() {
        set_worker_start(RunInstall, start_install_thread);
        set_worker_start(RunPostInstall, start_postinstall_thread);
    }
} registration;

} // namespace
