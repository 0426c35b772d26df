// Every test program prepares the process the way the program's start-up does, so files the tests
// create get their ACLs from the real well-known SIDs and token; and every test runs under a time
// limit, so a wait without end or code that never stops fails with the test's name instead of
// running into CTest's time-out with nothing said.
#include "core/security.h"
#include "core/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Seconds one test may take; KVX_TEST_TIME_LIMIT overrides it.
constexpr unsigned default_limit_seconds = 120;

struct RunningTest {
    std::mutex lock;
    std::string name;
    ULONGLONG started = 0;
    bool running = false;
};

RunningTest &running_test() {
    static RunningTest *test = new RunningTest; // the watchdog may look at it during exit
    return *test;
}

unsigned limit_seconds() {
    wchar_t value[32];
    DWORD n = GetEnvironmentVariableW(L"KVX_TEST_TIME_LIMIT", value, 32);
    if (n > 0 && n < 32) {
        unsigned long seconds = wcstoul(value, nullptr, 10);
        if (seconds > 0)
            return static_cast<unsigned>(seconds);
    }
    return default_limit_seconds;
}

// The limit is read before the thread starts: a test may set the variable for a child it starts.
ULONGLONG limit_ms = 0;

DWORD WINAPI watch_tests(void *) {
    for (;;) {
        Sleep(1000);
        RunningTest &test = running_test();
        std::string name;
        {
            std::lock_guard<std::mutex> guard(test.lock);
            if (!test.running || GetTickCount64() - test.started < limit_ms)
                continue;
            name = test.name;
        }
        const std::string message = "[  TIMEOUT ] " + name + " did not finish within " +
                                    std::to_string(limit_ms / 1000) +
                                    " s: a wait without a bound, or code that does not stop\n";
        std::fputs(message.c_str(), stdout);
        std::fflush(stdout);
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
        // The test's own thread is stuck: end the whole program, failing.
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

class TestTimer : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &info) override {
        RunningTest &test = running_test();
        std::lock_guard<std::mutex> guard(test.lock);
        test.name = std::string(info.test_suite_name()) + "." + info.name();
        test.started = GetTickCount64();
        test.running = true;
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        RunningTest &test = running_test();
        std::lock_guard<std::mutex> guard(test.lock);
        test.running = false;
    }
};

class ProcessSetup : public ::testing::Environment {
public:
    void SetUp() override {
        process_security.create_standard_sids();
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestTimer);
        limit_ms = static_cast<ULONGLONG>(limit_seconds()) * 1000;
        if (HANDLE watchdog = CreateThread(nullptr, 0, watch_tests, nullptr, 0, nullptr))
            CloseHandle(watchdog);
    }
};

const ::testing::Environment *const process_setup = ::testing::AddGlobalTestEnvironment(new ProcessSetup);

} // namespace
