// The connection page: the system's proxy settings, a direct connection or an explicit proxy.
#include "wizard/net_page.h"

#include "core/log.h"
#include "core/net_auth.h"
#include "net/connection_state.h"
#include "net/net_io.h"
#include "resource.h"
#include "wizard/progress_page.h"
#include "wizard/prop_sheet.h"
#include "wizard/window.h"

#include <cstdlib>

// Carries the connection choice between the page's controls and the process-wide connection_state.
// init_dialog puts defaults and the proxy option into the state and fills the controls from it;
// afterwards commands from the controls are read back by read_dialog. update_buttons works from
// the state alone, so it has to follow the read. Next reads once more and gives the progress page
// the mirror-list fetch.
StringOption proxy_option("", 'p', "proxy", IDS_HELP_PROXY, false);

namespace {

const int method_radios[] = {IDC_NET_PRECONFIG, IDC_NET_DIRECT, IDC_NET_PROXY, 0};

// Set while init_dialog fills the controls, so the notifications that filling causes do not read
// the half-filled dialog.
bool filling = false;

} // namespace

bool parse_proxy_option(const std::string &value, std::string &host, int &port) {
    size_t colon = value.rfind(':');
    if (value.empty() || colon == std::string::npos || colon == 0 || colon + 1 == value.size())
        return false;
    host = value.substr(0, colon);
    // For "proxy:8080" the colon is at 5, so the host is the first 5 characters and atoi starts at
    // index 6. "proxy:x" is accepted too, with port 0, which init_dialog then turns into 80.
    port = atoi(value.c_str() + colon + 1);
    return true;
}

NetPage::NetPage() = default;

NetPage::~NetPage() {
    // The prompter dies with the page; nothing may ask it afterwards.
    if (net_credentials().prompter() == prompter_.get())
        net_credentials().set_prompter(nullptr);
}

bool NetPage::create() {
    return PropertyPage::create(IDD_NET);
}

void NetPage::init_dialog() {
    ConnectionState &state = connection_state;
    if (state.net_method == METHOD_UNSET)
        state.net_method = METHOD_PRECONFIG;
    // Made here and not in the constructor: the prompter needs the page's window as owner of its
    // dialogs.
    prompter_ = std::make_unique<GuiGetNetAuth>(handle());
    net_credentials().set_prompter(prompter_.get());
    std::string host;
    int port = 0;
    if (parse_proxy_option(proxy_option.value(), host, port)) {
        state.net_method = METHOD_PROXY;
        state.net_proxy_host = host;
        state.net_proxy_port = port;
    }
    filling = true;
    set_checked_radio(handle(), method_radios, state.net_method);
    set_item_string(handle(), IDC_PROXY_HOST, state.net_proxy_host);
    // update_buttons takes port 0 as unusable, so the edit starts at 80 instead.
    if (state.net_proxy_port == 0)
        state.net_proxy_port = 80;
    set_item_int(handle(), IDC_PROXY_PORT, state.net_proxy_port);
    filling = false;
    update_buttons();
    // Has to come after filling is cleared: the click's notification then reads the radio back
    // into the state, which a set flag would suppress.
    if (!is_button_checked(IDC_NET_DIRECT) && !is_button_checked(IDC_NET_PROXY))
        SendMessageW(item(IDC_NET_PRECONFIG), BM_CLICK, 0, 0);
}

void NetPage::read_dialog() {
    ConnectionState &state = connection_state;
    state.net_method = get_checked_radio(handle(), method_radios);
    state.net_proxy_host = get_item_string(handle(), IDC_PROXY_HOST);
    state.net_proxy_port = get_item_int(handle(), IDC_PROXY_PORT);
}

void NetPage::update_buttons() {
    const ConnectionState &state = connection_state;
    DWORD buttons = PSWIZB_BACK;
    if (state.net_method == METHOD_PRECONFIG || state.net_method == METHOD_DIRECT ||
        (state.net_method == METHOD_PROXY && !state.net_proxy_host.empty() && state.net_proxy_port != 0))
        buttons |= PSWIZB_NEXT;
    if (owner())
        owner()->set_wizard_buttons(buttons);
    bool proxy = state.net_method == METHOD_PROXY;
    EnableWindow(item(IDC_PROXY_HOST), proxy);
    EnableWindow(item(IDC_PROXY_PORT), proxy);
}

bool NetPage::handle_command(int control_id, HWND, int) {
    // A range test, so resource.h must keep these two as the lowest and highest ids of the page's
    // inputs. The notification code is ignored: a keystroke in an edit refreshes the state too.
    if (control_id < IDC_NET_PRECONFIG || control_id > IDC_PROXY_PORT)
        return false;
    if (!filling)
        read_dialog();
    update_buttons();
    return true;
}

int NetPage::next_pressed() {
    if (!filling)
        read_dialog();
    Log(LOG_SUMMARY) << "net: " << connection_method_name(connection_state.net_method) << endLog;
    progress_page.set_next_task(RunMirrorListFetch);
    return IDD_INSTATUS;
}

int NetPage::back_pressed() {
    if (!filling)
        read_dialog();
    return PAGE_MOVE_ON;
}

int NetPage::unattended_step() {
    return next_pressed();
}
