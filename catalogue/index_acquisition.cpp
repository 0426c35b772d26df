// Acquisition of the package indexes: from the local package directory or from every selected
// site, through the signature gate, into the package database.
#include "catalogue/index_acquisition.h"

#include "catalogue/decode_ahead.h"
#include "catalogue/index_signature.h"
#include "catalogue/ini_db_builder.h"
#include "catalogue/ini_parser.h"
#include "catalogue/package_db.h"
#include "core/exit.h"
#include "core/feedback.h"
#include "core/find.h"
#include "core/log.h"
#include "core/mount.h"
#include "core/msgbox.h"
#include "core/options/option.h"
#include "core/platform.h"
#include "core/state.h"
#include "core/text.h"
#include "core/version.h"
#include "net/geturl.h"
#include "net/site_list.h"
#include "resource.h"
#include "streams/compress.h"
#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static BoolOption no_verify_option(false, 'X', "no-verify", IDS_HELP_NO_VERIFY);
static BoolOption no_version_check_option(false, 0, "no-version-check", IDS_HELP_NO_VERSION_CHECK);
static StringOption ini_basename_option("setup", 'i', "ini-basename", IDS_HELP_INI_BASENAME, false);

namespace {

// The index variants in the order of preference.
const char *const index_extensions[] = {"zst", "xz", "bz2", "ini"};
constexpr size_t extension_count = sizeof index_extensions / sizeof index_extensions[0];

const char *const localdir_site = "localdir";
const char *const timestamp_url = "kvxfile:///etc/setup/timestamp";

struct AcquisitionState {
    std::vector<std::string> local_indexes;
    // The directory the local index list was made from, as the walk names it (with its
    // separator): the site of a local index is the directory between it and the architecture
    // directory.
    std::string local_root;
    uint32_t newest_timestamp = 0;
    std::string newest_setup_version;
};

AcquisitionState &state() {
    static AcquisitionState instance;
    return instance;
}

bool same_name(const std::string &a, const std::string &b) {
    return case_insensitive_compare(a, b) == 0;
}

// Finds the index files of the architecture directories a walk passes through.
class SetupFindVisitor : public FindVisitor {
public:
    SetupFindVisitor(std::vector<std::string> &found, const std::string &arch, const std::string &base)
        : list_(found), arch_(arch), base_(base) {}

    void on_file(const DirectoryWalker &, const FindEntry &entry) override {
        if (!in_arch_dir_ || (entry.nFileSizeHigh == 0 && entry.nFileSizeLow == 0))
            return;
        for (size_t i = 0; i < extension_count; ++i)
            if (same_name(base_ + "." + index_extensions[i], entry.cFileName))
                found_[i] = true;
    }

    void on_directory(const DirectoryWalker &walker, const FindEntry &entry, int depth) override {
        if (depth == 0)
            return;
        in_arch_dir_ = same_name(entry.cFileName, arch_);
        if (depth > 1 || in_arch_dir_) {
            DirectoryWalker sub(walker.path() + entry.cFileName);
            sub.walk(*this, in_arch_dir_ ? 0 : depth - 1);
        }
        for (size_t i = 0; i < extension_count; ++i) {
            if (!found_[i])
                continue;
            std::string path = walker.path() + arch_ + "/" + base_ + "." + index_extensions[i];
            Log(LOG_DETAIL) << "Found ini file: " << path << endLog;
            list_.push_back(path);
            break;
        }
        for (bool &flag : found_)
            flag = false;
        in_arch_dir_ = false;
    }

private:
    std::vector<std::string> &list_;
    const std::string &arch_;
    const std::string &base_;
    bool in_arch_dir_ = false;
    bool found_[extension_count] = {};
};

size_t package_count() {
    return PackageDatabase().packages.size();
}

void log_decompress_failure(int error, const std::string &name) {
    Log(LOG_SUMMARY) << "Warning: Error code " << error << " occurred while uncompressing " << name
                     << " - possibly truncated or corrupt file. " << endLog;
}

// The plain text of an index that passed the signature gate: the stream itself when it is not
// compressed, else its decompressed text, decoded on a thread of its own (`decoding`).
struct IndexText {
    std::unique_ptr<io_stream> stream;
    io_stream_decode_ahead *decoding = nullptr;
};

// The text of `index`, or no stream when it cannot be decompressed (logged with `name`). An index
// whose signature verified is parsed while it is decoded: its bytes are the signer's own. Any
// other (one passed by "no-verify", a local one without a signature) may be damaged, and is
// decoded to its end before any of it is parsed, so that a broken one adds nothing to the
// package database.
IndexText index_text_of(std::unique_ptr<io_stream> index, bool verified, const std::string &name) {
    IndexText text;
    if (!index)
        return text;
    io_stream *raw = index.get();
    std::unique_ptr<io_stream> decompressor(compress::detect(raw));
    if (!decompressor) {
        text.stream = std::move(index);
        return text;
    }
    // The decompressor owns the source now.
    index.release();
    // The size the data announces (a zstd frame's) tells the parser how large the text is.
    const int64_t announced = static_cast<compress *>(decompressor.get())->announced_size();
    auto decoding = std::make_unique<io_stream_decode_ahead>(std::move(decompressor), announced);
    if (!verified) {
        if (int error = decoding->finish()) {
            log_decompress_failure(error, name);
            return text;
        }
    }
    text.decoding = decoding.get();
    text.stream = std::move(decoding);
    return text;
}

enum class ParseOutcome { PARSED, PARSE_FAILED, TEXT_FAILED };

// Parses one index into the package database, while it is decoded when it is. The text stays
// the caller's (the site branch copies it into the cache afterwards). A failed parse is
// PARSE_FAILED, and the index's timestamp and setup version count either way. When decoding
// fails part-way the index counts as one that could not be decompressed (TEXT_FAILED, logged):
// the parse errors that the cut text caused are not shown and its timestamp does not count,
// though the packages read before the failure stay, as they do when an index has syntax errors.
ParseOutcome parse_index(IndexText &text, const std::string &name, const std::string &site,
                         Feedback &feedback) {
    feedback.begin_parse();
    feedback.set_index_name(name);
    const size_t before = package_count();
    auto builder = std::make_unique<IniDBBuilderPackage>(feedback);
    builder->current_site = site;
    ini_lex_init(text.stream.get(), builder.get(), &feedback);
    const bool failed = ini_parse() != 0 || feedback.parse_failed();
    ini_lex_init(nullptr, nullptr, nullptr);
    const int decode_error = text.decoding ? text.decoding->finish() : 0;
    if (decode_error) {
        log_decompress_failure(decode_error, name);
    } else {
        if (failed)
            feedback.report_parse_errors();
        AcquisitionState &s = state();
        if (builder->timestamp > s.newest_timestamp) {
            s.newest_timestamp = builder->timestamp;
            s.newest_setup_version = builder->setup_version;
        }
    }
    feedback.end_parse();
    builder.reset();
    Log(LOG_SUMMARY) << (decode_error || failed ? "Parse errors in " : "Parsed ") << name << ": "
                     << package_count() - before << " new packages, " << package_count() << " in all"
                     << endLog;
    if (decode_error)
        return ParseOutcome::TEXT_FAILED;
    return failed ? ParseOutcome::PARSE_FAILED : ParseOutcome::PARSED;
}

// The unescaped name of the directory between the walked directory and the architecture
// directory of a local index; empty for an index in the walked directory's own one.
std::string local_site_of(const std::string &path, const std::string &arch) {
    const std::string &prefix = state().local_root;
    if (path.size() < prefix.size() || case_insensitive_compare(path, prefix, prefix.size()) != 0)
        return std::string();
    const std::string rest = path.substr(prefix.size());
    const std::string::size_type arch_at = rest.rfind("/" + arch);
    if (arch_at == std::string::npos || arch_at == 0)
        return std::string();
    return url_unescape(rest.substr(0, arch_at));
}

bool load_local_indexes(Feedback &feedback) {
    const std::string arch = current_arch_name();
    bool failed = false;
    for (const std::string &path : state().local_indexes) {
        const std::string signature_name = path + ".sig";
        std::unique_ptr<io_stream> signature(io_stream::open("file://" + signature_name, "rb", 0));
        std::unique_ptr<io_stream> index(io_stream::open("file://" + path, "rb", 0));
        bool refused = false;
        // A local index without a signature passes the gate unchecked.
        const bool verified = signature && !no_verify_option.value();
        index = accept_signed_index(std::move(index), std::move(signature), refused, localdir_site,
                                    signature_name, feedback);
        IndexText text = index_text_of(std::move(index), verified, path);
        ParseOutcome outcome = text.stream ? parse_index(text, path, local_site_of(path, arch), feedback)
                                           : ParseOutcome::TEXT_FAILED;
        if (outcome == ParseOutcome::TEXT_FAILED)
            note(feedback.parent_window(), IDS_INDEX_FETCH_FAILED, ini_basename().c_str(), localdir_site);
        if (outcome != ParseOutcome::PARSED)
            failed = true;
    }
    return !failed;
}

// Stores the plain text of a site's index under the local package directory; a copy that
// cannot be written is no failure of the load.
void cache_site_index(io_stream &text, const std::string &site) {
    const std::string url = "file://" + local_dir + "/" + url_escape_part(site) + "/" + current_arch_name() +
                            "/" + ini_basename() + ".ini";
    io_stream::make_path(PARENT_DIR_OF, url, 0);
    std::unique_ptr<io_stream> cached(io_stream::open(url, "wb", 0));
    if (!cached) {
        Log(LOG_DETAIL) << "cannot write the cached index " << url << endLog;
        return;
    }
    int copied = text.seek(0, IO_SEEK_SET) == 0 ? io_stream::copy(&text, cached.get()) : -1;
    if (copied == 0 && cached->close() == 0)
        return;
    cached.reset();
    io_stream::remove(url);
    Log(LOG_DETAIL) << "cannot write the cached index " << url << "; removed" << endLog;
}

bool load_site_indexes(Feedback &feedback) {
    if (selected_sites.empty())
        return false;
    const std::string arch = current_arch_name();
    const std::string base = ini_basename();
    bool any_loaded = false;
    for (const SiteEntry &site : selected_sites) {
        std::unique_ptr<io_stream> index;
        std::string index_url;
        for (const char *extension : index_extensions) {
            index_url = site.url + arch + "/" + base + "." + extension;
            const std::string signature_url = index_url + ".sig";
            std::unique_ptr<io_stream> signature(get_url_to_membuf(signature_url, feedback));
            std::unique_ptr<io_stream> fetched(get_url_to_membuf(index_url, feedback));
            bool refused = false;
            index = accept_signed_index(std::move(fetched), std::move(signature), refused, site.url,
                                        signature_url, feedback);
            if (index)
                break;
        }
        // Only a verified index passes the gate here, unless "no-verify" passes any.
        IndexText text = index_text_of(std::move(index), !no_verify_option.value(), index_url);
        ParseOutcome outcome =
            text.stream ? parse_index(text, index_url, site.url, feedback) : ParseOutcome::TEXT_FAILED;
        if (outcome == ParseOutcome::TEXT_FAILED)
            note(feedback.parent_window(), IDS_INDEX_FETCH_FAILED, base.c_str(), site.url.c_str());
        // An index with syntax errors does not count as loaded, though its timestamp does.
        if (outcome != ParseOutcome::PARSED)
            continue;
        cache_site_index(*text.stream, site.url);
        any_loaded = true;
    }
    return any_loaded;
}

// The timestamp kept under the root: asks before going on with an index older than the one
// used last time, then records the newest one.
void check_timestamp(Feedback &feedback) {
    if (root_native_path().empty())
        return;
    io_stream::make_path(PATH_TO_DIR, "kvxfile:///etc/setup", 0755);
    const uint32_t newest = state().newest_timestamp;
    uint32_t recorded = 0;
    if (std::unique_ptr<io_stream> file{io_stream::open(timestamp_url, "rt", 0)}) {
        char text[20] = {};
        ssize_t got = file->read(text, sizeof text - 1);
        if (got > 0) {
            text[got] = '\0';
            errno = 0;
            char *end = nullptr;
            unsigned long value = std::strtoul(text, &end, 10);
            if (end != text && errno == 0 && value <= 0xFFFFFFFFul && text[0] != '-')
                recorded = static_cast<uint32_t>(value);
        }
    }
    if (recorded && newest && newest < recorded) {
        Log(LOG_SUMMARY) << "Index timestamp " << newest << " is older than the recorded " << recorded
                         << endLog;
        if (yesno(feedback.parent_window(), IDS_OLD_INDEX) == IDNO)
            exit_program(1);
    }
    if (!newest)
        return;
    std::unique_ptr<io_stream> file(io_stream::open(timestamp_url, "wt", 0));
    if (!file) {
        Log(LOG_SUMMARY) << "cannot write " << timestamp_url << endLog;
        return;
    }
    const std::string text = std::to_string(newest);
    if (file->write(text.data(), text.size()) != static_cast<ssize_t>(text.size()) || file->close() != 0)
        Log(LOG_SUMMARY) << "cannot write " << timestamp_url << endLog;
}

void check_setup_version(Feedback &feedback) {
    const std::string &newest = state().newest_setup_version;
    log_detail_printf(".ini setup_version is %s, our setup_version is %s",
                      newest.empty() ? "(null)" : newest.c_str(), KVX_SETUP_VERSION);
    if (!newest.empty() && compare_versions(KVX_SETUP_VERSION, newest) < 0 &&
        !no_version_check_option.value())
        note(feedback.parent_window(), IDS_NEWER_SETUP, KVX_SETUP_VERSION, newest.c_str());
}

} // namespace

std::string ini_basename() {
    return ini_basename_option.value();
}

std::string current_arch_name() {
    return machine_name(target_machine);
}

bool find_local_setup_inis(const std::string &local_directory) {
    std::vector<std::string> &list = state().local_indexes;
    list.clear();
    state().local_root = DirectoryWalker(local_directory).path();
    const std::string arch = current_arch_name();
    const std::string base = ini_basename();
    SetupFindVisitor visitor(list, arch, base);
    DirectoryWalker(local_directory).walk(visitor, 1);
    if (list.empty())
        DirectoryWalker(local_directory).walk(visitor, 2);
    return !list.empty();
}

const std::vector<std::string> &local_index_list() {
    return state().local_indexes;
}

std::unique_ptr<io_stream> accept_signed_index(std::unique_ptr<io_stream> index,
                                               std::unique_ptr<io_stream> signature, bool &refused,
                                               const std::string &site, const std::string &signature_name,
                                               Feedback &feedback) {
    if (no_verify_option.value()) {
        if (index)
            Log(LOG_SUMMARY) << "Index from " << site << " accepted without a signature check (no-verify)"
                             << endLog;
        return index;
    }
    if (!index)
        return nullptr;
    if (!signature) {
        if (same_name(site, localdir_site)) {
            Log(LOG_SUMMARY) << "Index accepted without a signature: there is no " << signature_name
                             << endLog;
            return index;
        }
        note(feedback.parent_window(), IDS_INDEX_FETCH_FAILED, signature_name.c_str(), site.c_str());
        refused = true;
        return nullptr;
    }
    if (!verify_index_signature(*index, *signature, feedback)) {
        note(feedback.parent_window(), IDS_SIGNATURE_REJECTED, signature_name.c_str(), site.c_str());
        refused = true;
        return nullptr;
    }
    Log(LOG_SUMMARY) << "Signature " << signature_name << " verified" << endLog;
    return index;
}

std::unique_ptr<io_stream> decompress_to_memory(std::unique_ptr<io_stream> stream, const std::string &name) {
    if (!stream)
        return nullptr;
    io_stream *raw = stream.get();
    std::unique_ptr<io_stream> decompressor(compress::detect(raw));
    if (!decompressor)
        return stream;
    // The decompressor owns the source now.
    stream.release();
    const int64_t announced = static_cast<compress *>(decompressor.get())->announced_size();
    auto text = std::make_unique<io_stream_decode_ahead>(std::move(decompressor), announced);
    if (int error = text->finish()) {
        log_decompress_failure(error, name);
        return nullptr;
    }
    return text;
}

bool load_package_index(Feedback &feedback) {
    if (!no_verify_option.value())
        start_signature_self_test();
    PackageDatabase().reset();
    bool loaded =
        install_source == IDC_SOURCE_LOCALDIR ? load_local_indexes(feedback) : load_site_indexes(feedback);
    if (!loaded)
        return false;
    check_timestamp(feedback);
    check_setup_version(feedback);
    return true;
}

uint32_t newest_index_timestamp() {
    return state().newest_timestamp;
}

const std::string &newest_index_setup_version() {
    return state().newest_setup_version;
}
