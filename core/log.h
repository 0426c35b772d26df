// The two-level log: every message is kept in memory with its time and the files are written
// once, at exit, so they can move during the run without losing what was logged before.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

enum { LOG_DETAIL = 1, LOG_SUMMARY = 2 };

class LogStream;

class LogFile : public std::ostream {
public:
    LogFile();
    ~LogFile() override;

    // A new stream for one message at level 1 or 2, owned by the caller; any other level throws
    // new std::invalid_argument("Invalid log_level").
    LogStream *open_entry(int level);

    // Forgets every target; no file is touched.
    void clear_targets();
    // Replaces the target with the same path (compared ignoring case), if any.
    void add_target(int level, const std::string &path, bool append);
    // Path of the first target of exactly this level, else "<no log was in use>".
    std::string target_path(int level) const;
    // Writes every target's file; only exit_program calls it. A file that cannot be opened is
    // fatal (string 111).
    void write_all_targets();

    // Commits one message (used by finish_log_entry and the printf helpers).
    void commit(int level, const std::string &text);
    void commit(int level, std::string &&text);
};

// The process-wide log.
LogFile &global_log();

class LogStream : public std::ostream {
public:
    LogStream(LogFile &owner, int level);
    ~LogStream() override;
    // Commits the text streamed so far as one entry and empties the buffer.
    void commit();

private:
    std::stringbuf buf_;
    LogFile &owner_;
    int level_;
};

// Stream manipulator: commits a LogStream's text as one entry; does nothing on other streams.
std::ostream &finish_log_entry(std::ostream &os);

// printf-style messages (C99 rules, cut to 8191 bytes, one trailing newline removed).
void log_detail_printf(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
void log_summary_printf(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// Usual form of a message: Log(LOG_SUMMARY) << "text " << n << endLog;
// Log(level) opens an entry that commits and frees itself at endLog.
#define Log(level) (*global_log().open_entry(level))
std::ostream &endLog(std::ostream &os);
