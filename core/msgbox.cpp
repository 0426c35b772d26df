// Message boxes: logged, shown in attended runs, answered by themselves in unattended ones.
#include "core/msgbox.h"

#include "core/catch_all.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/state.h"
#include "core/strings.h"
#include "core/text.h"
#include "resource.h"

#include <cstdarg>
#include <cstdio>

namespace {

const wchar_t missing_format[] = L"Internal error: format string resource not found";

// The hook that relabels Cancel of the box being opened on this thread.
thread_local HHOOK relabel_hook = nullptr;

LRESULT relabel_cancel(int code, WPARAM wparam, LPARAM lparam) {
    HHOOK hook = relabel_hook;
    if (code == HCBT_ACTIVATE && hook) {
        HWND box = reinterpret_cast<HWND>(wparam);
        if (HWND cancel = GetDlgItem(box, IDCANCEL))
            SetWindowTextW(cancel, load_wstring(IDS_MBOX_CONTINUE).c_str());
        UnhookWindowsHookEx(hook);
        relabel_hook = nullptr;
    }
    return CallNextHookEx(hook, code, wparam, lparam);
}

LRESULT CALLBACK relabel_cancel_hook(int code, WPARAM wparam, LPARAM lparam) {
    return run_guarded("CBTProc", [&] { return relabel_cancel(code, wparam, lparam); });
}

// Drops the bytes of a UTF-8 sequence that a cut left incomplete at the end of `text`.
void drop_cut_sequence(std::string &text) {
    size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && text.size() - lead < 3)
        --lead;
    if (lead == 0)
        return;
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > 1 && text.size() - (lead - 1) < need)
        text.resize(lead - 1);
}

// Loads and formats an 8-bit (UTF-8) box text: the string is loaded as wide text in the UI
// language and converted, and "%s" takes UTF-8 arguments. A missing string is a broken build:
// say so in the log and end with a failure code rather than vanish without a trace.
std::string format_resource(unsigned id, va_list args) {
    const std::wstring wide = load_wstring(id);
    if (wide.empty()) {
        log_summary_printf("Internal error: string resource %u not found", id);
        exit_program(1);
    }
    const std::string format = wide_to_codepage(wide, CP_UTF8);
    char text[1000];
    int n = std::vsnprintf(text, sizeof text, format.c_str(), args);
    if (n < 0)
        text[0] = '\0';
    std::string out(text);
    if (n >= static_cast<int>(sizeof text))
        drop_cut_sequence(out);
    return out;
}

int box_from_resource(HWND owner, unsigned id, const char *kind, UINT type, va_list args) {
    std::string text = format_resource(id, args);
    return mbox(owner, text.c_str(), kind, type);
}

std::wstring format_wide(const std::wstring &format, va_list args) {
    return wide_vformat(format.empty() ? missing_format : format.c_str(), args);
}

} // namespace

int mbox(HWND owner, const char *text, const char *kind, UINT type) {
    Log(LOG_SUMMARY) << "mbox " << kind << ": " << text << endLog;
    if (unattended_mode) {
        Log(LOG_SUMMARY) << "unattended_mode is set at mbox: returning default value" << endLog;
        return unattended_answer(type);
    }
    return MessageBoxW(owner, utf8_to_wide(text).c_str(), load_wstring(IDS_MBOX_CAPTION).c_str(), type);
}

int note(HWND owner, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    int r = box_from_resource(owner, id, "note", MB_OK, args);
    va_end(args);
    return r;
}

int yesno(HWND owner, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    int r = box_from_resource(owner, id, "yesno", MB_YESNO, args);
    va_end(args);
    return r;
}

void fatal(HWND owner, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    box_from_resource(owner, id, "fatal", MB_OK, args);
    va_end(args);
    exit_program(1);
}

int mbox_resource(HWND owner, unsigned id, UINT type, ...) {
    va_list args, again;
    va_start(args, type);
    va_copy(again, args);
    std::wstring english = format_wide(load_string_for_language(id, 1033), args);
    va_end(args);
    // The kind name of these boxes is empty.
    Log(LOG_SUMMARY) << "mbox : " << wide_to_codepage(english, CP_UTF8) << endLog;
    if (unattended_mode) {
        va_end(again);
        return unattended_answer(type);
    }
    std::wstring text = format_wide(load_wstring(id), again);
    va_end(again);

    bool retry_continue = (type & 0xF) == MB_RETRYCONTINUE;
    if (retry_continue) {
        relabel_hook = SetWindowsHookExW(WH_CBT, relabel_cancel_hook, nullptr, GetCurrentThreadId());
        type = (type & ~0xFu) | MB_RETRYCANCEL;
    }
    int answer = MessageBoxW(owner, text.c_str(), load_wstring(IDS_MBOX_CAPTION).c_str(), type);
    if (relabel_hook) {
        // The box never activated (it could not be created): do not leave the hook behind.
        UnhookWindowsHookEx(relabel_hook);
        relabel_hook = nullptr;
    }
    if (retry_continue && answer == IDCANCEL)
        return IDCONTINUE;
    return answer;
}

int unattended_answer(UINT type) {
    switch (type & 0xF) {
    case MB_OK:
    case MB_OKCANCEL:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDCANCEL;
    default:
        log_summary_printf("unattended_mode failed for %u", type & 0xF);
        return 0;
    }
}
