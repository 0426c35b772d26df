// The anti-virus page and the service handling behind it.
#include "wizard/antivirus_page.h"

#include "core/exit.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/options/option.h"
#include "core/state.h"
#include "resource.h"

static BoolOption disable_antivirus_option(false, 'A', "disable-buggy-antivirus", IDS_HELP_DISABLE_ANTIVIRUS);

namespace {

const wchar_t service_name[] = L"AvSynMgr";
const int radio_ids[] = {IDC_DISABLE_AV, IDC_LEAVE_AV, 0};

// Process-wide: the handles stay open from detection to exit when the service was found.
kvx::ServiceHandle manager;
kvx::ServiceHandle service;
bool detected = false;
int choice = IDC_LEAVE_AV;
// Nothing to restart until this run stops the service.
bool running = true;

// Opens the manager and the service and tells whether the service runs; every failure is
// logged and closes what was opened.
bool detect_service() {
    manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        Log(LOG_DETAIL) << "Could not open Service control manager" << endLog;
        return false;
    }
    service.reset(
        OpenServiceW(manager.get(), service_name, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP));
    if (!service) {
        Log(LOG_DETAIL) << "Could not open service McShield for query, start and stop. McAfee may not be "
                           "installed, or we don't have access."
                        << endLog;
        manager.reset();
        return false;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
        service.reset();
        manager.reset();
        Log(LOG_SUMMARY) << "Couldn't determine status of McAfee service." << endLog;
        return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING) {
        service.reset();
        manager.reset();
        Log(LOG_SUMMARY) << "Mcafee is already stopped, nothing to see here" << endLog;
        return false;
    }
    Log(LOG_SUMMARY) << "Found McAfee anti virus program" << endLog;
    return true;
}

// Stops the service for the run when it was found and the choice is to disable it.
void stop_service_if_chosen() {
    // Stopped at most once per run: a later visit finds it stopped already.
    if (!detected || choice != IDC_DISABLE_AV || !running)
        return;
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status) ||
        GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
        running = false;
        Log(LOG_SUMMARY) << "Disabled Anti Virus software" << endLog;
    } else {
        Log(LOG_SUMMARY) << "Could not stop McAfee service, disabled AV logic" << endLog;
        choice = IDC_LEAVE_AV;
    }
}

bool antivirus_radio_hook(HWND page, int control_id, HWND, int) {
    if (control_id == IDC_DISABLE_AV || control_id == IDC_LEAVE_AV) {
        if (int checked = get_checked_radio(page, radio_ids))
            choice = checked;
    }
    return false;
}

} // namespace

bool AntiVirusPage::create() {
    choice = disable_antivirus_option.value() ? IDC_DISABLE_AV : IDC_LEAVE_AV;
    detected = detect_service();
    register_exit_hook(restart_antivirus_service);
    return create_with_hooks(nullptr, antivirus_radio_hook, IDD_VIRUS);
}

bool AntiVirusPage::is_applicable() const {
    return detected;
}

void AntiVirusPage::page_activated() {
    set_checked_radio(handle(), radio_ids, choice);
    if (!get_checked_radio(handle(), radio_ids))
        set_checked_radio(handle(), radio_ids, IDC_LEAVE_AV);
}

void AntiVirusPage::page_deactivated() {
    stop_service_if_chosen();
}

int AntiVirusPage::next_pressed() {
    if (int checked = get_checked_radio(handle(), radio_ids))
        choice = checked;
    return PAGE_MOVE_ON;
}

int AntiVirusPage::back_pressed() {
    return next_pressed();
}

int AntiVirusPage::unattended_step() {
    stop_service_if_chosen();
    return PAGE_MOVE_ON;
}

AntiVirusState antivirus_state() {
    return AntiVirusState{detected, choice, running};
}

void restart_antivirus_service() {
    if (!detected || choice != IDC_DISABLE_AV || running)
        return;
    if (StartServiceW(service.get(), 0, nullptr)) {
        running = true;
        Log(LOG_SUMMARY) << "Enabled Anti Virus software" << endLog;
    } else {
        Log(LOG_SUMMARY) << "Could not start McAfee service again, disabled AV logic" << endLog;
        choice = IDC_LEAVE_AV;
    }
}
