// The problems page (dialog 220) and the solver worker "prereq_check": the worker solves the
// picks and sends the wizard to the confirmation page, or here when problems remain; the page
// shows them with their solutions and goes on with the default solutions or, confirmed, without.
#pragma once

#include "wizard/property_page.h"

#include <string>

class SolveTaskList;

class PrereqPage : public PropertyPage {
public:
    PrereqPage();
    // Creates the page from dialog 220.
    bool create();

    // Ticks "accept default problem solutions" and gives the report its font.
    void init_dialog() override;
    // Shows (and logs) the report of the last solve.
    void page_activated() override;
    // The default solutions when ticked, else, once box 187 is answered Yes, the plan straight
    // from the picks; then the confirmation page. No stays (-1).
    int next_pressed() override;
    // The plan written back into the picks; then the chooser.
    int back_pressed() override;
    // "package-manager" waits for the user; otherwise the default solutions and on.
    int unattended_step() override;
};

// The process-wide task list of the solver worker, rebuilt from the picks before every solve.
SolveTaskList &prereq_tasks();
// Shows the stage "Solving dependencies...", rebuilds the task list from the picks and solves it
// with use_test_packages; true when no problem remains.
bool prereq_solve();
// Completes the plan: reinstalls, source installs with "include-source", and the plan logged.
void prereq_finish();
// The problem report of the last solve.
std::string prereq_report();
// Starts the solver worker over the progress page's window; it posts DependencyCheckFinished
// with 225 or 220.
void start_prereq_thread(HINSTANCE instance, HWND progress_window);
