// File facts and finishing touches the stream layer needs from Windows: the size of a file, its
// last-write time, and Compact OS compression of a newly written file.
#pragma once

#include <cstdint>

// Compact OS algorithms (the option "compact-os").
enum { COMPACT_XPRESS4K = 0, COMPACT_LZX = 1, COMPACT_XPRESS8K = 2, COMPACT_XPRESS16K = 3 };

// Size in bytes (64-bit) of the file at a long wide path, or -1 when it cannot be opened.
int64_t file_size_wide(wchar_t *path);

// Result of set_write_time_wide's Compact OS step.
struct CompactOutcome {
    int result = 2;     // 1 applied, 0 not beneficial, -1 error, 2 not tried
    uint32_t error = 0; // the Windows error of a failure
};

// Opens the file for writing attributes, applies Compact OS when `compact_algorithm` is 0 or
// more (outcome in `compact`), then sets the last-write time to `unix_time` (seconds since
// 1970 UTC). 0 done; 1 the file could not be opened or the time not set (GetLastError tells).
int set_write_time_wide(wchar_t *path, int64_t unix_time, int compact_algorithm, CompactOutcome *compact);
// The same on a file already open for writing (`file` is a HANDLE): no second open, so a freshly
// written file is finished with the calls that wrote it. Nothing may be written through the
// handle afterwards, or the time moves again. 0 done, 1 not.
int set_write_time_handle(void *file, int64_t unix_time, int compact_algorithm, CompactOutcome *compact);

// Compact OS compression of an open file (FSCTL_SET_EXTERNAL_BACKING); `file` is a HANDLE.
// 1 applied, 0 not beneficial, -1 error (GetLastError tells).
int set_compact_os(void *file, int algorithm);
