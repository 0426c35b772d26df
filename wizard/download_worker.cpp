// The download worker's thread: the plan of the run, a feedback on the progress page, and the
// download task again when the worker asks for another run.
#include "wizard/download_worker.h"

#include "catalogue/solver.h"
#include "net/download.h"
#include "wizard/gui_feedback.h"
#include "wizard/progress_page.h"
#include "wizard/worker.h"

namespace {

UINT download_archives(WorkerRecord &record, LPARAM &result) {
    GuiFeedback feedback(record.window);
    const int next = run_download(solve_result().actions(), feedback, record.instance, record.window);
    if (next == DOWNLOAD_RUN_AGAIN)
        progress_page.set_next_task(RunDownload);
    result = next;
    return DownloadFinished;
}

WorkerRecord download_record = {"download", download_archives};

} // namespace

void start_download_thread(HINSTANCE instance, HWND progress_window) {
    start_worker_thread(download_record, instance, progress_window);
}
