// The index worker "ini": loads the package indexes on its own thread while the wizard waits on
// the progress page.
#pragma once

#include "core/win.h"

// Starts the worker over the progress page's window; it posts IndexLoaded with lparam 1 when
// the package database was loaded, else 0. The start function of RunIndexLoad.
void start_ini_thread(HINSTANCE instance, HWND progress_window);
