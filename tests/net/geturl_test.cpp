// The URL fetch functions against real peers on loopback (tests/net/peers.py): http, https with a
// test CA, ftp and an HTTP proxy compared byte for byte with the served file; the User-Agent the
// server saw; failures that leave no file, HTTP and FTP transfers cut short among them;
// credentials that go only to the server or proxy they belong to; and the bound on refused
// credential rounds.
#include "net/geturl.h"

#include "core/exception.h"
#include "core/net_auth.h"
#include "core/security.h"
#include "core/state.h"
#include "net/connection_state.h"
#include "net/net_io.h"
#include "net/net_io_ie5.h"
#include "net/url_text.h"
#include "streams/io_stream_memory.h"
#include "tests/net/net_support.h"
#include "tests/support/silent_feedback.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kvx_test::file_bytes;
using kvx_test::file_exists;
using kvx_test::log_text;
using kvx_test::NetTempDir;
using kvx_test::peer;

namespace {

// Records what a download reports.
class CountingFeedback : public SilentFeedback {
public:
    void begin_fetch(const std::string &url, int64_t expected) override {
        fetched_url = url;
        expected_length = expected;
    }
    void set_expected_length(int64_t length) override { expected_length = length; }
    void report_fetched_bytes(int64_t bytes) override { last_reported = bytes; }
    void add_overall_done(int64_t bytes) override { overall_done += bytes; }
    std::string fetched_url;
    int64_t expected_length = -1;
    int64_t last_reported = -1;
    int64_t overall_done = 0;
};

// The whole body through get_url_to_membuf ("<none>" when it gave nothing).
std::string body_of(const std::string &url, Feedback &feedback) {
    std::unique_ptr<io_stream_memory> memory(get_url_to_membuf(url, feedback));
    if (!memory)
        return "<none>";
    std::string body(size_t(memory->size()), '\0');
    ssize_t got = memory->read(&body[0], body.size());
    body.resize(got > 0 ? size_t(got) : 0);
    return body;
}

// The URL with a query of its own, so WinINet's cache cannot answer for an earlier fetch.
std::string fresh(const std::string &url) {
    static int counter = 0;
    return url + "?fresh=" + std::to_string(++counter);
}

std::string served() {
    return file_bytes(peer("KVX_PEER_FILES") + "\\served.bin");
}

NetCredentials pair(const char *user, const char *password) {
    NetCredentials c;
    c.user = std::string(user);
    c.password = std::string(password);
    return c;
}

void use_method(int method, const std::string &proxy = std::string()) {
    connection_state.net_method = method;
    size_t colon = proxy.rfind(':');
    connection_state.net_proxy_host = proxy.empty() ? std::string() : proxy.substr(0, colon);
    connection_state.net_proxy_port = proxy.empty() ? 0 : atoi(proxy.c_str() + colon + 1);
}

class GetUrl : public ::testing::Test {
protected:
    void SetUp() override {
        KVX_NEED_PEERS();
        // The token as start-up prepares it, so files made with POSIX modes get the owner's ACE.
        static bool token_ready = false;
        if (!token_ready) {
            token_ready = true;
            process_security.create_standard_sids();
            process_security.setup_token();
        }
        unattended_mode = 1;
        net_credentials().clear_all();
        net_credentials().set_prompter(nullptr);
        use_method(METHOD_DIRECT);
    }
    void TearDown() override {
        unattended_mode = 0;
        net_credentials().clear_all();
        net_credentials().set_prompter(nullptr);
        use_method(METHOD_DIRECT);
    }
    CountingFeedback feedback;
    NetTempDir dir;
};

// Adds the peers' test CA to the machine's Root store for the life of the object.
class TrustedTestCa {
public:
    // The registry store itself, closed at once so the certificate is written: added through the
    // logical system store, Wine keeps it in a memory store of that one handle only, and the chain
    // engine never sees it.
    TrustedTestCa() : der_(file_bytes(peer("KVX_PEER_CA"))) {
        HCERTSTORE store = root_store();
        if (store && !der_.empty())
            ok_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                   reinterpret_cast<const BYTE *>(der_.data()), DWORD(der_.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        if (store)
            CertCloseStore(store, 0);
    }
    ~TrustedTestCa() {
        HCERTSTORE store = root_store();
        if (!store)
            return;
        PCCERT_CONTEXT ours = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der_.data()), DWORD(der_.size()));
        PCCERT_CONTEXT found =
            ours ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr) : nullptr;
        if (found)
            CertDeleteCertificateFromStore(found);
        if (ours)
            CertFreeCertificateContext(ours);
        CertCloseStore(store, 0);
    }
    bool ok() const { return ok_; }

private:
    static HCERTSTORE root_store() {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    }
    std::string der_;
    bool ok_ = false;
};

} // namespace

TEST_F(GetUrl, EveryProtocolFetchesTheServedFileByteForByte) {
    TrustedTestCa ca;
    ASSERT_TRUE(ca.ok());
    const std::string expected = served();
    ASSERT_EQ(expected.size(), 300000u);
    const struct {
        const char *name;
        std::string url;
        std::string proxy;
    } cases[] = {
        {"http", peer("KVX_PEER_HTTP") + "/files/served.bin", ""},
        {"https", peer("KVX_PEER_HTTPS") + "/files/served.bin", ""},
        {"ftp", peer("KVX_PEER_FTP") + "/served.bin", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        use_method(c.proxy.empty() ? METHOD_DIRECT : METHOD_PROXY, c.proxy);
        std::string target = dir.file(std::string(c.name) + ".bin");
        EXPECT_EQ(get_url_to_file(c.url, target, 0, feedback), 0);
        // Every protocol tells the length, FTP through the server's SIZE.
        EXPECT_EQ(feedback.expected_length, 300000);
        EXPECT_TRUE(file_bytes(target) == expected);
        EXPECT_FALSE(file_exists(target + ".tmp"));
        EXPECT_EQ(feedback.last_reported, 300000);
        EXPECT_TRUE(body_of(c.url, feedback) == expected);
    }
    // Sizes the server announces come through as the expected length.
    use_method(METHOD_DIRECT);
    EXPECT_EQ(get_url_to_file(peer("KVX_PEER_HTTP") + "/files/served.bin", dir.file("again.bin"), 5, feedback), 0);
    EXPECT_EQ(feedback.expected_length, 300000);
    EXPECT_EQ(feedback.overall_done, 4 * 300000);
}

TEST_F(GetUrl, TheServerSeesTheDefaultUserAgentAndTheOptionOverridesOrSuppressesIt) {
    const std::string url = peer("KVX_PEER_HTTP") + "/headers";
    std::string headers = get_url_to_string(fresh(url), feedback);
    EXPECT_NE(headers.find("User-Agent: " + default_user_agent() + "\n"), std::string::npos) << headers;
    EXPECT_EQ(default_user_agent().rfind("Korvex-Setup/2.941 (Windows NT 10.0.", 0), 0u);
    std::printf("the server saw: User-Agent: %s\n", default_user_agent().c_str());

    // Each change reopens the root handle with the option's value.
    const struct {
        int method;
        const char *value;
        const char *seen;
        const char *logged;
    } cases[] = {
        {METHOD_PRECONFIG, "kvx-test-agent/1", "User-Agent: kvx-test-agent/1\n",
         "User-Agent: header overridden to \"kvx-test-agent/1\""},
        {METHOD_DIRECT, "", nullptr, "User-Agent: header suppressed "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        user_agent_option.take_value(c.value, 0);
        user_agent_option.set_present(true);
        use_method(c.method);
        headers = get_url_to_string(fresh(url), feedback);
        EXPECT_NE(headers.find("Host: "), std::string::npos);
        if (c.seen)
            EXPECT_NE(headers.find(c.seen), std::string::npos) << headers;
        else
            EXPECT_EQ(headers.find("User-Agent:"), std::string::npos) << headers;
        EXPECT_NE(log_text().find(c.logged), std::string::npos);
    }
    user_agent_option.set_present(false);
    use_method(METHOD_PRECONFIG);
    headers = get_url_to_string(fresh(url), feedback);
    EXPECT_NE(headers.find("User-Agent: " + default_user_agent()), std::string::npos);
}

TEST_F(GetUrl, FailedFetchesLogTheirReasonAndLeaveNoFile) {
    const struct {
        const char *name;
        std::string url;
        std::string logged;
    } cases[] = {
        {"404", peer("KVX_PEER_HTTP") + "/status/404", "HTTP status 404 fetching " + peer("KVX_PEER_HTTP") + "/status/404"},
        {"refused", peer("KVX_PEER_REFUSED") + "/x.bin", "connection error: 12029 fetching " + peer("KVX_PEER_REFUSED") + "/x.bin"},
        {"short body", peer("KVX_PEER_HTTP") + "/short",
         "connection closed after 1000 of 100000 bytes fetching " + peer("KVX_PEER_HTTP") + "/short"},
        {"ftp 550", peer("KVX_PEER_FTP") + "/missing.bin", "connection error: 550 "},
        // The server's SIZE tells the whole length, which a transfer cut short does not reach.
        {"ftp cut short", peer("KVX_PEER_FTP") + "/cut.bin",
         "connection closed after 1000 of 300000 bytes fetching " + peer("KVX_PEER_FTP") + "/cut.bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = dir.file(std::string(c.name) + ".bin");
        // An old file and a stale temporary file are both gone afterwards.
        std::FILE *old = _wfopen(utf8_to_wide(target).c_str(), L"wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old", old);
        std::fclose(old);
        EXPECT_EQ(get_url_to_file(c.url, target, 0, feedback), 1);
        EXPECT_FALSE(file_exists(target));
        EXPECT_FALSE(file_exists(target + ".tmp"));
        EXPECT_EQ(get_url_to_membuf(c.url, feedback), nullptr);
        EXPECT_EQ(get_url_to_string(c.url, feedback), "");
        std::string log = log_text();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        EXPECT_THROW(
            {
                io_stream_memory memory;
                try {
                    fetch_url_into_memory(c.url, memory, feedback);
                } catch (Exception *e) {
                    std::unique_ptr<Exception> owned(e);
                    EXPECT_EQ(e->app_errno(), APPERR_IO_ERROR);
                    throw std::runtime_error(e->what());
                }
            },
            std::runtime_error);
    }
    // An FTP "550" (no such file) is expected while index variants are tried: no box for it.
    EXPECT_EQ(log_text().find("mbox : Internet Error: 550"), std::string::npos);
}

TEST_F(GetUrl, AnFtpErrorReplyIsShownInBox186) {
    std::string url = peer("KVX_PEER_FTP") + "/broken451.bin";
    EXPECT_EQ(get_url_to_file(url, dir.file("broken.bin"), 0, feedback), 1);
    std::string log = log_text();
    // Unattended, the box is logged and answers itself.
    EXPECT_NE(log.find("mbox : Internet Error: 451 Requested action aborted"), std::string::npos);
    size_t line = log.find("connection error: 451 Requested action aborted: local error in processing.");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(log.find(" fetching " + url, line), std::string::npos);
}

TEST_F(GetUrl, StaleTemporaryFileIsReplaced) {
    std::string target = dir.file("served.bin");
    std::wstring tmp = utf8_to_wide(target + ".tmp");
    std::FILE *stale = _wfopen(tmp.c_str(), L"wb");
    ASSERT_NE(stale, nullptr);
    std::fputs(std::string(500000, 'z').c_str(), stale);
    std::fclose(stale);
    SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(get_url_to_file(peer("KVX_PEER_HTTP") + "/files/served.bin", target, 300000, feedback), 0);
    EXPECT_TRUE(file_bytes(target) == served());
    EXPECT_FALSE(file_exists(target + ".tmp"));
}

TEST_F(GetUrl, BodiesWithANulEmptyBodiesAndPartialContent) {
    const std::string base = peer("KVX_PEER_HTTP");
    EXPECT_EQ(get_url_to_string(base + "/nul", feedback), "abc");
    std::unique_ptr<io_stream_memory> nul(get_url_to_membuf(base + "/nul", feedback));
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(nul->size(), 7);
    EXPECT_EQ(nul->tell(), 0);

    EXPECT_EQ(get_url_to_string(base + "/empty", feedback), "");
    EXPECT_NE(log_text().find("get_url_to_string(): couldn't retrieve buffer size, or zero length buffer"),
              std::string::npos);
    std::unique_ptr<io_stream_memory> empty(get_url_to_membuf(base + "/empty", feedback));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0);

    // 206 counts as success.
    EXPECT_TRUE(body_of(base + "/partial", feedback) == served().substr(0, 10));
    EXPECT_NE(log_text().find("HTTP status 206 fetching " + base + "/partial"), std::string::npos);
}

TEST_F(GetUrl, BodiesOfKnownLengthArriveInOneBlock) {
    // A body whose length the server gives is read into one block of that length, which the
    // memory stream keeps; one without a length arrives in pieces. Both are the served bytes.
    std::string big;
    for (int i = 0; i < 10; ++i)
        big += served();
    const std::string base = peer("KVX_PEER_HTTP");
    std::unique_ptr<io_stream_memory> known(get_url_to_membuf(fresh(base + "/big"), feedback));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->chunk_count(), 1u);
    EXPECT_EQ(feedback.last_reported, 3000000);
    std::string body(size_t(known->size()), '\0');
    EXPECT_EQ(known->read(&body[0], body.size()), 3000000);
    EXPECT_TRUE(body == big);

    std::unique_ptr<io_stream_memory> unknown(get_url_to_membuf(fresh(base + "/big-unsized"), feedback));
    ASSERT_NE(unknown, nullptr);
    EXPECT_GE(unknown->chunk_count(), 3u);
    EXPECT_EQ(feedback.last_reported, 3000000);
    EXPECT_TRUE(body_of(fresh(base + "/big-unsized"), feedback) == big);
}

TEST_F(GetUrl, ServerCredentialsGoOnlyToTheirServer) {
    const std::string a = peer("KVX_PEER_HTTP"), b = peer("KVX_PEER_HTTP_OTHER");
    // Unattended, a 401 fails at once: no prompt is reached.
    EXPECT_EQ(get_url_to_string(fresh(a + "/auth/served.bin"), feedback), "");
    EXPECT_NE(log_text().find("Server authentication required for " + a + ", but the run is unattended"),
              std::string::npos);

    net_credentials().set(NetCredentialStore::SERVER, url_origin(a), pair("tester", "s3cret"));
    EXPECT_TRUE(body_of(fresh(a + "/auth/served.bin"), feedback) == served());
    // Another server (another origin) never gets them: asked directly, or at the end of a
    // redirect from the server they belong to.
    for (const std::string &url : {b + "/headers", a + "/auth-redirect/" + b + "/headers"}) {
        SCOPED_TRACE(url);
        std::string headers = get_url_to_string(fresh(url), feedback);
        EXPECT_NE(headers.find("Host: localhost"), std::string::npos) << headers;
        EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
    }
    // Nor when that server asks for credentials itself: it gets a refusal, not the password.
    EXPECT_EQ(get_url_to_string(fresh(b + "/auth/served.bin"), feedback), "");
    EXPECT_NE(log_text().find("Server authentication required for " + url_origin(b) + ", but the run is unattended"),
              std::string::npos);
    // The other server never saw an Authorization header at all.
    const std::string port = b.substr(b.rfind(':') + 1) + " ";
    std::string requests = file_bytes(peer("KVX_PEER_REQUESTS"));
    for (size_t at = requests.find(port); at != std::string::npos; at = requests.find(port, at + 1))
        EXPECT_EQ(requests.substr(requests.find(" auth=", at), 7), " auth=-") << requests.substr(at, 120);
}

TEST_F(GetUrl, ProxyCredentialsOpenTheAuthenticatingProxy) {
    const std::string proxy = peer("KVX_PEER_AUTH_PROXY");
    use_method(METHOD_PROXY, proxy);
    const std::string url = fresh(peer("KVX_PEER_HTTP_PROXIED") + "/files/served.bin");
    EXPECT_EQ(get_url_to_string(url, feedback), "");
    EXPECT_NE(log_text().find("HTTP status 407 fetching " + url), std::string::npos);
    // Credentials of another proxy do not open this one.
    net_credentials().set(NetCredentialStore::PROXY, "127.0.0.1:1", pair("proxyuser", "proxypw"));
    EXPECT_EQ(get_url_to_string(fresh(url), feedback), "");
    net_credentials().set(NetCredentialStore::PROXY, proxy, pair("proxyuser", "proxypw"));
    EXPECT_TRUE(body_of(fresh(url), feedback) == served());
}

namespace {

// A prompter that answers every request with the same (wrong) pair, counting the requests.
class WrongAnswers : public GetNetAuth {
public:
    int get_server_auth(const std::string &origin, uint64_t) override {
        ++asked;
        net_credentials().set(NetCredentialStore::SERVER, origin, pair("tester", "wrong"));
        return 0;
    }
    int get_proxy_auth(const std::string &proxy, uint64_t) override {
        ++asked;
        net_credentials().set(NetCredentialStore::PROXY, proxy, pair("proxyuser", "wrong"));
        return 0;
    }
    int get_ftp_auth() override { return 1; }
    int asked = 0;
};

} // namespace

TEST_F(GetUrl, RefusedCredentialsEndTheRequestAfterABoundedNumberOfRounds) {
    WrongAnswers prompter;
    net_credentials().set_prompter(&prompter);
    // A realm of its own: WinINet keeps the Basic credentials that once opened a realm of a host.
    const std::string url = peer("KVX_PEER_HTTP_OTHER") + "/auth2/served.bin";
    // Unattended runs never reach the prompter.
    EXPECT_EQ(get_url_to_file(url, dir.file("a.bin"), 0, feedback), 1);
    EXPECT_EQ(prompter.asked, 0);

    unattended_mode = 0;
    EXPECT_EQ(get_url_to_file(url, dir.file("a.bin"), 0, feedback), 1);
    EXPECT_EQ(prompter.asked, int(MAX_CREDENTIAL_ROUNDS));
    EXPECT_NE(log_text().find("Server authentication for " + url_origin(url) + " refused 3 times: the request fails"),
              std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("a.bin")));

    prompter.asked = 0;
    use_method(METHOD_PROXY, peer("KVX_PEER_AUTH_PROXY"));
    EXPECT_EQ(get_url_to_string(fresh(peer("KVX_PEER_HTTP_PROXIED") + "/files/served.bin"), feedback), "");
    EXPECT_EQ(prompter.asked, int(MAX_CREDENTIAL_ROUNDS));
}

TEST_F(GetUrl, RootHandleReopensOnlyWhenTheConnectionChanges) {
    const std::string url = peer("KVX_PEER_HTTP") + "/empty";
    const struct {
        int method;
        const char *host;
        int port;
        bool reopens;
    } steps[] = {
        {METHOD_DIRECT, "", 0, false},     {METHOD_DIRECT, "", 8080, false},
        {METHOD_PROXY, "127.0.0.1", 1, true}, {METHOD_PROXY, "127.0.0.1", 1, false},
        {METHOD_PROXY, "127.0.0.1", 2, true}, {METHOD_PROXY, "127.0.0.2", 2, true},
        {METHOD_PRECONFIG, "127.0.0.2", 2, true}, {METHOD_PRECONFIG, "x", 3, false},
        {METHOD_DIRECT, "", 0, true},
    };
    get_url_to_string(url, feedback);
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(s.method) + " " + s.host + ":" + std::to_string(s.port));
        connection_state.net_method = s.method;
        connection_state.net_proxy_host = s.host;
        connection_state.net_proxy_port = s.port;
        unsigned before = root_handle_opens();
        delete NetIO::open_url(url, false);
        EXPECT_EQ(root_handle_opens() - before, s.reopens ? 1u : 0u);
    }
}

TEST_F(GetUrl, LocalPathsOpenAsFileUrls) {
    std::string path = peer("KVX_PEER_FILES") + "\\served.bin";
    std::string target = dir.file("local.bin");
    int result = get_url_to_file(path, target, 0, feedback);
    std::string log = log_text();
    if (result != 0 && log.find("connection error: 12006 fetching file://" + path) != std::string::npos)
        GTEST_SKIP() << "Wine's WinINet opens no file:// URL (12006); the scheme rules are covered by NetTarget";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(file_bytes(target) == served());
}

// Last of all, and to a server only the proxies reach: Wine's WinINet keeps connections to a server
// across root handles, so a request may go out on a connection made for another proxy setting.
TEST_F(GetUrl, ThePlainProxyCarriesTheFetch) {
    use_method(METHOD_PROXY, peer("KVX_PEER_PROXY"));
    const std::string url = fresh(peer("KVX_PEER_HTTP_PROXIED") + "/files/served.bin");
    std::string target = dir.file("proxied.bin");
    EXPECT_EQ(get_url_to_file(url, target, 0, feedback), 0);
    EXPECT_TRUE(file_bytes(target) == served());
    EXPECT_TRUE(body_of(fresh(url), feedback) == served());
    // Only the proxies know this server: the request went through one.
    EXPECT_NE(file_bytes(peer("KVX_PEER_REQUESTS")).find(url.substr(url.find("/files/"))), std::string::npos);
}
