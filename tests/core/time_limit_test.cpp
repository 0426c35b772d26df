// The time limit every test program runs its tests under: a test that never ends fails with its
// name and the limit, and the program ends with a failure, long before CTest's own time-out.
#include "core/text.h"
#include "core/win.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Run only as the child of the test below: it never ends by itself.
TEST(TimeLimit, DISABLED_NeverEnds) {
    std::atomic<bool> forever{true};
    while (forever)
        Sleep(10);
}

TEST(TimeLimit, ATestThatNeverEndsFailsWithItsName) {
    wchar_t own[MAX_PATH], temp[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    const std::wstring output =
        std::wstring(temp) + L"kvx-time-limit-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    std::wstring command = L"\"" + std::wstring(own) +
                           L"\" --gtest_filter=TimeLimit.DISABLED_NeverEnds --gtest_also_run_disabled_tests";
    STARTUPINFOW si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi;
    SetEnvironmentVariableW(L"KVX_TEST_TIME_LIMIT", L"2");
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"KVX_TEST_TIME_LIMIT", nullptr);
    CloseHandle(out);
    ASSERT_TRUE(started);
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child ran on past its limit of 2 s";
    EXPECT_EQ(code, 1u);
    const std::string text = kvx_test::read_file_text(output);
    DeleteFileW(output.c_str());
    EXPECT_NE(text.find("[  TIMEOUT ] TimeLimit.DISABLED_NeverEnds did not finish within 2 s"),
              std::string::npos)
        << text;
}

} // namespace
