// The credential dialogs: user and password for a server (207), a proxy (206) or an FTP server
// (208), shown modally over the connection page when a request is refused. Each names the server
// or proxy it asks for.
#pragma once

#include "core/net_auth.h"
#include "core/win.h"

#include <string>

class GuiGetNetAuth : public GetNetAuth {
public:
    explicit GuiGetNetAuth(HWND owner) : owner_(owner) {}
    virtual ~GuiGetNetAuth() = default;

    // 0 after OK, with the answers stored in net_credentials() under the server or proxy named,
    // or at once when another thread stored new ones for it while this one waited for its turn;
    // 1 at once in an unattended run (logged; nothing is asked and the caller fails the request).
    // Cancel ends the program with exit code 1. One dialog is open at a time: a thread that finds
    // one open waits, and a thread with windows keeps handling its messages while it waits, so the
    // window thread never blocks a worker's dialog.
    int get_server_auth(const std::string &origin, uint64_t seen) override;
    int get_proxy_auth(const std::string &proxy, uint64_t seen) override;
    int get_ftp_auth() override;

private:
    int prompt(int dialog_id, const char *what, NetCredentialStore::Kind kind, const std::string &key,
               const uint64_t *seen);
    HWND owner_;
};
