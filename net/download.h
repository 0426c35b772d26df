// The download worker's work: every archive the plan installs that has no valid copy in the
// local package directory is fetched from its sites in order into the per-site directory and
// checked for size and digest, up to four archives at a time, and the outcome becomes the next
// page, a retry or the end of the run. Also dialog 224, which asks what to do after failed
// downloads.
#pragma once

#include "catalogue/solver.h"
#include "core/win.h"

#include <string>
#include <vector>

class Feedback;
class packagesource;

// Results of run_download besides the end of the program.
enum DownloadResult {
    DOWNLOAD_BACK_TO_CHOOSER = 213, // the package chooser
    DOWNLOAD_INSTALL_NEXT = 215,    // the install request
    DOWNLOAD_RUN_AGAIN = 216,       // the progress page with the download task again
    DOWNLOAD_FINISHED = 219,        // the finish page
};

// Versions whose archive failed in the current run of the worker, and their "name-version"
// lines, each ended by "\r\n", for dialog 224.
extern std::vector<VersionHandle> download_failures;
extern std::string download_error_text;
// The unattended retry budget of the whole process: five runs at most, never reset.
extern int download_retries_left;

// Pass 1 totals what is to be fetched, pass 2 fetches it (the cache checks and their boxes on the
// calling thread, the downloads on up to four threads of their own). Returns a DownloadResult; a run whose
// unattended retries or whose user gave up ends the program with exit code 1 and note 141. A
// corrupt local copy that the user keeps is fatal (string 119); an input/output error while
// checking a download propagates as Exception* after the file is deleted. Dialog 224 and message
// boxes are owned by `owner`; `instance` holds the dialog template.
int run_download(const std::vector<PlannedAction> &plan, Feedback &feedback, HINSTANCE instance, HWND owner);

// Fetches one archive from the record's sites in order into the per-site path below local_dir,
// moving on after a site that fails or serves a corrupt copy (which is deleted). True once a copy
// passed the size and digest checks; it is then the record's local path. An archive path that
// would leave local_dir is refused and logged. May run on several threads at once for different
// records, each with a feedback of its own.
bool download_archive(packagesource &record, Feedback &feedback);

// Dialog 224: ends with the id of the button clicked (Retry 4, Back 509, Abort 3 for "Cancel",
// Ignore 5 for "&Continue"); Escape does not end it.
INT_PTR CALLBACK download_errors_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
