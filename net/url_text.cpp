// URL texts for the wire, the credential store and the log.
#include "net/url_text.h"

#include <cctype>
#include <cstring>

namespace {

// Where the authority ("user:password@host:port") of a URL starts and ends; false without "://".
bool authority_span(const std::string &url, size_t &begin, size_t &end) {
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return false;
    begin = sep + 3;
    end = url.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = url.size();
    return true;
}

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values other than EOF, which a
    // plain char above 0x7F may be.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string wire_url(const std::string &url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // A blank becomes "%20" and the UTF-8 bytes C3 A9 become "%C3%A9". "%" passes through, so
        // text already escaped is not escaped twice.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string url_origin(const std::string &url) {
    size_t begin, end;
    if (!authority_span(url, begin, end))
        return std::string();
    std::string scheme = lower(url.substr(0, begin - 3));
    std::string host = url.substr(begin, end - begin);
    // The last "@" is taken, so a password that itself holds "@" is removed whole.
    size_t at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    std::string port;
    // The port follows the last ':' unless that ':' is inside an IPv6 literal "[...]".
    size_t colon = host.rfind(':');
    size_t bracket = host.rfind(']');
    // "[::1]:8080" splits into "[::1]" and "8080"; in "[::1]" the last colon lies before the
    // bracket, so no port is cut off.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    // Also reached for "host:" with nothing after the colon. A scheme not listed here gets no port
    // in the result.
    if (port.empty()) {
        if (scheme == "http")
            port = "80";
        else if (scheme == "https")
            port = "443";
        else if (scheme == "ftp")
            port = "21";
        else if (scheme == "ftps")
            port = "990";
    }
    return scheme + "://" + lower(host) + (port.empty() ? "" : ":" + port);
}

std::string loggable_url(const std::string &url) {
    size_t begin, end;
    if (!authority_span(url, begin, end))
        return url;
    // Searching back from the end of the authority keeps an "@" in the path or query from being
    // taken for the end of a password.
    size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < begin)
        return url;
    size_t colon = url.find(':', begin);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

bool url_has_scheme(const std::string &url, const char *scheme) {
    size_t n = std::strlen(scheme);
    if (url.size() < n)
        return false;
    // Just the url's side is lowered, so a capital letter in scheme would never match.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}
