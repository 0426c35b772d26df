// The post-install results page with a real report: failing batch scripts under a root are run
// by the post-install run, and the page shows the report in a running sheet (screenshot), offers
// no Back (which would start the download, install and post-install steps again) and leads on to
// the finishing page.
#include "wizard/postinstall_page.h"

#include "core/long_path.h"
#include "core/mount.h"
#include "core/state.h"
#include "core/text.h"
#include "install/postinstall.h"
#include "resource.h"
#include "tests/support/remove_tree.h"
#include "tests/support/screenshot.h"
#include "wizard/prop_sheet.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string own_directory() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::string path = wide_to_utf8(buffer, n);
    return path.substr(0, path.rfind('\\'));
}

// GetWindowTextW also writes a terminating null, so the buffer is one longer than the text and is
// cut back afterwards; an empty control gives "". The checker thread calls this, so the thread
// that owns the window must be handling messages.
std::string text_of(HWND window) {
    int n = GetWindowTextLengthW(window);
    std::wstring text(size_t(n) + 1, L'\0');
    GetWindowTextW(window, &text[0], n + 1);
    text.resize(size_t(n));
    return wide_to_utf8(text);
}

// Binary mode keeps the CRLF line ends of the scripts as given. A failed open ends only this
// helper, not the test.
void write_file(const std::string &path, const std::string &text) {
    FILE *f = _wfopen(utf8_to_wide(path).c_str(), L"wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Goes from the current page's window to its index and from there to its resource id, which is
// what the tests compare.
int current_page_id(HWND frame) {
    HWND page = HWND(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
    int index = int(SendMessageW(frame, PSM_HWNDTOINDEX, WPARAM(page), 0));
    return int(SendMessageW(frame, PSM_INDEXTOID, WPARAM(index), 0));
}

// Waits (bounded) until the sheet shows `id`.
bool wait_for_page(HWND frame, int id) {
    // 100 tries 50 ms apart give the sheet about five seconds.
    for (int i = 0; i < 100; ++i) {
        if (current_page_id(frame) == id)
            return true;
        Sleep(50);
    }
    return false;
}

} // namespace

TEST(PostInstallResults, FailingScriptsShownWithoutBack) {
    const std::string root = "Z:\\tmp\\kvx results (Jürgen) " + std::to_string(GetCurrentProcessId());
    // CreateDirectoryW makes one level at a time, so parents are listed before children; the empty
    // string is the root itself.
    for (const char *dir : {"", "\\etc", "\\etc\\postinstall", "\\var", "\\var\\log"})
        CreateDirectoryW(utf8_to_wide(root + dir).c_str(), nullptr);
    load_mount_table(root);
    write_file(root + "\\etc\\postinstall\\0p_fonts.bat", "@exit /b 0\r\n");
    write_file(root + "\\etc\\postinstall\\broken.bat", "@echo broken & exit /b 3\r\n");
    write_file(root + "\\etc\\postinstall\\zr_late.cmd", "@exit /b 7\r\n");

    const std::string report = run_postinstall_scripts();
    // The script that exits with 0 does not appear. The others are listed with the number given to
    // exit /b, zr_late.cmd under z and broken.bat under _.
    EXPECT_EQ(report, "Package: _/Unknown package\r\n\tbroken.bat exit code 3\r\n"
                      "Package: z/Unknown package\r\n\tzr_late.cmd exit code 7\r\n");
    // The page needs only the report string, so the root can go before the sheet runs.
    remove_tree(utf8_to_wide(root));

    module_instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    unattended_mode = 0;
    postinstall_results_page.set_report(report);

    const std::string shot = own_directory() + "\\..\\test-output\\postinstall_page.png";
    CreateDirectoryW(utf8_to_wide(own_directory() + "\\..\\test-output").c_str(), nullptr);
    // Each flag starts with the value that fails its check, so a checker that gives up early
    // cannot look like success. The checker fills this in, and the test reads it only after
    // join().
    struct Seen {
        bool reached = false, back_enabled = true, next_enabled = false, stayed_on_back = false;
        bool finish_reached = false, screenshot = false;
        std::string text;
    } seen;

    // sheet.run() keeps this thread busy until the sheet closes, so a second thread has to operate
    // the pages.
    std::thread checker([&] {
        HWND frame = nullptr;
        for (int i = 0; i < 100 && !frame; ++i) {
            Sleep(50);
            if (postinstall_results_page.handle() == nullptr) {
                // The page has no window until it is first shown, so the request to select it is
                // posted again every 50 ms until handle() is set.
                HWND sheet = sheet_frame_window();
                if (sheet)
                    PostMessageW(sheet, PSM_SETCURSELID, 0, IDD_POSTINSTALL);
                continue;
            }
            frame = GetParent(postinstall_results_page.handle());
        }
        if (!frame)
            return;
        seen.reached = wait_for_page(frame, IDD_POSTINSTALL);
        // Half a second of forced repaints lets the controls finish drawing before the screenshot.
        for (int i = 0; i < 10; ++i) {
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Sleep(50);
        }
        seen.text = text_of(GetDlgItem(postinstall_results_page.handle(), IDC_POSTINSTALL_EDIT));
        seen.back_enabled = IsWindowEnabled(GetDlgItem(frame, 0x3023));
        seen.next_enabled = IsWindowEnabled(GetDlgItem(frame, 0x3024));
        seen.screenshot = save_window_png(frame, shot);
        SendMessageW(frame, PSM_PRESSBUTTON, PSBTN_BACK, 0);
        // Staying put gives no event to wait for, so a fixed pause allows time for a wrong page
        // change to show.
        Sleep(300);
        seen.stayed_on_back = current_page_id(frame) == IDD_POSTINSTALL;
        SendMessageW(frame, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
        seen.finish_reached = wait_for_page(frame, IDD_DESKTOP);
        // Must be set before the click is posted, because the sheet's thread may handle Cancel at
        // once.
        unattended_mode = 2; // Cancel confirms itself
        PostMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
    });

    // A page before it (where Back would lead) and the finishing page after it.
    PropertyPage before, finish;
    before.create(IDD_SPLASH);
    ASSERT_TRUE(postinstall_results_page.create());
    finish.create(IDD_DESKTOP);
    PropSheet sheet;
    sheet.append_page(&before);
    sheet.append_page(&postinstall_results_page);
    sheet.append_page(&finish);
    ASSERT_TRUE(sheet.run());
    // The checker writes to seen and to unattended_mode, so it has to end before either is touched
    // here.
    checker.join();
    unattended_mode = 0;

    EXPECT_TRUE(seen.reached);
    std::string shown = seen.text;
    EXPECT_EQ(shown, report);
    EXPECT_FALSE(seen.back_enabled);
    EXPECT_TRUE(seen.next_enabled);
    EXPECT_TRUE(seen.stayed_on_back);
    EXPECT_TRUE(seen.finish_reached);
    EXPECT_TRUE(seen.screenshot) << shot;
    EXPECT_EQ(postinstall_results_page.next_pressed(), IDD_DESKTOP);
    EXPECT_EQ(postinstall_results_page.unattended_step(), PAGE_MOVE_ON);
}
