// The "kvxfile://" provider: POSIX paths inside the installation, mapped to native paths
// through the mount table.
#pragma once

#include "streams/io_stream.h"

class KvxFileProvider : public IOStreamProvider {
public:
    // True when the mapped path exists: files, directories and devices all count.
    int exists(const std::string &path) const override;
    // 0 removed or not there (a directory moved aside counts as removed), 1 failure.
    int remove(const std::string &path) const override;
    // Type 0: a symbolic link at `from` with the target text `to` as given; type 1: a hard
    // link, or a copy with mode 0644 when linking fails. 0 success, 1 failure.
    int mklink(const std::string &from, const std::string &to, int type) const override;
    // A new io_stream_kvxfile.
    io_stream *open(const std::string &path, const std::string &mode, unsigned permissions) const override;
    int move(const std::string &from, const std::string &to) const override;
    int make_dirs(int kind, const std::string &path, unsigned mode) const override;
};
