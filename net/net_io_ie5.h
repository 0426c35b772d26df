// The read stream on the Windows Internet API (WinINet): one request per stream over a root
// handle shared by the whole process and reopened when the connection settings change, with the
// server's status checked, redirects followed, credentials asked for on 401 and 407, and the
// length of an FTP file asked for, so a transfer cut short fails as a short HTTP body does.
#pragma once

#include "net/internet_handle.h"
#include "net/net_io.h"

#include <cstdint>
#include <memory>
#include <string>

// The key of the root handle: a new root handle is opened when the method changes or, for method
// Proxy only, the proxy host or port.
struct ConnectionConfig {
    int method;
    std::string host;
    int port;

    // "host:port".
    std::string proxy_text() const;
    bool differs(const ConnectionConfig &other) const;
};
// The configuration ConnectionState describes now.
ConnectionConfig current_connection_settings();

class NetIO_IE5 : public NetIO {
public:
    // Opens `url` (a network URL, or "file://" and a native path when `local`); the stream is not
    // open when that fails, the reason logged (and shown in box 186 for a server's error reply).
    NetIO_IE5(const std::string &url, bool cacheable, bool local);
    ~NetIO_IE5() override;

    bool is_open() const override;
    int read(char *buffer, int max) override;

private:
    enum Outcome { OPENED, FAILED, REDIRECTED };
    Outcome settle(std::string &url);
    bool apply_credentials(const std::string &origin);
    // After a 401 or 407: true when the request is to be sent again with new credentials (stored
    // ones not sent yet, or the prompt's answer), false when it fails (logged).
    bool credentials_for_resend(unsigned status, const std::string &origin);

    std::shared_ptr<kvx::InternetHandle> root_;
    kvx::InternetHandle request_;
    // The URL that answered, as the log shows it.
    std::string url_;
    std::string proxy_key_;
    int credential_rounds_ = 0;
    uint64_t server_generation_ = 0;
    uint64_t proxy_generation_ = 0;
    // server_generation_ and proxy_generation_: the credentials now set on the request (0: none).
    // The generations the last send of the request carried.
    uint64_t server_sent_ = 0;
    uint64_t proxy_sent_ = 0;
    int64_t received_ = 0;
};

// Limits of one request: redirects followed, and credential rounds (a prompt and a resend each)
// after which a server or proxy that keeps refusing ends the attempt.
enum { MAX_REDIRECTS = 10, MAX_CREDENTIAL_ROUNDS = 3 };

// For tests: how many root handles the process has opened so far.
unsigned root_handle_opens();
