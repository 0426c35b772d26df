// Running Windows processes as the files-in-use procedure sees them: which processes have a file
// loaded as a module, their display names, and stopping them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RunningProcess {
public:
    explicit RunningProcess(uint32_t id) : id_(id) {}

    // Every process id the system reports; empty (logged) when it cannot say.
    static std::vector<RunningProcess> list_all();
    // Those of list_all that have the file at the long wide path loaded, in the same order.
    static std::vector<RunningProcess> list_using_module(const std::wstring &path);

    // Whether one of the process's modules is the file at `path`. Names are compared ignoring
    // case, with "\\?\", "\\?\UNC\" and the plain forms taken alike. No for a process that
    // cannot be opened.
    bool uses_module(const std::wstring &path) const;
    // Executable path + " (pid " + id + ")", the path empty when it cannot be read.
    std::string display_name() const;
    // Level 0 asks the process to terminate (kill.exe -TERM), 1 kills it (kill.exe -KILL),
    // 2 and above terminates it forcibly (TerminateProcess). Failures are only logged.
    void kill(int level) const;

    uint32_t id() const { return id_; }

private:
    uint32_t id_;
};
