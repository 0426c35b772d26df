// The connection page (dialog 205): the system's proxy settings, a direct connection or an
// explicit HTTP/FTP proxy, written into the process-wide connection settings; it also makes the
// credential prompter and, on Next, starts the mirror-list fetch.
#pragma once

#include "core/options/option.h"
#include "wizard/net_auth_dialog.h"
#include "wizard/property_page.h"

#include <memory>
#include <string>

// "proxy": "host:port" of an HTTP/FTP proxy, applied when the page is first shown.
extern StringOption proxy_option;

// Splits a "proxy" value at its last ':' into host and port (the integer the text after it starts
// with, 0 when none). False, with nothing changed, when there is no ':' or it stands first or last.
bool parse_proxy_option(const std::string &value, std::string &host, int &port);

class NetPage : public PropertyPage {
public:
    NetPage();
    ~NetPage() override;
    // The page record from dialog 205.
    bool create();

    void init_dialog() override;
    bool handle_command(int control_id, HWND control, int notification) override;
    // Logs "net: " and the method, sets the progress page's task to the mirror-list fetch and goes
    // there (216).
    int next_pressed() override;
    int back_pressed() override;
    int unattended_step() override;

    // The method, host and port from the controls into the connection settings.
    void read_dialog();
    // Back and Next for a usable choice, Back only otherwise; the proxy edits only for Proxy.
    void update_buttons();

private:
    std::unique_ptr<GuiGetNetAuth> prompter_;
};
