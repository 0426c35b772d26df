// How full the volume of a path is, for the progress page's disk bar.
#pragma once

#include <string>

// Used space of the volume holding the native directory `path`, in percent (100 - free to the
// caller * 100 / total, truncated); 0 when the volume cannot be asked (logged) or is empty.
int disk_usage_percent(const std::string &path);
