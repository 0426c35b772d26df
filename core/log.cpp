// The two-level log: entries are kept in memory with their commit time and written to every
// target file once, at exit.
#include "core/log.h"

#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/text.h"
#include "core/win.h"
#include "resource.h"
#include "streams/io_stream.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <io.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

BoolOption verbose_option(false, 'v', "verbose", IDS_HELP_VERBOSE);

struct LogEntry {
    LogEntry *next = nullptr;
    int level;
    // The commit time as the system clock gives it (100-nanosecond units since 1601), turned
    // into local time only when the files are written: the C library's time() reads the time
    // zone on every call, which made committing a message cost microseconds.
    int64_t time;
    std::string text;
};

int64_t system_clock_now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Seconds since 1970 of a system clock reading.
__time64_t unix_seconds(int64_t system_time) {
    const int64_t units_per_second = 10000000;
    const int64_t from_1601_to_1970 = 11644473600LL * units_per_second;
    return static_cast<__time64_t>((system_time - from_1601_to_1970) / units_per_second);
}

struct LogTarget {
    int level;
    std::string path;
    bool append;
};

// The log's state lives on the heap and is never freed: worker threads may still log while the
// C library runs static destructors at exit.
struct LogState {
    std::mutex lock;
    LogEntry *head = nullptr;
    LogEntry **tail = &head;
    LogEntry *last = nullptr;
    std::map<std::string, LogTarget, CaseInsensitiveLess> targets;
    bool writing = false;
};

LogState &state() {
    static LogState *s = new LogState;
    return *s;
}

// The console shows wide text whatever its code page: a console gets the text through
// WriteConsoleW; a pipe or a file gets the UTF-8 bytes as they are.
void echo_to_console(const std::string &text) {
    std::fflush(stdout);
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD console_mode = 0;
    if (out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &console_mode)) {
        const std::wstring wide = utf8_to_wide(text) + L"\n";
        DWORD written = 0;
        if (WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void write_target(const LogTarget &target, const LogEntry *first, const LogEntry *last) {
    LogState &s = state();
    if (s.writing)
        return;
    s.writing = true;
    std::string url = "file://" + target.path;
    io_stream::make_path(PARENT_DIR_OF, url, 0755);
    std::unique_ptr<io_stream> out(io_stream::open(url, target.append ? "at" : "wt", 0644));
    if (!out || out->error() != 0)
        fatal(nullptr, IDS_CANNOT_OPEN_LOG, target.path.c_str());
    // Write errors are ignored: there is nowhere left to report them.
    char stamp[100];
    size_t stamp_length = 0;
    __time64_t stamp_time = -1;
    for (const LogEntry *e = first; e; e = e->next) {
        if (e->level >= target.level) {
            __time64_t t = unix_seconds(e->time);
            // Consecutive entries mostly share their second: the stamp is made once for each.
            if (t != stamp_time) {
                struct tm *local = _localtime64(&t);
                stamp_length = local ? std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", local) : 0;
                stamp_time = t;
            }
            size_t n = stamp_length;
            out->write(stamp, n);
            out->write(e->text.data(), e->text.size());
            if (e->text.empty() || e->text.back() != '\n')
                out->write("\n", 1);
        }
        if (e == last)
            break;
    }
    out->close();
    out.reset();
    s.writing = false;
}

void vcommit(int level, const char *fmt, va_list args) {
    char buf[8192];
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    if (n < 0)
        buf[0] = '\0';
    std::string text(buf);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    global_log().commit(level, std::move(text));
}

} // namespace

LogFile::LogFile() : std::ostream(nullptr) {}

LogFile::~LogFile() = default;

LogStream *LogFile::open_entry(int level) {
    if (level != LOG_DETAIL && level != LOG_SUMMARY)
        throw new std::invalid_argument("Invalid log_level");
    return new LogStream(*this, level);
}

void LogFile::clear_targets() {
    state().targets.clear();
}

void LogFile::add_target(int level, const std::string &path, bool append) {
    LogState &s = state();
    s.targets.erase(path);
    s.targets.emplace(path, LogTarget{level, path, append});
}

std::string LogFile::target_path(int level) const {
    for (const auto &t : state().targets)
        if (t.second.level == level)
            return t.second.path;
    return "<no log was in use>";
}

void LogFile::write_all_targets() {
    LogState &s = state();
    // Entries committed while the files are written (by threads still running) are left out, so
    // every file ends at the same entry.
    const LogEntry *first, *last;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        first = s.head;
        last = s.last;
    }
    for (const auto &t : s.targets)
        write_target(t.second, first, last);
}

void LogFile::commit(int level, const std::string &text) {
    commit(level, std::string(text));
}

void LogFile::commit(int level, std::string &&text) {
    if (level > LOG_DETAIL || verbose_option.value())
        echo_to_console(text);
    LogEntry *e = new LogEntry;
    e->level = level;
    e->time = system_clock_now();
    e->text = std::move(text);
    LogState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    *s.tail = e;
    s.tail = &e->next;
    s.last = e;
}

LogFile &global_log() {
    static LogFile *log = new LogFile;
    return *log;
}

LogStream::LogStream(LogFile &owner, int level) : std::ostream(nullptr), owner_(owner), level_(level) {
    rdbuf(&buf_);
}

LogStream::~LogStream() = default;

void LogStream::commit() {
    owner_.commit(level_, buf_.str());
    buf_.str(std::string());
}

std::ostream &finish_log_entry(std::ostream &os) {
    if (LogStream *ls = dynamic_cast<LogStream *>(&os))
        ls->commit();
    return os;
}

std::ostream &endLog(std::ostream &os) {
    if (LogStream *ls = dynamic_cast<LogStream *>(&os)) {
        ls->commit();
        delete ls;
    }
    return os;
}

void log_detail_printf(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vcommit(LOG_DETAIL, fmt, args);
    va_end(args);
}

void log_summary_printf(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vcommit(LOG_SUMMARY, fmt, args);
    va_end(args);
}
