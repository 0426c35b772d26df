// Reading and writing "setup.rc". A name stands on a line of its own; each line of its value
// follows on a line that begins with a tab. Value lines that would not survive the reader's
// trimming (empty, blanks at either end, a leading '#' or '"', control characters) are written
// in double quotes with backslash escapes, so every value reads back exactly.
#include "core/settings.h"

#include "core/log.h"

#include <cstring>

namespace {

SettingsStore *the_store = nullptr;

const char *const file_name = "setup.rc";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &line) {
    size_t b = 0, e = line.size();
    while (b < e && is_blank(line[b]))
        ++b;
    while (e > b && (is_blank(line[e - 1]) || line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    return line.substr(b, e - b);
}

bool has_control(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool needs_quotes(const std::string &line) {
    if (line.empty() || has_control(line))
        return true;
    char first = line.front(), last = line.back();
    return first == ' ' || first == '#' || first == '"' || last == ' ';
}

std::string quote(const std::string &line) {
    static const char hex[] = "0123456789ABCDEF";
    std::string q = "\"";
    for (unsigned char c : line) {
        if (c == '\\') {
            q += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A trimmed value line as written by quote(), or the line itself.
std::string unquote(const std::string &line) {
    if (line.size() < 2 || line.front() != '"' || line.back() != '"')
        return line;
    std::string out;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 2 < line.size()) {
            if (line[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (line[i + 1] == 'x' && i + 4 < line.size() && hex_value(line[i + 2]) >= 0 &&
                hex_value(line[i + 3]) >= 0) {
                out += static_cast<char>(hex_value(line[i + 2]) << 4 | hex_value(line[i + 3]));
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A name that reads back as itself: not empty, no control characters, nothing the reader
// trims, not taken for a comment.
bool writable_name(const std::string &name) {
    return !name.empty() && !has_control(name) && name.front() != ' ' && name.front() != '#' &&
           name.back() != ' ';
}

} // namespace

SettingsStore::SettingsStore() { the_store = this; }

SettingsStore::~SettingsStore() {
    if (the_store == this)
        the_store = nullptr;
}

SettingsStore *SettingsStore::instance() { return the_store; }

void SettingsStore::read_file(const std::string &directory) {
    std::string url = "file://" + directory;
    if (url.back() != '/' && url.back() != '\\')
        url += '/';
    url += file_name;
    source_url_ = url;
    std::unique_ptr<io_stream> in(io_stream::open(url, "rt", 0));
    if (!in) {
        source_url_ = std::string("kvxfile:///etc/setup/") + file_name;
        in.reset(io_stream::open(source_url_, "rt", 0));
    }
    if (!in)
        return;
    std::string text;
    char chunk[16384];
    for (;;) {
        ssize_t got = in->read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    in.reset();
    parse(text);
}

void SettingsStore::parse(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    for (size_t i = 0; i < lines.size();) {
        std::string name = trim(lines[i++]);
        if (name.empty() || name[0] == '#')
            continue;
        std::string value;
        bool first = true;
        for (; i < lines.size() && !lines[i].empty() && is_blank(lines[i][0]); ++i) {
            std::string line = trim(lines[i]);
            if (line.empty() || line[0] == '#')
                continue;
            if (!first)
                value += '\n';
            value += unquote(line);
            first = false;
        }
        assign(name.c_str(), value.c_str());
    }
}

std::string SettingsStore::file_text() const {
    std::string out;
    for (const auto &p : pairs_) {
        if (!writable_name(p->name)) {
            Log(LOG_DETAIL) << "Setting name not saved, it cannot be read back: " << quote(p->name)
                            << endLog;
            continue;
        }
        out += p->name;
        out += '\n';
        if (p->value.empty()) {
            out += "\t\n";
            continue;
        }
        for (size_t at = 0;;) {
            size_t nl = p->value.find('\n', at);
            std::string line = p->value.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            out += '\t';
            out += needs_quotes(line) ? quote(line) : line;
            out += '\n';
            if (nl == std::string::npos)
                break;
            at = nl + 1;
        }
    }
    return out;
}

bool SettingsStore::write_file() {
    if (source_url_.empty())
        return false;
    std::unique_ptr<io_stream> out(io_stream::open(source_url_, "wb", 0644));
    if (!out && io_stream::make_path(PARENT_DIR_OF, source_url_, 0755) == 0)
        out.reset(io_stream::open(source_url_, "wb", 0644));
    if (!out) {
        Log(LOG_SUMMARY) << "Unable to save the settings to " << source_url_ << endLog;
        return false;
    }
    std::string text = file_text();
    ssize_t put = text.empty() ? 0 : out->write(text.data(), text.size());
    bool ok = put == static_cast<ssize_t>(text.size()) && out->error() == 0;
    // The close tells whether the data really reached the file.
    if (out->close() != 0)
        ok = false;
    out.reset();
    if (!ok)
        Log(LOG_SUMMARY) << "Writing the settings to " << source_url_ << " failed" << endLog;
    return ok;
}

const char *SettingsStore::lookup(const char *name) const {
    for (const auto &p : pairs_)
        if (p->name == name)
            return p->value.c_str();
    return nullptr;
}

void SettingsStore::assign(const char *name, const char *value) {
    for (auto &p : pairs_)
        if (p->name == name) {
            p->value = value;
            return;
        }
    pairs_.emplace_back(new Pair{name, value});
}

io_stream *SettingsStore::open_value_stream(const char *name) { return new io_stream_key(name); }

// --- io_stream_key

io_stream_key::io_stream_key(const char *name) : name_(name) {}

io_stream_key::~io_stream_key() {
    if (!buffer_.empty() && buffer_.back() == '\n')
        buffer_.pop_back();
    if (SettingsStore *store = SettingsStore::instance())
        store->assign(name_, buffer_.c_str());
}

int io_stream_key::set_mod_time(int64_t) { return 0; }
int64_t io_stream_key::mod_time() { return 0; }
unsigned io_stream_key::mode() { return 0; }
int64_t io_stream_key::size() { return 0; }
ssize_t io_stream_key::read(void *, size_t) { return 0; }
ssize_t io_stream_key::write(const void *, size_t) { return 0; }
ssize_t io_stream_key::peek(void *, size_t) { return 0; }
int64_t io_stream_key::tell() { return 0; }
int io_stream_key::seek(int64_t, int) { return 0; }
int io_stream_key::error() { return 0; }

void io_stream_key::write_line(const std::string &line) {
    buffer_ += line;
    buffer_ += '\n';
}

void io_stream_key::write_line(const char *line) {
    buffer_ += line;
    buffer_ += '\n';
}
