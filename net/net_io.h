// Reading a resource by URL: the abstract read stream NetIO and its factory, which decides how a
// site text or URL is opened, the names of the connection methods and the default User-Agent.
#pragma once

#include "core/options/option.h"

#include <cstdint>
#include <string>

struct OsVersion;

// The most one NetIO read returns: each read is a call into WinINet, and under Wine a 13 MB body
// arrives in a fifth less time read 1 MiB at a time than 64 KiB at a time.
constexpr int NETIO_READ_MAX = 1 << 20;

class NetIO {
public:
    virtual ~NetIO();

    // A new open stream for the URL, owned by the caller, or null (the reason is logged).
    // "http://", "https://", "ftp://" and "ftps://" URLs open as they are, with `cacheable`;
    // "file://" URLs and local or UNC paths open as files, never from the cache.
    static NetIO *open_url(const std::string &url, bool cacheable);

    // True while the stream can be read; the base answers false.
    virtual bool is_open() const;
    // Up to `max` bytes (at most NETIO_READ_MAX per call): the count, 0 at the end, -1 on an
    // error (also when the connection ends before the length the server announced). The base
    // answers 0.
    virtual int read(char *buffer, int max);

    // The length of the resource when the server gave it, 0 when unknown.
    int64_t content_length = 0;
};

// What open_url hands to the Internet stream for a site text or URL.
struct NetTarget {
    std::string url;
    bool cacheable;
    // True for files ("file://" URLs and paths): the URL holds a native path, sent as it is.
    bool local;
};
// The scheme rules of open_url. Scheme names are compared without regard to case. A "file://" URL
// becomes "file://" and its native path (PathCreateFromUrlW), or stays unchanged when that fails;
// any other text is taken for a path and becomes "file://" and the text.
NetTarget net_target(const std::string &url, bool cacheable);

// "Direct" (512), "Proxy" (513), "Preconfig" (511), else "Unknown".
const char *connection_method_name(int method);

// The default User-Agent text, built (and logged once at detail level) on first use.
const std::string &default_user_agent();
// The User-Agent text for the given facts: "Korvex-Setup/<version> (Windows NT
// <major>.<minor>.<build>;<machine>;<language>;<abilities>)".
std::string format_user_agent(const OsVersion &os, uint16_t machine, const std::string &language,
                              bool symlink_privilege, bool developer_mode);

// "user-agent": a text replaces the default User-Agent; given without a value, none is sent.
extern StringOption user_agent_option;
