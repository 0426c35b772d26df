// The credential dialogs: OK only with a user, an empty password kept as an empty string, the
// stored answers, no password in the log, and an unattended prompt that answers at once.
#include "wizard/net_auth_dialog.h"

#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "tests/support/screenshot.h"
#include "wizard/window.h"

#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits up to 10 s for the dialog with this caption, then runs `drive` on it from this thread.
std::thread drive_dialog(const wchar_t *caption, std::function<void(HWND)> drive) {
    return std::thread([caption, drive] {
        HWND dialog = nullptr;
        for (int i = 0; i < 200 && !dialog; ++i) {
            dialog = FindWindowW(L"#32770", caption);
            if (!dialog)
                Sleep(50);
        }
        if (dialog)
            drive(dialog);
    });
}

std::string text_of(HWND dialog, int id) {
    wchar_t buffer[256];
    int n = GetDlgItemTextW(dialog, id, buffer, 256);
    return wide_to_codepage(std::wstring(buffer, n), CP_UTF8);
}

std::string log_text() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string path = wide_to_codepage(temp, CP_UTF8) + "kvx-netauth-test-" +
                       std::to_string(GetCurrentProcessId()) + ".log";
    global_log().add_target(LOG_DETAIL, path, false);
    global_log().write_all_targets();
    std::string text = kvx_test::read_file_text(path);
    DeleteFileW(utf8_to_wide(path).c_str());
    return text;
}

class NetAuthDialog : public ::testing::Test {
protected:
    void SetUp() override {
        module_instance = GetModuleHandleW(nullptr);
        unattended_mode = 0;
        net_credentials().clear_all();
    }
    void TearDown() override { unattended_mode = 0; }
};

} // namespace

TEST_F(NetAuthDialog, OkNeedsAUserAndAnEmptyPasswordIsAnEmptyString) {
    struct Seen {
        bool found = false, ok_at_start = true, ok_with_user = false, ok_after_clearing = true;
        std::string server;
    } seen;
    std::thread driver = drive_dialog(L"Proxy Authentication required", [&](HWND dialog) {
        seen.found = true;
        seen.server = text_of(dialog, IDC_NET_AUTH_SERVER);
        seen.ok_at_start = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        SetDlgItemTextW(dialog, IDC_NET_USER, L"proxyuser");
        seen.ok_with_user = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        SetDlgItemTextW(dialog, IDC_NET_USER, L"");
        seen.ok_after_clearing = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        SetDlgItemTextW(dialog, IDC_NET_USER, L"proxyuser");
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);
        wchar_t own[MAX_PATH];
        std::wstring dir(own, GetModuleFileNameW(nullptr, own, MAX_PATH));
        dir = dir.substr(0, dir.rfind(L'\\')) + L"\\..\\test-output";
        CreateDirectoryW(dir.c_str(), nullptr);
        save_window_png(dialog, wide_to_codepage(dir, CP_UTF8) + "\\proxy_auth_dialog.png");
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    GuiGetNetAuth prompter(nullptr);
    EXPECT_EQ(prompter.get_proxy_auth("proxy.test:3128", 0), 0);
    driver.join();
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.ok_at_start);
    EXPECT_TRUE(seen.ok_with_user);
    EXPECT_FALSE(seen.ok_after_clearing);
    EXPECT_EQ(seen.server, "proxy.test:3128");
    const NetCredentials proxy = net_credentials().get(NetCredentialStore::PROXY, "proxy.test:3128");
    ASSERT_TRUE(proxy.user.has_value());
    EXPECT_EQ(*proxy.user, "proxyuser");
    ASSERT_TRUE(proxy.password.has_value());
    EXPECT_EQ(*proxy.password, "");
    EXPECT_FALSE(net_credentials().get(NetCredentialStore::PROXY, "other.test:3128").user.has_value());
}

TEST_F(NetAuthDialog, ServerDialogShowsTheStoredPairAndKeepsThePasswordOutOfTheLog) {
    NetCredentials stored;
    stored.user = std::string("alice");
    stored.password = std::string("old-s3cret");
    uint64_t generation = net_credentials().set(NetCredentialStore::SERVER, "http://a.test:80", stored);
    std::string user_shown, password_shown;
    bool ok_at_start = false;
    std::thread driver = drive_dialog(L"Server Authentication required", [&](HWND dialog) {
        user_shown = text_of(dialog, IDC_NET_USER);
        password_shown = text_of(dialog, IDC_NET_PASSWD);
        ok_at_start = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        SetDlgItemTextW(dialog, IDC_NET_PASSWD, L"n\u00e9w-s3cret");
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    GuiGetNetAuth prompter(nullptr);
    EXPECT_EQ(prompter.get_server_auth("http://a.test:80", generation), 0);
    driver.join();
    EXPECT_EQ(user_shown, "alice");
    EXPECT_EQ(password_shown, "old-s3cret");
    EXPECT_TRUE(ok_at_start);
    NetCredentials now = net_credentials().get(NetCredentialStore::SERVER, "http://a.test:80");
    EXPECT_EQ(now.user.value_or("-"), "alice");
    EXPECT_EQ(now.password.value_or("-"), "n\xc3\xa9w-s3cret");
    EXPECT_GT(now.generation, generation);
    std::string log = log_text();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(NetAuthDialog, FtpPromptStartsFromNothing) {
    NetCredentials old;
    old.user = std::string("old");
    old.password = std::string("old");
    net_credentials().set(NetCredentialStore::FTP, "", old);
    std::string user_shown = "-";
    std::thread driver = drive_dialog(L"FTP Authentication required", [&](HWND dialog) {
        user_shown = text_of(dialog, IDC_NET_USER);
        SetDlgItemTextW(dialog, IDC_NET_USER, L"ftpuser");
        SetDlgItemTextW(dialog, IDC_NET_PASSWD, L"pw");
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    GuiGetNetAuth prompter(nullptr);
    EXPECT_EQ(prompter.get_ftp_auth(), 0);
    driver.join();
    EXPECT_EQ(user_shown, "");
    NetCredentials ftp = net_credentials().get(NetCredentialStore::FTP, "");
    EXPECT_EQ(ftp.user.value_or("-"), "ftpuser");
    EXPECT_EQ(ftp.password.value_or("-"), "pw");
}

TEST_F(NetAuthDialog, UnattendedPromptAnswersCancelAtOnce) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        unattended_mode = mode;
        GuiGetNetAuth prompter(nullptr);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(prompter.get_proxy_auth("proxy.test:3128", 0), 1);
        EXPECT_EQ(prompter.get_server_auth("http://a.test:80", 0), 1);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
        EXPECT_EQ(FindWindowW(L"#32770", L"Proxy Authentication required"), nullptr);
        EXPECT_FALSE(net_credentials().get(NetCredentialStore::PROXY, "proxy.test:3128").user.has_value());
    }
    unattended_mode = 0;
    std::string log = log_text();
    EXPECT_NE(log.find("Proxy authentication required, but the run is unattended: no credentials asked, the "
                       "request fails"),
              std::string::npos);
    EXPECT_NE(log.find("Server authentication required, but the run is unattended"), std::string::npos);
}

namespace {

struct CaptionCount {
    const wchar_t *caption;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_dialog(HWND window, LPARAM lparam) {
    auto *count = reinterpret_cast<CaptionCount *>(lparam);
    wchar_t cls[16], text[128];
    if (IsWindowVisible(window) && GetClassNameW(window, cls, 16) && wcscmp(cls, L"#32770") == 0 &&
        GetWindowTextW(window, text, 128) && wcscmp(text, count->caption) == 0)
        count->found.push_back(window);
    return TRUE;
}

// The visible credential dialogs with this caption, of every thread of the process.
std::vector<HWND> open_dialogs(const wchar_t *caption) {
    CaptionCount count{caption, {}};
    EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&count));
    return count.found;
}

// Ends the test program with a message when a test is still running after `seconds`: a deadlock
// must fail the test, not stall the run.
class Watchdog {
public:
    explicit Watchdog(int seconds) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, seconds] {
            if (WaitForSingleObject(done_, DWORD(seconds) * 1000) == WAIT_TIMEOUT) {
                fprintf(stderr, "credential prompts still blocked after %d s: deadlock\n", seconds);
                fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        });
    }
    ~Watchdog() {
        SetEvent(done_);
        thread_.join();
        CloseHandle(done_);
    }

private:
    HANDLE done_;
    std::thread thread_;
};

// Handles this thread's messages for about `ms` milliseconds, as a window thread does.
void pump_for(DWORD ms) {
    DWORD until = GetTickCount() + ms;
    for (DWORD now = GetTickCount(); int(until - now) > 0; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Answers the next dialog with this caption that is not `skip`: user and password, then OK.
HWND answer_next(const wchar_t *caption, const wchar_t *user, HWND skip = nullptr) {
    for (int i = 0; i < 200; ++i) {
        for (HWND dialog : open_dialogs(caption))
            if (dialog != skip) {
                SetDlgItemTextW(dialog, IDC_NET_USER, user);
                SetDlgItemTextW(dialog, IDC_NET_PASSWD, L"pw");
                PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
                return dialog;
            }
        Sleep(50);
    }
    return nullptr;
}

} // namespace

// Two fetches refused by the same server at once (the speed estimator's threads): one dialog, and
// the second thread takes the answer of the first instead of asking again.
TEST_F(NetAuthDialog, ConcurrentRefusalsOfOneServerShowOneDialog) {
    Watchdog watchdog(30);
    const wchar_t *caption = L"Server Authentication required";
    GuiGetNetAuth prompter(nullptr);
    std::atomic<int> results[2] = {{-1}, {-1}};
    std::thread first([&] { results[0] = prompter.get_server_auth("http://mirror.test:80", 0); });
    std::thread second([&] { results[1] = prompter.get_server_auth("http://mirror.test:80", 0); });
    size_t most_at_once = 0;
    int dialogs_seen = 0;
    HWND last = nullptr;
    // Both threads have asked once both have returned; count every dialog until then and a
    // moment after.
    for (int i = 0; i < 300 && (results[0] < 0 || results[1] < 0); ++i) {
        std::vector<HWND> now = open_dialogs(caption);
        most_at_once = std::max(most_at_once, now.size());
        if (!now.empty() && now.front() != last) {
            ++dialogs_seen;
            last = now.front();
            SetDlgItemTextW(last, IDC_NET_USER, L"mirror-user");
            PostMessageW(GetDlgItem(last, IDOK), BM_CLICK, 0, 0);
        }
        Sleep(20);
    }
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(dialogs_seen, 1);
    EXPECT_EQ(most_at_once, 1u);
    EXPECT_EQ(net_credentials().get(NetCredentialStore::SERVER, "http://mirror.test:80").user.value_or("-"),
              "mirror-user");
}

// A worker's dialog is owned by a window of the window thread; the window thread asking for
// another server meanwhile waits for its turn without blocking the worker's dialog, and then
// shows its own. Holding a lock across the dialog deadlocks here: the worker's dialog cannot
// re-enable its owner while the owner's thread waits for that lock.
TEST_F(NetAuthDialog, WindowThreadWaitsForItsTurnWithoutBlockingAWorkersDialog) {
    Watchdog watchdog(30);
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    const wchar_t *caption = L"Server Authentication required";
    GuiGetNetAuth prompter(owner);
    std::atomic<int> worker_result{-1};
    std::thread worker([&] { worker_result = prompter.get_server_auth("http://a.test:80", 0); });
    // The worker's dialog first (its owner's thread goes on handling messages, as the window
    // thread does); then the window thread asks while it is open.
    for (int i = 0; i < 200 && open_dialogs(caption).empty(); ++i)
        pump_for(50);
    std::vector<HWND> shown = open_dialogs(caption);
    EXPECT_EQ(shown.size(), 1u);
    HWND worker_dialog = shown.empty() ? nullptr : shown.front();
    std::thread driver([&] {
        Sleep(500);
        answer_next(caption, L"user-a");
        // The window thread's own dialog, once the worker's has gone.
        answer_next(caption, L"user-b", worker_dialog);
    });
    int window_result = prompter.get_server_auth("http://b.test:80", 0);
    driver.join();
    worker.join();
    DestroyWindow(owner);
    EXPECT_EQ(worker_result, 0);
    EXPECT_EQ(window_result, 0);
    EXPECT_EQ(net_credentials().get(NetCredentialStore::SERVER, "http://a.test:80").user.value_or("-"), "user-a");
    EXPECT_EQ(net_credentials().get(NetCredentialStore::SERVER, "http://b.test:80").user.value_or("-"), "user-b");
}
