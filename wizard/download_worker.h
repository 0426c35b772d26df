// The download worker "download": fetches the plan's archives on its own thread while the
// wizard waits on the progress page.
#pragma once

#include "core/win.h"

// Starts the worker over the progress page's window; it posts DownloadFinished with the next
// page (213 the chooser, 216 the progress page with the download task again, 219 the finish
// page) or 215, the install request. The start function of RunDownload.
void start_download_thread(HINSTANCE instance, HWND progress_window);
