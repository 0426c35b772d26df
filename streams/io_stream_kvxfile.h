// A stream on a file of the installation, named by its POSIX path and mapped to a native path
// through the mount table; executables get their execute bits and program files may be
// compressed with Compact OS when closed.
#pragma once

#include "streams/io_stream_file.h"

#include <string>

class StringChoiceOption;

class io_stream_kvxfile : public io_stream_file {
public:
    // Maps `posix_path` and opens it like io_stream_file. A name containing ".exe" or ".dll"
    // gets the execute bits. A failed open is logged and shows as error(); a path that maps to
    // no native path fails with error 22 when a mode is given.
    io_stream_kvxfile(const std::string &posix_path, const std::string &mode, unsigned permissions);
    ~io_stream_kvxfile() override;

    // The Compact OS algorithm recorded at open, -1 none.
    int compact_algorithm() const { return compact_algorithm_; }

protected:
    void compact_done(const CompactOutcome &outcome) override;
};

// "/" in front of a relative path and one '/' for each run of them; nothing else changes.
std::string normalize_posix_path(const std::string &path);
// The algorithm a file written at `posix_path` (as given) is compressed with, or -1: only
// under "/bin/", "/sbin/" or "/usr/"; DLLs and shared objects only from the MinGW sys-root or
// the runtime DLL; never already compressed ".bz2", ".gz", ".xz" files.
int compact_os_choice(const std::string &posix_path, int algorithm);
// The option "compact-os" (-1 when absent).
extern StringChoiceOption compact_os_option;
// Whether Compact OS is still tried in this run (Windows 10 or later, no error yet).
bool compact_os_enabled();
