// Reading and writing "setup.rc". A name stands on a line of its own; each line of its value
// follows on a line that begins with a tab, as written: there is no quoting or escaping, so a
// file written by hand or by an earlier version keeps its meaning ("D:\pkgs\x86" stays that).
// What the reader would not give back (blanks at either end of a value line, empty lines, a
// value line starting with '#') is lost, as it always was. Carriage returns in a value and line
// feeds and carriage returns in a name become blanks, as they do in package message ids, so no
// written line can split into two or join another.
#include "core/settings.h"

#include "core/log.h"
#include "core/long_path.h"
#include "core/mount.h"

#include <cstring>

namespace {

SettingsStore *the_store = nullptr;

const char *const file_name = "setup.rc";
const char *const root_prefix = "kvxfile://";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &line) {
    size_t b = 0, e = line.size();
    while (b < e && is_blank(line[b]))
        ++b;
    while (e > b && (is_blank(line[e - 1]) || line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    return line.substr(b, e - b);
}

// The name as it can stand on a line of its own: line breaks become blanks and what the reader
// trims is dropped. Empty when nothing is left or the line would read as a comment.
std::string written_name(const std::string &name) {
    std::string line = name;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line = trim(line);
    if (!line.empty() && line[0] == '#')
        line.clear();
    return line;
}

// Whether the installation root is an existing directory.
bool root_exists() {
    ensure_mount_table();
    std::string root = root_native_path();
    if (root.empty())
        return false;
    LongWidePath wide(root);
    if (!wide)
        return false;
    uint32_t attributes = get_wide_attributes(wide.get());
    return attributes != INVALID_ATTRIBUTES && (attributes & ATTRIBUTE_DIRECTORY) != 0;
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
    // Binary mode: in text mode the C runtime ends the file at a 0x1A byte, and the write-back
    // would then drop every key after it. Line ends are the parser's business.
    std::unique_ptr<io_stream> in(io_stream::open(url, "rb", 0));
    if (!in) {
        source_url_ = std::string(root_prefix) + "/etc/setup/" + file_name;
        in.reset(io_stream::open(source_url_, "rb", 0));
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
            value += line;
            first = false;
        }
        assign(name.c_str(), value.c_str());
    }
}

std::string SettingsStore::file_text() const {
    std::string out;
    for (const auto &p : pairs_) {
        std::string name = written_name(p->name);
        if (name.empty()) {
            Log(LOG_DETAIL) << "Setting name not saved, it cannot be read back: " << p->name << endLog;
            continue;
        }
        out += name;
        out += '\n';
        if (p->value.empty()) {
            out += "\t\n";
            continue;
        }
        for (size_t at = 0;;) {
            size_t nl = p->value.find('\n', at);
            size_t end = nl == std::string::npos ? p->value.size() : nl;
            out += '\t';
            for (size_t i = at; i < end; ++i)
                out += p->value[i] == '\r' ? ' ' : p->value[i];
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
    // No file was found: it goes to "/etc/setup" under the root, whose directories are made
    // when missing, but only under a root that exists. A run that installed nothing must not
    // leave a new root behind.
    bool under_root = source_url_.compare(0, std::strlen(root_prefix), root_prefix) == 0;
    if (!out && under_root && root_exists() && io_stream::make_path(PARENT_DIR_OF, source_url_, 0755) == 0)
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
    auto found = index_.find(name);
    return found == index_.end() ? nullptr : found->second->value.c_str();
}

void SettingsStore::assign(const char *name, const char *value) {
    auto found = index_.find(name);
    if (found != index_.end()) {
        found->second->value = value;
        return;
    }
    pairs_.emplace_back(new Pair{name, value});
    index_.emplace(pairs_.back()->name, pairs_.back().get());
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
