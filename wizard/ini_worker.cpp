// The index worker: runs the index acquisition with a feedback on the progress page.
#include "wizard/ini_worker.h"

#include "catalogue/index_acquisition.h"
#include "wizard/gui_feedback.h"
#include "wizard/progress_page.h"
#include "wizard/worker.h"

namespace {

UINT load_indexes(WorkerRecord &record, LPARAM &result) {
    GuiFeedback feedback(record.window);
    result = load_package_index(feedback) ? 1 : 0;
    return IndexLoaded;
}

WorkerRecord ini_record = {"ini", load_indexes};

} // namespace

void start_ini_thread(HINSTANCE instance, HWND progress_window) {
    start_worker_thread(ini_record, instance, progress_window);
}
