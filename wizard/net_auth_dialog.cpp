// The credential dialogs and the prompter that shows them.
#include "wizard/net_auth_dialog.h"

#include "core/catch_all.h"
#include "core/dialog_text.h"
#include "core/exit.h"
#include "core/log.h"
#include "core/msgbox.h"
#include "core/state.h"
#include "core/text.h"
#include "resource.h"
#include "wizard/window.h"

namespace {

// What the dialog procedure works on while one dialog is open: a copy of the stored pair, which
// goes back into the store only after OK, so nothing is held locked while the dialog is open.
struct AuthDialogState {
    NetCredentials *pair;
    const std::string *server;
    bool filling;
    int dialog_id;
};

// The turn to show a credential dialog: an auto-reset event, set while no dialog is open. A kernel
// object rather than a mutex, so a thread with windows can wait for it and handle its messages.
HANDLE prompt_turn() {
    static HANDLE turn = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    return turn;
}

// Waits for the turn. A worker's dialog is owned by the connection page, whose thread must go on
// answering the messages the dialog sends it (enabling and activating the owner): so the waiting
// thread dispatches what arrives in its own queue meanwhile, as a modal loop would.
void wait_for_turn() {
    HANDLE turn = prompt_turn();
    if (!turn)
        return;
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &turn, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0)
            return;
        if (woke != WAIT_OBJECT_0 + 1) {
            DWORD err = GetLastError();
            Log(LOG_SUMMARY) << "MsgWaitForMultipleObjects() failed: " << err << endLog;
            WaitForSingleObject(turn, INFINITE);
            return;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the loop that owns the thread.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void end_turn() {
    if (HANDLE turn = prompt_turn())
        SetEvent(turn);
}

std::string text_of(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    int n = control ? GetWindowTextLengthW(control) : 0;
    if (n <= 0)
        return std::string();
    std::wstring text(size_t(n) + 1, L'\0');
    n = GetWindowTextW(control, &text[0], n + 1);
    text.resize(size_t(n));
    return wide_to_codepage(text, CP_UTF8);
}

void store_fields(HWND dialog, NetCredentials &pair) {
    std::string user = text_of(dialog, IDC_NET_USER);
    if (user.empty())
        pair.user.reset();
    else
        pair.user = user;
    // An empty password is sent as an empty string, not as none.
    pair.password = text_of(dialog, IDC_NET_PASSWD);
}

void enable_ok(HWND dialog, const NetCredentials &pair) {
    EnableWindow(GetDlgItem(dialog, IDOK), pair.user.has_value());
}

INT_PTR handle_auth_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *state = reinterpret_cast<AuthDialogState *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<AuthDialogState *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(state));
        translate_dialog(dialog, static_cast<unsigned>(state->dialog_id), true);
        state->filling = true;
        SetDlgItemTextW(dialog, IDC_NET_AUTH_SERVER, utf8_to_wide(*state->server).c_str());
        SetDlgItemTextW(dialog, IDC_NET_USER,
                        utf8_to_wide(state->pair->user.value_or(std::string())).c_str());
        SetDlgItemTextW(dialog, IDC_NET_PASSWD,
                        utf8_to_wide(state->pair->password.value_or(std::string())).c_str());
        enable_ok(dialog, *state->pair);
        state->filling = false;
        return TRUE;
    }
    case WM_COMMAND: {
        if (!state)
            return FALSE;
        int id = LOWORD(wparam);
        int code = HIWORD(wparam);
        if ((id == IDC_NET_USER || id == IDC_NET_PASSWD) && code == EN_CHANGE) {
            if (!state->filling) {
                store_fields(dialog, *state->pair);
                enable_ok(dialog, *state->pair);
            }
            return TRUE;
        }
        if (id == IDOK) {
            store_fields(dialog, *state->pair);
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK auth_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // No exception may cross into the dialog manager.
    return run_guarded(
        "DialogProc", [&] { return handle_auth_message(dialog, message, wparam, lparam); }, dialog);
}

} // namespace

int GuiGetNetAuth::prompt(int dialog_id, const char *what, NetCredentialStore::Kind kind, const std::string &key,
                          const uint64_t *seen) {
    if (unattended_mode) {
        // Nobody is there to answer: waiting would hang the run.
        Log(LOG_SUMMARY) << what
                         << " authentication required, but the run is unattended: no credentials asked, "
                         << "the request fails" << endLog;
        return 1;
    }
    NetCredentialStore &store = net_credentials();
    wait_for_turn();
    NetCredentials pair = store.get(kind, key);
    if (seen && pair.generation != *seen) {
        // Answered by another prompt while this thread waited: the caller tries those first.
        end_turn();
        return 0;
    }
    if (kind == NetCredentialStore::FTP)
        pair = NetCredentials();
    Log(LOG_SUMMARY) << what << " authentication required for " << key << endLog;
    AuthDialogState state = {&pair, &key, false, dialog_id};
    INT_PTR result = DialogBoxParamW(module_instance, MAKEINTRESOURCEW(dialog_id), owner_, auth_dialog_proc,
                                     LPARAM(&state));
    if (result == -1) {
        DWORD err = GetLastError();
        end_turn();
        Log(LOG_SUMMARY) << "DialogBoxParamW() failed: " << err << endLog;
        return 1;
    }
    if (result != 0) {
        // The turn stays taken: no other dialog opens while the program ends.
        Log(LOG_SUMMARY) << what << " authentication cancelled by the user" << endLog;
        exit_program(1);
    }
    store.set(kind, key, pair);
    end_turn();
    return 0;
}

int GuiGetNetAuth::get_server_auth(const std::string &origin, uint64_t seen) {
    return prompt(IDD_NET_AUTH, "Server", NetCredentialStore::SERVER, origin, &seen);
}

int GuiGetNetAuth::get_proxy_auth(const std::string &proxy, uint64_t seen) {
    return prompt(IDD_PROXY_AUTH, "Proxy", NetCredentialStore::PROXY, proxy, &seen);
}

int GuiGetNetAuth::get_ftp_auth() {
    net_credentials().clear(NetCredentialStore::FTP, std::string());
    return prompt(IDD_FTP_AUTH, "FTP", NetCredentialStore::FTP, std::string(), nullptr);
}
