// The URL-scheme registry, the static operations that dispatch a URL to its provider, the shared
// line reader and the copy and move between streams.
#include "streams/io_stream.h"

#include "core/log.h"

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Orders prefixes by their upper-cased bytes, so "File://" and "file://" are the same key.
struct CaseInsensitiveLess {
    bool operator()(const std::string &a, const std::string &b) const {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            int ca = std::toupper(static_cast<unsigned char>(a[i]));
            int cb = std::toupper(static_cast<unsigned char>(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

struct ProviderRegistry {
    std::map<std::string, IOStreamProvider *, CaseInsensitiveLess> providers;
    size_t longest_prefix = 0;
};

// Created on the first registration, which happens during static initialisation of another
// unit; a function-local static avoids depending on the order of those initialisers.
ProviderRegistry &registry() {
    static ProviderRegistry *instance = new ProviderRegistry;
    return *instance;
}

bool starts_with_ignoring_case(const std::string &url, const std::string &prefix) {
    if (url.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(url[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

const IOStreamProvider &provider_or_throw(const std::string &url) {
    const IOStreamProvider *p = io_stream::provider_for(url);
    if (!p)
        throw new std::invalid_argument("URL Scheme for '" + url + "' not registered!");
    return *p;
}

std::string path_of(const IOStreamProvider &p, const std::string &url) {
    return url.substr(p.urlPrefix.size());
}

} // namespace

void io_stream::register_provider(IOStreamProvider &provider, const std::string &prefix) {
    ProviderRegistry &r = registry();
    if (r.providers.count(prefix))
        throw new std::invalid_argument("urlPrefix already registered!");
    provider.urlPrefix = prefix;
    r.providers.emplace(prefix, &provider);
    if (prefix.size() > r.longest_prefix)
        r.longest_prefix = prefix.size();
}

const IOStreamProvider *io_stream::provider_for(const std::string &url) {
    // Every prefix is tried on its own, so a URL shorter than the longest registered prefix
    // still finds a shorter one ("file://x" with "kvxfile://" registered). The longest match
    // wins when one prefix starts another.
    const IOStreamProvider *best = nullptr;
    for (const auto &entry : registry().providers) {
        if (starts_with_ignoring_case(url, entry.first) &&
            (!best || entry.first.size() > best->urlPrefix.size()))
            best = entry.second;
    }
    return best;
}

io_stream *io_stream::open(const std::string &url, const std::string &mode, unsigned permissions) {
    const IOStreamProvider &p = provider_or_throw(url);
    io_stream *s = p.open(path_of(p, url), mode, permissions & 0xFFFF);
    if (s && s->error()) {
        delete s;
        return nullptr;
    }
    return s;
}

int io_stream::exists(const std::string &url) {
    const IOStreamProvider &p = provider_or_throw(url);
    return p.exists(path_of(p, url));
}

int io_stream::remove(const std::string &url) {
    const IOStreamProvider &p = provider_or_throw(url);
    return p.remove(path_of(p, url));
}

int io_stream::make_path(int kind, const std::string &url, unsigned mode) {
    const IOStreamProvider &p = provider_or_throw(url);
    return p.make_dirs(kind, path_of(p, url), mode);
}

int io_stream::move(const std::string &from, const std::string &to) {
    const IOStreamProvider &from_p = provider_or_throw(from);
    const IOStreamProvider &to_p = provider_or_throw(to);
    if (&from_p == &to_p)
        return from_p.move(path_of(from_p, from), path_of(to_p, to));
    return move_by_copy(from, to);
}

int io_stream::mklink(const std::string &from, const std::string &to, int type) {
    Log(LOG_DETAIL) << "io_stream::mklink (" << from << "->" << to << ")" << endLog;
    const IOStreamProvider &from_p = provider_or_throw(from);
    const IOStreamProvider &to_p = provider_or_throw(to);
    if (&from_p != &to_p)
        throw new std::invalid_argument("Attempt to link across url providers.");
    return from_p.mklink(path_of(from_p, from), path_of(to_p, to), type);
}

int io_stream::copy(io_stream *source, io_stream *destination) {
    if (!source || !destination)
        return -1;
    std::vector<char> buffer(65536);
    for (;;) {
        ssize_t got = source->read(buffer.data(), buffer.size());
        if (got == 0)
            return 0;
        if (got < 0)
            return -1;
        ssize_t put = destination->write(buffer.data(), static_cast<size_t>(got));
        if (put != got) {
            Log(LOG_SUMMARY) << "io_stream::copy failed to write " << got << " bytes" << endLog;
            return put != 0 ? static_cast<int>(put) : -1;
        }
    }
}

int io_stream::move_by_copy(const std::string &from, const std::string &to) {
    // The source is opened before the destination: opening the destination truncates it, and
    // a move whose source cannot be read must leave an existing destination as it was.
    std::unique_ptr<io_stream> source(io_stream::open(from, "rb", 0));
    if (!source) {
        Log(LOG_SUMMARY) << "Failed copy of " << from << " to " << to << endLog;
        return 1;
    }
    std::unique_ptr<io_stream> destination(io_stream::open(to, "wb", 0644));
    if (!destination) {
        // Nothing was written to `to`, so there is nothing to clean up there.
        Log(LOG_SUMMARY) << "Failed copy of " << from << " to " << to << endLog;
        return 1;
    }
    int result = io_stream::copy(source.get(), destination.get());
    // A copy counts only when the written data reached the file: close() reports a failed
    // flush, which deleting the stream would swallow.
    if (result == 0 && destination->close() != 0)
        result = -1;
    if (result == 0) {
        source.reset();
        destination.reset();
        io_stream::remove(from);
        return 0;
    }
    Log(LOG_SUMMARY) << "Failed copy of " << from << " to " << to << endLog;
    source.reset();
    io_stream::remove(to);
    destination.reset();
    return 1;
}

char *io_stream::read_line(char *buffer, size_t max) {
    if (max == 0)
        return nullptr;
    size_t stored = 0;
    bool got_newline = false;
    while (stored + 1 < max) {
        char c;
        if (read(&c, 1) != 1)
            break;
        if (c == '\n') {
            got_newline = true;
            break;
        }
        buffer[stored++] = c;
    }
    if (got_newline) {
        if (stored > 0 && buffer[stored - 1] == '\r')
            --stored;
    } else if (stored == 0) {
        return nullptr;
    }
    if (error())
        return nullptr;
    buffer[stored] = '\0';
    return buffer;
}

int64_t url_file_size(const std::string &url) {
    std::unique_ptr<io_stream> s(io_stream::open(url, "", 0));
    return s ? s->size() : 0;
}
