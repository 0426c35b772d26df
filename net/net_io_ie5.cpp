// The WinINet read stream: the shared root handle, the request with its status, redirects and
// credential rounds, and the logging of failures.
#include "net/net_io_ie5.h"

#include "core/log.h"
#include "core/msgbox.h"
#include "core/net_auth.h"
#include "core/state.h"
#include "core/text.h"
#include "net/connection_state.h"
#include "net/url_text.h"
#include "resource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Open flags of a request (the same as INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE |
// INTERNET_FLAG_KEEP_CONNECTION with INTERNET_FLAG_RESYNCHRONIZE when the cache may answer, with
// INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE when it may not).
constexpr DWORD CACHEABLE_FLAGS = 0x28400800;
constexpr DWORD UNCACHED_FLAGS = 0xAC400000;

constexpr DWORD RESPONSE_TEXT_LIMIT = 2000;

// The process-wide root handle and the configuration it was opened for. Comparing and copying the
// configuration, replacing the handle and building the User-Agent happen under root_lock; streams
// hold the handle they opened with, so a replaced root handle closes when its last stream ends.
std::mutex root_lock;
std::shared_ptr<kvx::InternetHandle> root_handle;
ConnectionConfig root_config{-1, std::string(), -1};
bool attempted_connect = false;
unsigned opens = 0;

std::shared_ptr<kvx::InternetHandle> shared_root() {
    std::lock_guard<std::mutex> guard(root_lock);
    ConnectionConfig wanted = current_connection_settings();
    // A root handle that failed to open is tried again on the next fetch.
    if (!wanted.differs(root_config) && root_handle && *root_handle)
        return root_handle;
    root_config = wanted;
    if (!attempted_connect) {
        attempted_connect = true;
        InternetAttemptConnect(0);
    }
    const std::string &agent_default = default_user_agent();
    std::wstring agent = utf8_to_wide(agent_default);
    bool send_agent = true;
    if (user_agent_option.present()) {
        const std::string &value = user_agent_option.value();
        if (value.empty()) {
            Log(LOG_SUMMARY) << "User-Agent: header suppressed " << endLog;
            send_agent = false;
        } else {
            Log(LOG_SUMMARY) << "User-Agent: header overridden to \"" << value << "\"" << endLog;
            agent = utf8_to_wide(value);
        }
    }
    DWORD access = INTERNET_OPEN_TYPE_DIRECT;
    std::wstring proxy;
    if (wanted.method == METHOD_PROXY) {
        access = INTERNET_OPEN_TYPE_PROXY;
        proxy = utf8_to_wide(wanted.proxy_text());
    } else if (wanted.method == METHOD_PRECONFIG) {
        access = INTERNET_OPEN_TYPE_PRECONFIG;
    }
    HINTERNET handle = InternetOpenW(send_agent ? agent.c_str() : nullptr, access,
                                     proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
    if (!handle) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "InternetOpenW() failed: " << err << endLog;
    }
    ++opens;
    root_handle = std::make_shared<kvx::InternetHandle>(handle);
    return root_handle;
}

std::string query_header(HINTERNET request, DWORD what) {
    std::vector<wchar_t> text(1024);
    for (int tries = 0; tries < 2; ++tries) {
        DWORD size = DWORD(text.size() * sizeof(wchar_t));
        if (HttpQueryInfoW(request, what, text.data(), &size, nullptr))
            return wide_to_codepage(std::wstring(text.data(), size / sizeof(wchar_t)), CP_UTF8);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        text.resize(size / sizeof(wchar_t) + 1);
    }
    return std::string();
}

bool is_redirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_network_url(const std::string &url) {
    for (const char *scheme : {"http://", "https://", "ftp://", "ftps://"})
        if (url_has_scheme(url, scheme))
            return true;
    return false;
}

// The target of a Location header, relative ones resolved against the URL that answered.
std::string resolve_location(const std::string &base, const std::string &location) {
    std::wstring wide_base = utf8_to_wide(wire_url(base));
    std::wstring wide_location = utf8_to_wide(wire_url(location));
    std::vector<wchar_t> out(INTERNET_MAX_URL_LENGTH + 1);
    DWORD length = DWORD(out.size());
    if (!InternetCombineUrlW(wide_base.c_str(), wide_location.c_str(), out.data(), &length, ICU_NO_ENCODE)) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "InternetCombineUrlW() failed: " << err << endLog;
        return std::string();
    }
    return wide_to_codepage(std::wstring(out.data(), length), CP_UTF8);
}

// Step 5 of an open: the reason a URL handle could not be had, logged, and a server's error
// reply also shown (box 186), unless it is an FTP "550" (file not there), which the callers
// expect while they try the index variants.
void report_open_failure(const std::string &url) {
    DWORD err = GetLastError();
    if (err != ERROR_INTERNET_EXTENDED_ERROR) {
        Log(LOG_SUMMARY) << "connection error: " << err << " fetching " << loggable_url(url) << endLog;
        return;
    }
    std::vector<wchar_t> buffer(RESPONSE_TEXT_LIMIT, L'\0');
    DWORD code = 0;
    DWORD length = RESPONSE_TEXT_LIMIT;
    std::string text;
    if (InternetGetLastResponseInfoW(&code, buffer.data(), &length))
        text = wide_to_codepage(std::wstring(buffer.data(), std::min<DWORD>(length, RESPONSE_TEXT_LIMIT)), CP_UTF8);
    if (text.compare(0, 3, "550") != 0)
        mbox_resource(nullptr, IDS_INTERNET_ERROR, MB_OK, text.c_str());
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    Log(LOG_SUMMARY) << "connection error: " << text << " fetching " << loggable_url(url) << endLog;
}

// The size the FTP server `url` names gives for its file ("SIZE", answered "213 <bytes>"), asked
// on a control connection of its own, since the request's one is busy with the transfer; 0 when
// the server cannot tell (logged).
int64_t ftp_size_from_server(HINTERNET root, const std::string &url) {
    std::wstring wide = utf8_to_wide(wire_url(url));
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1], user[INTERNET_MAX_USER_NAME_LENGTH + 1],
        password[INTERNET_MAX_PASSWORD_LENGTH + 1], path[INTERNET_MAX_PATH_LENGTH + 1];
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
    parts.lpszUserName = user;
    parts.dwUserNameLength = INTERNET_MAX_USER_NAME_LENGTH + 1;
    parts.lpszPassword = password;
    parts.dwPasswordLength = INTERNET_MAX_PASSWORD_LENGTH + 1;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = INTERNET_MAX_PATH_LENGTH + 1;
    if (!InternetCrackUrlW(wide.c_str(), 0, ICU_DECODE, &parts)) {
        DWORD err = GetLastError();
        Log(LOG_DETAIL) << "InternetCrackUrlW() failed: " << err << ": size of " << loggable_url(url)
                        << " unknown" << endLog;
        return 0;
    }
    // No user in the URL: an anonymous login, as for the transfer itself.
    kvx::InternetHandle session(InternetConnectW(
        root, host, parts.nPort, parts.dwUserNameLength ? user : nullptr,
        parts.dwUserNameLength ? password : nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
    std::string reply;
    bool asked = false;
    if (!session) {
        DWORD err = GetLastError();
        reply = "InternetConnectW() failed: " + std::to_string(err);
    } else {
        // SIZE counts the bytes of a binary transfer only in binary mode.
        std::wstring size_command = L"SIZE " + std::wstring(path, parts.dwUrlPathLength);
        asked = FtpCommandW(session.get(), FALSE, FTP_TRANSFER_TYPE_BINARY, L"TYPE I", 0, nullptr) &&
                FtpCommandW(session.get(), FALSE, FTP_TRANSFER_TYPE_BINARY, size_command.c_str(), 0, nullptr);
        std::vector<wchar_t> text(RESPONSE_TEXT_LIMIT, L'\0');
        DWORD code = 0;
        DWORD length = RESPONSE_TEXT_LIMIT;
        if (InternetGetLastResponseInfoW(&code, text.data(), &length) && length > 0)
            reply = wide_to_codepage(std::wstring(text.data(), std::min<DWORD>(length, RESPONSE_TEXT_LIMIT)),
                                     CP_UTF8);
    }
    if (asked && reply.compare(0, 4, "213 ") == 0 && reply.size() > 4 &&
        std::isdigit(static_cast<unsigned char>(reply[4])))
        return strtoll(reply.c_str() + 4, nullptr, 10);
    std::replace(reply.begin(), reply.end(), '\r', ' ');
    std::replace(reply.begin(), reply.end(), '\n', ' ');
    Log(LOG_DETAIL) << "size of " << loggable_url(url)
                    << " unknown: " << (reply.empty() ? "no answer" : reply) << endLog;
    return 0;
}

// The length of the FTP file a request fetches, 0 when unknown. FtpGetFileSize answers 0 for an
// empty file and also where it cannot tell (Wine's always answers 0): the server is asked then.
int64_t ftp_file_size(HINTERNET root, HINTERNET file, const std::string &url) {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = FtpGetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE) {
        DWORD err = GetLastError();
        if (err != NO_ERROR) {
            Log(LOG_DETAIL) << "FtpGetFileSize() failed: " << err << endLog;
            low = high = 0;
        }
    }
    int64_t size = int64_t((uint64_t(high) << 32) | low);
    return size > 0 ? size : ftp_size_from_server(root, url);
}

void set_text_option(HINTERNET request, DWORD option, const std::string &text) {
    std::wstring wide = utf8_to_wide(text);
    if (!InternetSetOptionW(request, option, const_cast<wchar_t *>(wide.c_str()), DWORD(wide.size()))) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "InternetSetOptionW(" << option << ") failed: " << err << endLog;
    }
}

} // namespace

std::string ConnectionConfig::proxy_text() const {
    return host + ":" + std::to_string(port);
}

bool ConnectionConfig::differs(const ConnectionConfig &other) const {
    if (method != other.method)
        return true;
    return method == METHOD_PROXY && (host != other.host || port != other.port);
}

ConnectionConfig current_connection_settings() {
    return {connection_state.net_method, connection_state.net_proxy_host, connection_state.net_proxy_port};
}

unsigned root_handle_opens() {
    std::lock_guard<std::mutex> guard(root_lock);
    return opens;
}

NetIO_IE5::NetIO_IE5(const std::string &url, bool cacheable, bool local) {
    root_ = shared_root();
    ConnectionConfig config = current_connection_settings();
    proxy_key_ = config.method == METHOD_PROXY ? config.proxy_text() : std::string("system proxy");
    DWORD flags = cacheable ? CACHEABLE_FLAGS : UNCACHED_FLAGS;
    // Redirects are followed here, not by WinINet, so that credentials given for one server are
    // never offered to the next one.
    if (!local)
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    std::string current = url;
    for (int hop = 0;; ++hop) {
        // A file URL keeps its native path as it is; network URLs go out in ASCII.
        std::wstring wide = utf8_to_wide(local ? current : wire_url(current));
        request_.reset(InternetOpenUrlW(root_->get(), wide.c_str(), nullptr, 0, flags, 0));
        if (!request_) {
            report_open_failure(current);
            return;
        }
        url_ = loggable_url(current);
        if (settle(current) != REDIRECTED)
            return;
        request_.reset();
        if (hop + 1 >= MAX_REDIRECTS) {
            Log(LOG_SUMMARY) << "more than " << int(MAX_REDIRECTS) << " redirects fetching " << loggable_url(url)
                             << endLog;
            return;
        }
    }
}

NetIO_IE5::~NetIO_IE5() = default;

bool NetIO_IE5::is_open() const {
    return bool(request_);
}

int NetIO_IE5::read(char *buffer, int max) {
    if (!request_ || max < 0)
        return -1;
    DWORD got = 0;
    if (!InternetReadFile(request_.get(), buffer, std::min<DWORD>(DWORD(max), DWORD(NETIO_READ_MAX)), &got)) {
        DWORD err = GetLastError();
        Log(LOG_SUMMARY) << "InternetReadFile() failed: " << err << " fetching " << url_ << endLog;
        return -1;
    }
    if (got == 0 && max > 0 && received_ < content_length) {
        Log(LOG_SUMMARY) << "connection closed after " << received_ << " of " << content_length
                         << " bytes fetching " << url_ << endLog;
        return -1;
    }
    received_ += got;
    return int(got);
}

bool NetIO_IE5::apply_credentials(const std::string &origin) {
    NetCredentialStore &store = net_credentials();
    NetCredentials server = store.get(NetCredentialStore::SERVER, origin);
    server_generation_ = server.generation;
    if (server.complete()) {
        set_text_option(request_.get(), INTERNET_OPTION_USERNAME, *server.user);
        set_text_option(request_.get(), INTERNET_OPTION_PASSWORD, *server.password);
    }
    NetCredentials proxy = store.get(NetCredentialStore::PROXY, proxy_key_);
    proxy_generation_ = proxy.generation;
    if (proxy.complete()) {
        set_text_option(request_.get(), INTERNET_OPTION_PROXY_USERNAME, *proxy.user);
        set_text_option(request_.get(), INTERNET_OPTION_PROXY_PASSWORD, *proxy.password);
    }
    return server.complete() || proxy.complete();
}

bool NetIO_IE5::credentials_for_resend(unsigned status, const std::string &origin) {
    bool proxy = status == 407;
    const char *what = proxy ? "Proxy" : "Server";
    const std::string &key = proxy ? proxy_key_ : origin;
    uint64_t &on_handle = proxy ? proxy_generation_ : server_generation_;
    uint64_t &sent = proxy ? proxy_sent_ : server_sent_;
    if (++credential_rounds_ > MAX_CREDENTIAL_ROUNDS) {
        Log(LOG_SUMMARY) << what << " authentication for " << key << " refused " << int(MAX_CREDENTIAL_ROUNDS)
                         << " times: the request fails" << endLog;
        return false;
    }
    // Credentials stored earlier go out first: the request was sent before they were set.
    if (on_handle != 0 && on_handle != sent) {
        sent = on_handle;
        return true;
    }
    if (unattended_mode) {
        // No prompt is ever reached in an unattended run: nobody is there to answer it.
        Log(LOG_SUMMARY) << what << " authentication required for " << key
                         << ", but the run is unattended: no credentials asked, the request fails" << endLog;
        return false;
    }
    GetNetAuth *prompter = net_credentials().prompter();
    if (!prompter) {
        Log(LOG_SUMMARY) << what << " authentication required for " << key
                         << ", but there is no credential prompt: the request fails" << endLog;
        return false;
    }
    int answer = proxy ? prompter->get_proxy_auth(key, on_handle) : prompter->get_server_auth(key, on_handle);
    if (answer != 0)
        return false;
    apply_credentials(origin);
    sent = on_handle;
    return true;
}

NetIO_IE5::Outcome NetIO_IE5::settle(std::string &url) {
    const std::string origin = url_origin(url);
    apply_credentials(origin);
    credential_rounds_ = 0;
    server_sent_ = 0;
    proxy_sent_ = 0;
    bool ftp = false;
    for (;;) {
        DWORD type = 0;
        DWORD size = sizeof type;
        InternetQueryOptionW(request_.get(), INTERNET_OPTION_HANDLE_TYPE, &type, &size);
        ftp = type == INTERNET_HANDLE_TYPE_FTP_FILE;
        if (type != INTERNET_HANDLE_TYPE_CONNECT_HTTP && type != INTERNET_HANDLE_TYPE_HTTP_REQUEST)
            break;
        DWORD status = 0;
        size = sizeof status;
        if (!HttpQueryInfoW(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                            nullptr) ||
            status == 200)
            break;
        if (is_redirect(status)) {
            std::string location = query_header(request_.get(), HTTP_QUERY_LOCATION);
            std::string target = location.empty() ? std::string() : resolve_location(url, location);
            if (is_network_url(target)) {
                Log(LOG_DETAIL) << "HTTP status " << status << " fetching " << url_ << ": redirected to "
                                << loggable_url(target) << endLog;
                url = target;
                return REDIRECTED;
            }
        }
        Log(LOG_SUMMARY) << "HTTP status " << status << " fetching " << url_ << endLog;
        if (status == 401 || status == 407) {
            // The refusal's own body is of no use.
            char scrap[1024];
            DWORD got = 0;
            while (InternetReadFile(request_.get(), scrap, sizeof scrap, &got) && got > 0)
                ;
            if (!credentials_for_resend(status, origin)) {
                request_.reset();
                return FAILED;
            }
            if (!HttpSendRequestW(request_.get(), nullptr, 0, nullptr, 0)) {
                report_open_failure(url);
                request_.reset();
                return FAILED;
            }
            continue;
        }
        if (status > 299) {
            request_.reset();
            return FAILED;
        }
        break;
    }
    DWORD flags = 0;
    DWORD size = sizeof flags;
    if (InternetQueryOptionW(request_.get(), INTERNET_OPTION_REQUEST_FLAGS, &flags, &size) &&
        (flags & INTERNET_REQFLAG_FROM_CACHE))
        Log(LOG_DETAIL) << "Request for URL " << url_ << " satisfied from cache" << endLog;
    if (ftp) {
        // An FTP reply carries no length: without one a transfer cut short would pass for the
        // whole file.
        content_length = ftp_file_size(root_->get(), request_.get(), url);
        return OPENED;
    }
    std::string length = query_header(request_.get(), HTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty())
        content_length = std::max<int64_t>(0, strtoll(length.c_str(), nullptr, 10));
    return OPENED;
}
