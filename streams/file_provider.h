// The "file://" provider: native Windows paths (the local package directory, the settings
// file in the start directory, the logs).
#pragma once

#include "streams/io_stream.h"

class FileProvider : public IOStreamProvider {
public:
    // True for an existing file that is neither a directory nor a device.
    int exists(const std::string &path) const override;
    // 0 removed or not there, 1 failure. A directory is moved aside to path + "old-N" instead
    // (and reports 1); a read-only file loses the flag and is deleted.
    int remove(const std::string &path) const override;
    // Type 0: a symbolic link `from` with the target text `to`; other types fail (1).
    int mklink(const std::string &from, const std::string &to, int type) const override;
    // A new io_stream_file.
    io_stream *open(const std::string &path, const std::string &mode, unsigned permissions) const override;
    // Renames, replacing an existing target; 1 on failure or an empty path.
    int move(const std::string &from, const std::string &to) const override;
    // kind 0: the directory `path`; kind 1: the parents of the file `path`.
    int make_dirs(int kind, const std::string &path, unsigned mode) const override;
};

// Moves the directory at `native_path` aside to native_path + "old-N" (the first N that is
// free) and logs the warning naming `shown_name`. False (logged) when no name is free or the
// rename fails; the directory then stays where it was. For both file providers.
bool move_directory_aside(const std::string &native_path, const std::string &shown_name);
