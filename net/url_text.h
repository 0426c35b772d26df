// URL texts as the network code needs them: the form sent on the wire, the origin that keys a
// server's credentials, and the form written to the log and shown on screen.
#pragma once

#include <string>

// The URL with every byte that may not appear in a URL on the wire (bytes above 0x7E, control
// bytes and the blank) percent-escaped as UTF-8, so the text handed to WinINet is ASCII whatever
// the site or file names hold. Everything else, '%' included, stays as it is.
std::string wire_url(const std::string &url);

// "scheme://host:port" in lower case, the port written out (80, 443, 21 or 990 when the URL gives
// none); user name and password are not part of it. "" for a text without "://".
std::string url_origin(const std::string &url);

// The URL with the password of a "user:password@" part replaced by "***", for the log and the
// progress page; other URLs unchanged.
std::string loggable_url(const std::string &url);

// True when `url` starts with `scheme` (given in lower case, "http://") in any letter case.
bool url_has_scheme(const std::string &url, const char *scheme);
