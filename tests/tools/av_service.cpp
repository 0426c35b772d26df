// A stand-in for an on-access scanner's service, registered by the anti-virus test as "AvSynMgr":
// it runs until it is told to stop, and appends "start" and "stop" lines to the file named by its
// first argument (from the service's command line).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;
wchar_t journal[MAX_PATH] = L"";

void note(const char *what) {
    if (!journal[0])
        return;
    if (FILE *f = _wfopen(journal, L"a")) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(status_handle, &status);
}

DWORD WINAPI handler(DWORD control, DWORD, void *, void *) {
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        SetEvent(stop_event);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t **) {
    status_handle = RegisterServiceCtrlHandlerExW(L"AvSynMgr", handler, nullptr);
    if (!status_handle)
        return;
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_RUNNING);
    note("start");
    WaitForSingleObject(stop_event, INFINITE);
    note("stop");
    report(SERVICE_STOPPED);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc > 1)
        wcsncpy(journal, argv[1], MAX_PATH - 1);
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t *>(L"AvSynMgr"), service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
