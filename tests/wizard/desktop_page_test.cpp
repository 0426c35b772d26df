// The finish page in a sheet of its own, pressing Finish by itself as an unattended run does. Run
// by tests/wizard/shortcuts_test.py, which names the root and a report file in the environment
// and reads the shortcuts and icon files back from Linux:
//   KVX_SHORTCUT_ROOT    the installation root (native path)
//   KVX_SHORTCUT_REPORT  a file the test writes: the folders, the boxes and the status text
//   KVX_SHORTCUT_OPTIONS "no-shortcuts", "no-startmenu", "no-desktop" or "" (at most one)
//   KVX_SHORTCUT_SOURCE  "download" for a download-only run
#include "core/exit.h"
#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"
#include "core/platform.h"
#include "core/state.h"
#include "core/text.h"
#include "install/desktop.h"
#include "resource.h"
#include "tests/support/screenshot.h"
#include "wizard/desktop_page.h"
#include "wizard/prop_sheet.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string environment(const wchar_t *name) {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? wide_to_utf8(value, n) : std::string();
}

std::string text_of(HWND window) {
    wchar_t buffer[2048];
    int n = GetWindowTextW(window, buffer, 2048);
    return wide_to_utf8(buffer, n > 0 ? size_t(n) : 0);
}

// Notes what the page showed when Finish came, then finishes as the page does.
class ObservedFinishPage : public DesktopSetupPage {
public:
    int finish_pressed() override {
        HWND page = handle();
        status = text_of(GetDlgItem(page, IDC_STATUS));
        desktop_box = IsDlgButtonChecked(page, IDC_ROOT_DESKTOP) == BST_CHECKED;
        menu_box = IsDlgButtonChecked(page, IDC_ROOT_MENU) == BST_CHECKED;
        boxes_enabled = IsWindowEnabled(GetDlgItem(page, IDC_ROOT_MENU)) != 0;
        download_texts = IsWindowVisible(GetDlgItem(page, IDC_STATIC_DOWNLOAD_TITLE)) != 0;
        if (!screenshot.empty()) {
            RedrawWindow(GetParent(page), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            save_window_png(GetParent(page), screenshot);
        }
        return DesktopSetupPage::finish_pressed();
    }
    std::string status, screenshot;
    bool desktop_box = false, menu_box = false, boxes_enabled = false, download_texts = false;
};

} // namespace

TEST(FinishPageOnDisk, UnattendedFinishMakesTheShortcutsTheDefaultsAllow) {
    const std::string root = environment(L"KVX_SHORTCUT_ROOT");
    const std::string report = environment(L"KVX_SHORTCUT_REPORT");
    if (root.empty() || report.empty())
        GTEST_SKIP() << "run by tests/wizard/shortcuts_test.py";
    const std::string options = environment(L"KVX_SHORTCUT_OPTIONS");
    if (options == "no-shortcuts")
        no_shortcuts_option.take_value(nullptr, 0);
    else if (options == "no-startmenu")
        no_startmenu_option.take_value(nullptr, 0);
    else if (options == "no-desktop")
        no_desktop_option.take_value(nullptr, 0);

    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void **>(&shell_link))));
    load_mount_table(root);
    global_log().add_target(LOG_DETAIL, root + "/var/log/setup.log.full", false);
    install_scope = IDC_ROOT_USER;
    install_source =
        environment(L"KVX_SHORTCUT_SOURCE") == "download" ? IDC_SOURCE_DOWNLOAD : IDC_SOURCE_NETINST;
    download_only = install_source == IDC_SOURCE_DOWNLOAD;
    target_machine = MACHINE_AMD64;
    exit_message_id = download_only ? 0 : 117;
    unattended_mode = 1;

    ObservedFinishPage page;
    page.screenshot = environment(L"KVX_SHORTCUT_SCREENSHOT");
    ASSERT_TRUE(page.create());
    PropSheet sheet;
    sheet.append_page(&page);
    ASSERT_TRUE(sheet.run());
    unattended_mode = 0;
    exit_message_id = 0;
    shell_link->Release();
    shell_link = nullptr;
    if (SUCCEEDED(com))
        CoUninitialize();

    FILE *out = _wfopen(utf8_to_wide(report).c_str(), L"wb");
    ASSERT_TRUE(out);
    fprintf(out,
            "start-menu=%s\ndesktop=%s\ntitle=%s\nstatus=%s\nboxes=%d %d\nenabled=%d\ndownload-texts=%d\n",
            start_menu_folder().c_str(), desktop_special_folder().c_str(), shortcut_title().c_str(),
            page.status.c_str(), page.desktop_box, page.menu_box, page.boxes_enabled, page.download_texts);
    fclose(out);
    global_log().clear_targets();
}
