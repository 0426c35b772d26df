// Credential prompts for servers and proxies that refuse a request, and the process-wide
// credentials they fill in. Free of Windows headers so the network code can hold a GetNetAuth.
// Passwords are kept in memory only: they are never logged and never written to the settings file.
//
// Credentials belong to the server or proxy they were given for: a server's are kept under its
// origin ("http://host:port"), a proxy's under its "host:port", and a request only ever carries
// the ones of the server and proxy it goes to.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// One user name and password; nullopt means "none given" (an empty password after a prompt is
// an empty string, not none). `generation` tells one stored value from the next: 0 for a pair
// never stored, else a number no other store operation of the process gave.
struct NetCredentials {
    std::optional<std::string> user;
    std::optional<std::string> password;
    uint64_t generation = 0;

    bool complete() const { return user.has_value() && password.has_value(); }
};

// Asks for credentials. Each operation returns 0 when credentials for the server or proxy named
// are stored (asked now, or stored by another thread while this one waited for its turn: the
// caller then tries those), and 1 when nothing was asked because the run is unattended or the
// dialog could not be shown: the caller must then fail the request. A user's Cancel ends the
// program with exit code 1. Prompts are shown one at a time; a thread that finds one open waits.
class GetNetAuth {
public:
    // HTTP 401 from the server `origin`; `seen` is the generation of the credentials the refused
    // request carried (0 for none).
    virtual int get_server_auth(const std::string &origin, uint64_t seen) = 0;
    // HTTP 407 from the proxy `proxy` ("host:port", or a description of the system's proxy).
    virtual int get_proxy_auth(const std::string &proxy, uint64_t seen) = 0;
    // Clears the FTP user and password, then asks for them.
    virtual int get_ftp_auth() = 0;

protected:
    ~GetNetAuth() = default;
};

// The process-wide credentials. Every operation takes the store's lock for the time of the call
// only, so no caller ever holds it across a dialog or a network call.
class NetCredentialStore {
public:
    enum Kind { SERVER, PROXY, FTP };

    // A copy of the credentials kept for `key` (the origin, the proxy; ignored for FTP); an empty
    // pair with generation 0 when there are none.
    NetCredentials get(Kind kind, const std::string &key) const;
    // Stores the pair under `key` with a new generation, which is returned.
    uint64_t set(Kind kind, const std::string &key, const NetCredentials &credentials);
    // Forgets the pair of `key`.
    void clear(Kind kind, const std::string &key);
    // Forgets every pair (tests).
    void clear_all();

    // The process's prompter, set by the connection page; null until then.
    void set_prompter(GetNetAuth *prompter);
    GetNetAuth *prompter() const;

private:
    // The kind's letter followed by the key.
    static std::string slot(Kind kind, const std::string &key);
    mutable std::mutex lock_;
    std::map<std::string, NetCredentials> pairs_;
    uint64_t last_generation_ = 0;
    GetNetAuth *prompter_ = nullptr;
};

// The process-wide credentials.
NetCredentialStore &net_credentials();
