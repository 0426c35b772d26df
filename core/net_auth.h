// Credential prompts for servers and proxies that refuse a request, and the process-wide
// credentials they fill in. Free of Windows headers so the network code can hold a GetNetAuth.
// Passwords are kept in memory only: they are never logged and never written to the settings file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

// One user name and password; nullopt means "none given" (an empty password after a prompt is
// an empty string, not none).
struct NetCredentials {
    std::optional<std::string> user;
    std::optional<std::string> password;
};

// Asks for credentials. Each operation returns 0 after the user confirmed (the answers are then
// stored in net_credentials()), and 1 when nothing was asked because the run is unattended: the
// caller must then fail the request. A user's Cancel ends the program with exit code 1.
class GetNetAuth {
public:
    // HTTP 401: the server user and password.
    virtual int get_server_auth() = 0;
    // HTTP 407: the proxy user and password.
    virtual int get_proxy_auth() = 0;
    // Clears the FTP user and password, then asks for them.
    virtual int get_ftp_auth() = 0;

protected:
    ~GetNetAuth() = default;
};

struct NetCredentialStore {
    NetCredentials server;
    NetCredentials proxy;
    NetCredentials ftp;
    // Serialises prompts and every read or write of the fields above; the prompt operations take
    // it themselves, so do not hold it while calling one.
    std::mutex lock;
    // The process's prompter, set by the connection page; null until then.
    GetNetAuth *prompter = nullptr;
};

// The process-wide credentials.
NetCredentialStore &net_credentials();
