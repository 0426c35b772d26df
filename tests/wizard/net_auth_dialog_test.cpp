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

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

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
        NetCredentialStore &store = net_credentials();
        store.server = NetCredentials();
        store.proxy = NetCredentials();
        store.ftp = NetCredentials();
    }
    void TearDown() override { unattended_mode = 0; }
};

} // namespace

TEST_F(NetAuthDialog, OkNeedsAUserAndAnEmptyPasswordIsAnEmptyString) {
    struct Seen {
        bool found = false, ok_at_start = true, ok_with_user = false, ok_after_clearing = true;
    } seen;
    std::thread driver = drive_dialog(L"Proxy Authentication required", [&](HWND dialog) {
        seen.found = true;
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
    EXPECT_EQ(prompter.get_proxy_auth(), 0);
    driver.join();
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.ok_at_start);
    EXPECT_TRUE(seen.ok_with_user);
    EXPECT_FALSE(seen.ok_after_clearing);
    const NetCredentials &proxy = net_credentials().proxy;
    ASSERT_TRUE(proxy.user.has_value());
    EXPECT_EQ(*proxy.user, "proxyuser");
    ASSERT_TRUE(proxy.password.has_value());
    EXPECT_EQ(*proxy.password, "");
    EXPECT_FALSE(net_credentials().server.user.has_value());
}

TEST_F(NetAuthDialog, ServerDialogShowsTheStoredPairAndKeepsThePasswordOutOfTheLog) {
    net_credentials().server.user = std::string("alice");
    net_credentials().server.password = std::string("old-s3cret");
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
    EXPECT_EQ(prompter.get_server_auth(), 0);
    driver.join();
    EXPECT_EQ(user_shown, "alice");
    EXPECT_EQ(password_shown, "old-s3cret");
    EXPECT_TRUE(ok_at_start);
    EXPECT_EQ(net_credentials().server.user.value_or("-"), "alice");
    EXPECT_EQ(net_credentials().server.password.value_or("-"), "n\xc3\xa9w-s3cret");
    std::string log = log_text();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(NetAuthDialog, FtpPromptStartsFromNothing) {
    net_credentials().ftp.user = std::string("old");
    net_credentials().ftp.password = std::string("old");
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
    EXPECT_EQ(net_credentials().ftp.user.value_or("-"), "ftpuser");
    EXPECT_EQ(net_credentials().ftp.password.value_or("-"), "pw");
}

TEST_F(NetAuthDialog, UnattendedPromptAnswersCancelAtOnce) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        unattended_mode = mode;
        GuiGetNetAuth prompter(nullptr);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(prompter.get_proxy_auth(), 1);
        EXPECT_EQ(prompter.get_server_auth(), 1);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
        EXPECT_EQ(FindWindowW(L"#32770", L"Proxy Authentication required"), nullptr);
        EXPECT_FALSE(net_credentials().proxy.user.has_value());
    }
    unattended_mode = 0;
    std::string log = log_text();
    EXPECT_NE(log.find("Proxy authentication required, but the run is unattended: no credentials asked, the "
                       "request fails"),
              std::string::npos);
    EXPECT_NE(log.find("Server authentication required, but the run is unattended"), std::string::npos);
}
