// The credential dialogs: user and password for a server (207), a proxy (206) or an FTP server
// (208), shown modally over the connection page when a request is refused.
#pragma once

#include "core/net_auth.h"
#include "core/win.h"

class GuiGetNetAuth : public GetNetAuth {
public:
    explicit GuiGetNetAuth(HWND owner) : owner_(owner) {}
    virtual ~GuiGetNetAuth() = default;

    // 0 after OK, with the answers stored in net_credentials(); 1 at once in an unattended run
    // (logged; nothing is asked and the caller fails the request). Cancel ends the program with
    // exit code 1.
    int get_server_auth() override;
    int get_proxy_auth() override;
    int get_ftp_auth() override;

private:
    int prompt(int dialog_id, const char *what, NetCredentials &pair);
    HWND owner_;
};
