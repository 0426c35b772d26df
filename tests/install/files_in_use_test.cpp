// Dialog 223 of the files-in-use procedure: the wording and button label for each attempt and
// the answer of each button; and the process layer finding this very program by a module it has
// loaded, whatever form the path is given in.
#include "install/files_in_use.h"

#include "core/long_path.h"
#include "core/strings.h"
#include "core/text.h"
#include "install/running_process.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <thread>

namespace {

// For a null window the length is 0 and the text empty, so a control that is missing shows up as a
// text mismatch.
std::wstring window_text(HWND window) {
    wchar_t buffer[512];
    int n = GetWindowTextW(window, buffer, 512);
    return std::wstring(buffer, n > 0 ? n : 0);
}

// Polls for the dialog by its English caption, 200 times with 50 ms between, so it gives up with
// null after about ten seconds.
HWND find_dialog(DWORD thread) {
    for (int i = 0; i < 200; ++i) {
        HWND found = nullptr;
        // The lambda captures nothing, as it must convert to a plain callback; the result travels
        // through the LPARAM.
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM out) -> BOOL {
                if (window_text(window) == L"In-use file detected") {
                    *reinterpret_cast<HWND *>(out) = window;
                    // FALSE ends the enumeration at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found)
            return found;
        Sleep(50);
    }
    return nullptr;
}

} // namespace

TEST(InUseDialog, WordingFollowsTheAttemptAndButtonsAnswer) {
    struct Case {
        int attempt;
        int help_shown;
        const wchar_t *stop_label;
        int press;
    };
    // From attempt 2 on the wording no longer changes, which the row with 5 checks. The value in
    // press is the control id of a button.
    const Case cases[] = {
        {0, IDC_FILE_INUSE_HELP_0, L"&Stop Processes", 5},
        {1, IDC_FILE_INUSE_HELP_1, L"&Kill Processes", 4},
        {2, IDC_FILE_INUSE_HELP_2, L"&Kill Processes", 11},
        {5, IDC_FILE_INUSE_HELP_2, L"&Kill Processes", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attempt);
        InUseDialogParams params;
        params.message = load_wstring(IDS_UNABLE_TO_EXTRACT) + L" /usr/bin/x.dll";
        params.process_list = "C:\\Korvex\\bin\\bash.exe (pid 12)\r\nC:\\J\xc3\xbcrgen\\tool.exe (pid 34)";
        params.attempt = c.attempt;
        struct Seen {
            std::wstring message, list, stop_label;
            bool help[3] = {false, false, false};
        } seen;
        // Taken here because inside the presser the call would return that thread's own id.
        // DialogBoxParamW blocks this thread, so a second one has to read and press.
        const DWORD thread = GetCurrentThreadId();
        std::thread presser([&] {
            HWND dialog = find_dialog(thread);
            if (!dialog)
                return;
            seen.message = window_text(GetDlgItem(dialog, IDC_FILE_INUSE_MSG));
            seen.list = window_text(GetDlgItem(dialog, IDC_FILE_INUSE_EDIT));
            seen.stop_label = window_text(GetDlgItem(dialog, 4));
            // The three help controls need consecutive ids, here and in the check below.
            for (int i = 0; i < 3; ++i)
                seen.help[i] = IsWindowVisible(GetDlgItem(dialog, IDC_FILE_INUSE_HELP_0 + i));
            // Posted after the readings, because the click ends the dialog and its controls go
            // with it.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED),
                         LPARAM(GetDlgItem(dialog, c.press)));
        });
        // The dialog gets a pointer to params, which stays alive because the call returns only
        // when the dialog has ended.
        INT_PTR answer = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FILE_INUSE), nullptr,
                                         in_use_dialog_proc, reinterpret_cast<LPARAM>(&params));
        // The join has to come before seen is read, since the other thread writes it.
        presser.join();
        EXPECT_EQ(answer, c.press);
        EXPECT_EQ(seen.message, L"Unable to extract /usr/bin/x.dll");
        EXPECT_EQ(seen.list, utf8_to_wide(params.process_list));
        EXPECT_EQ(seen.stop_label, c.stop_label);
        // Exactly one of the three help texts may be visible.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(seen.help[i], IDC_FILE_INUSE_HELP_0 + i == c.help_shown) << i;
    }
}

// The test program has its own executable loaded as a module: it is found by that path in long
// form, in another case, and not by a path that only starts the same.
TEST(RunningProcesses, FoundByAModuleTheyHaveLoaded) {
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, n);
    std::wstring upper = path;
    for (wchar_t &ch : upper)
        ch = wchar_t(std::towupper(ch));
    const DWORD me = GetCurrentProcessId();
    // Tells whether this process is among those listed for the path; other processes in the list
    // do not matter.
    auto listed = [&](const std::wstring &p) {
        for (const RunningProcess &r : RunningProcess::list_using_module(p))
            if (r.id() == me)
                return true;
        return false;
    };
    EXPECT_TRUE(listed(L"\\\\?\\" + path));
    EXPECT_TRUE(listed(L"\\\\?\\" + upper));
    // The loaded path is a full prefix of this one, so a comparison of only the beginning would
    // match wrongly.
    EXPECT_FALSE(listed(L"\\\\?\\" + path + L".new"));
    bool all_seen = false;
    for (const RunningProcess &r : RunningProcess::list_all())
        all_seen |= r.id() == me;
    EXPECT_TRUE(all_seen);
    // The name is UTF-8, hence the conversion of the path, and has the same form as the lines of
    // the dialog's process list.
    EXPECT_EQ(RunningProcess(me).display_name(), wide_to_utf8(path) + " (pid " + std::to_string(me) + ")");
}
