// Screenshots of windows for tests.
#pragma once

#include "core/win.h"

#include <string>

// Saves what the screen shows of the window as an RGB PNG at the UTF-8 path; false when it cannot.
bool save_window_png(HWND window, const std::string &path);
