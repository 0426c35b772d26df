// Fetching URLs into files, memory streams and texts.
#include "net/geturl.h"

#include "core/exception.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/state.h"
#include "core/win.h"
#include "net/net_io.h"
#include "net/url_text.h"
#include "streams/io_stream_memory.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Archives are copied in 64 KiB blocks and bodies read into memory NETIO_READ_MAX bytes at a time:
// each read is a call into WinINet (and under Wine a round trip to its server), so a 13 MB index
// read 2 KiB at a time took a second where 64 KiB blocks take a twentieth of it.
constexpr int FILE_BLOCK = 65536;
// The longest body that is given one block of its announced length up front.
constexpr int64_t MEMORY_RESERVE_LIMIT = int64_t(256) << 20;

struct FileCloser {
    void operator()(FILE *f) const {
        if (f)
            fclose(f);
    }
};

std::string errno_text(int err) {
    const char *text = err ? strerror(err) : nullptr;
    return text ? text : "(unknown error)";
}

} // namespace

int get_url_to_file(const std::string &url, const std::string &path, int64_t expected_length,
                    Feedback &feedback) {
    const std::string shown = loggable_url(url);
    Log(LOG_DETAIL) << "get_url_to_file " << shown << " " << path << endLog;
    feedback.refresh_disk_bar();
    feedback.begin_fetch(shown, expected_length);
    // Whatever happens below, no old file is left to be taken for this one.
    unlink_posix(path);

    std::unique_ptr<NetIO> stream(NetIO::open_url(url, false));
    if (!stream)
        return 1;

    const std::string temporary = path + ".tmp";
    // A stale temporary file, read-only perhaps, goes first; "wb" would truncate a writable one.
    unlink_posix(temporary);
    std::unique_ptr<FILE, FileCloser> file(open_file_posix(temporary, "wb", 0644));
    if (!file) {
        int err = errno;
        stream.reset();
        feedback.fatal_open_for_writing(temporary, errno_text(err));
    }
    if (stream->content_length > 0)
        feedback.set_expected_length(stream->content_length);

    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
    feedback.report_fetched_bytes(0);
    std::vector<char> block(FILE_BLOCK);
    int64_t count = 0;
    bool failed = false;
    for (;;) {
        int got = stream->read(block.data(), FILE_BLOCK);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        // Straight to the file's handle: the C library's buffer would only add a copy of every
        // block on its way.
        DWORD written = 0;
        if (!WriteFile(handle, block.data(), DWORD(got), &written, nullptr) || written != DWORD(got)) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "WriteFile() failed: " << err << " writing " << temporary << endLog;
            failed = true;
            break;
        }
        count += got;
        feedback.report_fetched_bytes(count);
    }
    stream.reset();
    if (fclose(file.release()) != 0 && !failed) {
        int err = errno;
        Log(LOG_SUMMARY) << "closing " << temporary << " failed: " << errno_text(err) << endLog;
        failed = true;
    }
    if (!failed && rename_posix(temporary, path) != 0) {
        int err = errno;
        Log(LOG_SUMMARY) << "renaming " << temporary << " to " << path << " failed: " << errno_text(err) << endLog;
        failed = true;
    }
    feedback.refresh_disk_bar();
    if (failed) {
        if (unlink_posix(temporary) != 0) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "deleting " << temporary << " failed: " << err << endLog;
        }
        Log(LOG_SUMMARY) << "get_url_to_file " << shown << " failed after " << count << " bytes; " << path
                         << " not written" << endLog;
        return 1;
    }
    feedback.add_overall_done(count);
    return 0;
}

void fetch_url_into_memory(const std::string &url, io_stream_memory &memory, Feedback &feedback) {
    const std::string shown = loggable_url(url);
    feedback.set_quiet_fetch(install_source == IDC_SOURCE_LOCALDIR);
    feedback.begin_fetch(shown, 0);
    std::unique_ptr<NetIO> stream(NetIO::open_url(url, true));
    if (!stream || !stream->is_open())
        throw new Exception(TOSTRING_LOCATION, "Error opening url", APPERR_IO_ERROR);
    if (stream->content_length > 0)
        feedback.set_expected_length(stream->content_length);
    feedback.report_fetched_bytes(0);
    // A body of known length is gathered in one block of that length, which the memory stream
    // then keeps as it is: no heap block that grows, and one piece for its reader. A length beyond
    // what an index can be, or one that cannot be had, takes a piece per read. Reads go to a
    // block that stays in the processor's cache, and are copied on from there: WinINet also
    // writes them to its cache file, and a 13 MB index read straight into its final block took
    // a third longer under Wine.
    std::unique_ptr<unsigned char[]> whole;
    size_t length = 0, filled = 0;
    if (stream->content_length > 0 && stream->content_length <= MEMORY_RESERVE_LIMIT) {
        length = size_t(stream->content_length);
        whole.reset(new (std::nothrow) unsigned char[length]);
    }
    std::unique_ptr<char[]> block(new char[NETIO_READ_MAX]);
    int64_t count = 0;
    for (;;) {
        int got = stream->read(block.get(), NETIO_READ_MAX);
        if (got < 0) {
            // What arrived before the failure stays in the memory stream.
            if (whole)
                memory.adopt(std::move(whole), filled);
            throw new Exception(TOSTRING_LOCATION, "Error reading url", APPERR_IO_ERROR);
        }
        if (got == 0)
            break;
        if (whole && filled + size_t(got) <= length) {
            std::memcpy(whole.get() + filled, block.get(), size_t(got));
            filled += size_t(got);
        } else {
            // More than the server announced.
            if (whole)
                memory.adopt(std::move(whole), filled);
            ssize_t taken = memory.write(block.get(), size_t(got));
            if (taken < got)
                break;
        }
        count += got;
        feedback.report_fetched_bytes(count);
    }
    if (whole)
        memory.adopt(std::move(whole), filled);
    stream.reset();
    Log(LOG_DETAIL) << "Fetched URL: " << shown << endLog;
}

io_stream_memory *get_url_to_membuf(const std::string &url, Feedback &feedback) {
    std::unique_ptr<io_stream_memory> memory(new io_stream_memory());
    try {
        fetch_url_into_memory(url, *memory, feedback);
    } catch (Exception *e) {
        std::unique_ptr<Exception> owned(e);
        if (e->app_errno() != APPERR_IO_ERROR)
            throw owned.release();
        return nullptr;
    }
    if (memory->seek(0, IO_SEEK_SET) != 0) {
        Log(LOG_DETAIL) << "get_url_to_membuf(): seek (0) failed for membuf!" << endLog;
        return nullptr;
    }
    return memory.release();
}

std::string get_url_to_string(const std::string &url, Feedback &feedback) {
    std::unique_ptr<io_stream_memory> memory(get_url_to_membuf(url, feedback));
    if (!memory)
        return std::string();
    int64_t size = memory->size();
    if (size == 0) {
        Log(LOG_DETAIL) << "get_url_to_string(): couldn't retrieve buffer size, or zero length buffer" << endLog;
        return std::string();
    }
    std::string body(size_t(size), '\0');
    ssize_t got = memory->read(&body[0], body.size());
    body.resize(got > 0 ? size_t(got) : 0);
    size_t nul = body.find('\0');
    if (nul != std::string::npos)
        body.resize(nul);
    return body;
}
