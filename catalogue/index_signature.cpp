// Verification of the detached signatures of package indexes against the built-in keys, the
// saved extra keys and the keys named on the command line.
#include "catalogue/index_signature.h"

#include "catalogue/builtin_keys.h"
#include "catalogue/extra_keys.h"
#include "catalogue/gcrypt_handles.h"
#include "catalogue/openpgp_packets.h"
#include "core/checksum.h"
#include "core/feedback.h"
#include "core/log.h"
#include "core/options/option.h"
#include "net/geturl.h"
#include "resource.h"
#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// Keys named on the command line.
static StringArrayOption extra_pubkey_option('K', "pubkey", IDS_HELP_PUBKEY);
static StringArrayOption sexpr_pubkey_option('S', "sexpr-pubkey", IDS_HELP_SEXPR_PUBKEY);
// Trust in the extra keys saved from earlier runs.
static BoolOption untrusted_keys_option(false, 'u', "untrusted-keys", IDS_HELP_UNTRUSTED_KEYS);
static BoolOption keep_untrusted_keys_option(false, 'U', "keep-untrusted-keys", IDS_HELP_KEEP_UNTRUSTED_KEYS);
// Given as --enable-old-keys or --disable-old-keys.
static BoolOption old_keys_option(false, 0, "old-keys", IDS_HELP_OLD_KEYS, PREFIX_ENABLE_DISABLE);

namespace {

enum { PACKET_SIGNATURE = 2, PACKET_PUBLIC_KEY = 6 };
enum { PK_RSA = 1, PK_DSA = 17 };
enum { SIG_BINARY = 0 };

// One candidate key of one check.
struct KeyEntry {
    const char *name;
    bool built_in;
    gcry_sexp_t key;
};

// Once-per-process state; the check runs on one thread at a time.
struct ProcessState {
    std::once_flag self_test_started;
    // libgcrypt's self-tests, run beside the first fetches; invalid when no thread could run them.
    std::future<gcry_error_t> self_test;
    bool self_test_reported = false;
    bool saved_keys_loaded = false;
    // The saved keys, parsed once and kept until the process ends.
    std::vector<kvx::Sexp> saved_keys;
};

ProcessState &process_state() {
    static ProcessState state;
    return state;
}

// The self-tests' result, reported once, before the first signature is checked.
void prepare_gcrypt(HWND__ *owner) {
    ProcessState &state = process_state();
    if (state.self_test_reported)
        return;
    start_signature_self_test();
    state.self_test_reported = true;
    gcry_error_t err = state.self_test.valid() ? state.self_test.get() : gcry_control(GCRYCTL_SELFTEST, 0);
    if (err != 0)
        openpgp_error(owner, static_cast<long>(err), "libgcrypt selftest failed");
}

kvx::Sexp parse_sexp(const char *text, size_t length, gcry_error_t &err) {
    gcry_sexp_t sexp = nullptr;
    err = gcry_sexp_new(&sexp, text, length, 1);
    return kvx::Sexp(err == 0 ? sexp : nullptr);
}

void add_builtin(std::vector<kvx::Sexp> &owned, std::vector<KeyEntry> &keys, const char *name,
                 BuiltinKeyText text, const char *failure, HWND__ *owner) {
    gcry_error_t err;
    kvx::Sexp key = parse_sexp(text.text, text.length, err);
    if (!key) {
        openpgp_error(owner, static_cast<long>(err), failure);
        return;
    }
    keys.push_back({name, true, key.get()});
    owned.push_back(std::move(key));
}

void load_saved_keys() {
    ProcessState &state = process_state();
    if (state.saved_keys_loaded)
        return;
    state.saved_keys_loaded = true;
    ExtraKeyList *list = ExtraKeyList::instance();
    if (!list)
        return;
    for (size_t i = 0; i < list->key_count(); ++i) {
        std::optional<std::string> line = list->key_at(i);
        gcry_error_t err;
        kvx::Sexp key = parse_sexp(line->data(), line->size(), err);
        if (key)
            state.saved_keys.push_back(std::move(key));
    }
    // What goes back decides what "extrakeys" holds at the end of the run: every saved key,
    // unless only the saved keys that verify something are to be kept.
    list->clear();
    if (untrusted_keys_option.value() && !keep_untrusted_keys_option.value())
        return;
    for (const kvx::Sexp &key : state.saved_keys)
        save_extra_key(key.get());
}

// Public-key packets (tag 6, version 4, RSA or DSA) of a key file, in file order.
std::vector<kvx::Sexp> read_public_keys(io_stream &file, HWND__ *owner) {
    std::vector<kvx::Sexp> found;
    auto reader = [&](int tag, int64_t) -> int {
        if (tag != PACKET_PUBLIC_KEY)
            return SCAN_CONTINUE;
        int version = openpgp_read_octet(file);
        if (version != 4) {
            openpgp_error(owner, version, "unsupported key version.");
            return SCAN_CONTINUE;
        }
        uint32_t created;
        if (!openpgp_read_be(file, 4, created) || created == 0xFFFFFFFFu) {
            openpgp_error(owner, -1, "missing creation time.");
            return SCAN_CONTINUE;
        }
        int algorithm = openpgp_read_octet(file);
        gcry_sexp_t key = nullptr;
        gcry_error_t err;
        if (algorithm == PK_RSA) {
            kvx::Mpi n = openpgp_read_mpi(file), e = n ? openpgp_read_mpi(file) : nullptr;
            if (!e)
                return SCAN_CONTINUE;
            err = gcry_sexp_build(&key, nullptr, "(public-key (rsa (n %m) (e %m)))", n.get(), e.get());
        } else if (algorithm == PK_DSA) {
            kvx::Mpi p = openpgp_read_mpi(file), q = p ? openpgp_read_mpi(file) : nullptr,
                     g = q ? openpgp_read_mpi(file) : nullptr, y = g ? openpgp_read_mpi(file) : nullptr;
            if (!y)
                return SCAN_CONTINUE;
            err = gcry_sexp_build(&key, nullptr, "(public-key (dsa (p %m) (q %m) (g %m) (y %m)))", p.get(),
                                  q.get(), g.get(), y.get());
        } else {
            openpgp_error(owner, algorithm, "unsupported key alg.");
            return SCAN_CONTINUE;
        }
        if (err != 0) {
            openpgp_error(owner, static_cast<long>(err), "while creating sig s-expr.");
            return SCAN_CONTINUE;
        }
        found.push_back(kvx::Sexp(key));
        return SCAN_CONTINUE;
    };
    PacketScan{file, 0, file.size(), false, reader, owner}.run();
    return found;
}

// The keys of one check, in the order they are tried; `owned` holds those released after it.
std::vector<KeyEntry> key_list(std::vector<kvx::Sexp> &owned, Feedback &feedback) {
    HWND__ *owner = feedback.parent_window();
    std::vector<KeyEntry> keys;
    add_builtin(owned, keys, "korvex", korvex_key_text(), "while creating pubkey s-expr.", owner);
    if (old_keys_option.value())
        add_builtin(owned, keys, "korvex-old", korvex_old_key_text(), "while creating old pubkey s-expr.",
                    owner);
    load_saved_keys();
    if (untrusted_keys_option.value() || keep_untrusted_keys_option.value())
        for (const kvx::Sexp &key : process_state().saved_keys)
            keys.push_back({"saved key", false, key.get()});
    for (const std::string &text : sexpr_pubkey_option.values()) {
        gcry_error_t err;
        kvx::Sexp key = parse_sexp(text.data(), text.size(), err);
        if (!key) {
            openpgp_error(owner, static_cast<long>(err), "invalid command-line pubkey s-expr.");
            continue;
        }
        if (keep_untrusted_keys_option.value())
            save_extra_key(key.get());
        keys.push_back({"from command-line --sexpr-pubkey option", false, key.get()});
        owned.push_back(std::move(key));
    }
    for (const std::string &url : extra_pubkey_option.values()) {
        std::unique_ptr<io_stream_memory> file(get_url_to_membuf(url, feedback));
        if (!file)
            continue;
        std::vector<kvx::Sexp> found = read_public_keys(*file, owner);
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            if (keep_untrusted_keys_option.value())
                save_extra_key(it->get());
            keys.push_back({"from command-line --pubkey option", false, it->get()});
            owned.push_back(std::move(*it));
        }
    }
    return keys;
}

// The OpenPGP hash ids that libgcrypt numbers the same way.
int openpgp_hash_algo(int id) {
    switch (id) {
    case 1:  // MD5
    case 2:  // SHA-1
    case 3:  // RIPEMD-160
    case 8:  // SHA-256
    case 9:  // SHA-384
    case 10: // SHA-512
    case 11: // SHA-224
        return id;
    default:
        return 0;
    }
}

// Hashes the whole index in blocks of 1024 octets; false when fewer octets than its size could
// be read. The index is left at position 0.
bool digest_stream(io_stream &index, gcry_md_hd_t digest) {
    if (index.seek(0, IO_SEEK_SET) != 0)
        return false;
    unsigned char block[1024];
    int64_t total = 0;
    ssize_t got;
    while ((got = index.read(block, sizeof block)) > 0) {
        gcry_md_write(digest, block, static_cast<size_t>(got));
        total += got;
    }
    index.seek(0, IO_SEEK_SET);
    return got == 0 && total == index.size();
}

// The check of one signature packet.
class SignatureCheck {
public:
    SignatureCheck(io_stream &index, io_stream &signature, const std::vector<KeyEntry> &keys, HWND__ *owner)
        : index_(index), signature_(signature), keys_(keys), owner_(owner) {}

    // SCAN_STOP when the packet verified (verified() true) or an error ended the check;
    // SCAN_CONTINUE when the packet did not verify or was skipped.
    int check_packet();
    bool verified() const { return verified_; }

private:
    int fail(long number, const char *text) {
        openpgp_error(owner_, number, text);
        return SCAN_STOP;
    }
    int skip(const char *what, int value) {
        Log(LOG_DETAIL) << "signature: skipping a signature packet of unknown " << what << " " << value
                        << endLog;
        return SCAN_CONTINUE;
    }
    bool scan_subpackets(int64_t length);

    io_stream &index_;
    io_stream &signature_;
    const std::vector<KeyEntry> &keys_;
    HWND__ *owner_;
    bool verified_ = false;
};

bool SignatureCheck::scan_subpackets(int64_t length) {
    const int64_t start = signature_.tell();
    if (length > 0 &&
        PacketScan{signature_, start, length, true, [](int, int64_t) -> int { return SCAN_CONTINUE; }, owner_}
                .run() < 0)
        return false;
    return signature_.seek(start + length, IO_SEEK_SET) == 0;
}

int SignatureCheck::check_packet() {
    const int64_t body = signature_.tell();
    const int version = openpgp_read_octet(signature_);
    // Versions after 4 come with keys of their own kinds: no key of this program can verify
    // them, and a later packet may well be one it can.
    if (version > 4)
        return skip("version", version);
    if (version != 3 && version != 4)
        return fail(version, "unsupported sig version.");
    int64_t hashed_start = body;
    int type = 0;
    if (version == 4) {
        type = openpgp_read_octet(signature_);
    } else {
        int material = openpgp_read_octet(signature_);
        if (material != 5)
            return fail(material, "wrong hashed material size.");
        hashed_start = signature_.tell();
        // The v3 type octet is hashed with the rest but not looked at.
        openpgp_read_octet(signature_);
        uint32_t created, id_high, id_low;
        if (!openpgp_read_be(signature_, 4, created) || created == 0xFFFFFFFFu)
            return fail(5, "wrong hashed material size.");
        if (!openpgp_read_be(signature_, 4, id_high) || !openpgp_read_be(signature_, 4, id_low) ||
            id_high == 0xFFFFFFFFu || id_low == 0xFFFFFFFFu)
            return fail(-1, "missing signer ID.");
    }
    const int pk_algo = openpgp_read_octet(signature_);
    const int hash_id = openpgp_read_octet(signature_);
    log_detail_printf("signature: sig_type %d, pk_alg %d, hash_alg %d\n", type, pk_algo, hash_id);
    if (type != SIG_BINARY)
        return fail(type, "unsupported sig type.");
    // A signature by a kind of key this program does not have (an Ed25519 one before an RSA
    // one, say) is passed over like any other packet it cannot use.
    if (pk_algo < 0)
        return fail(pk_algo, "unsupported pk alg.");
    if (pk_algo != PK_RSA && pk_algo != PK_DSA)
        return skip("public-key algorithm", pk_algo);
    const int hash_algo = openpgp_hash_algo(hash_id);
    if (hash_id < 0)
        return fail(hash_id, "unconvertible hash.");
    if (hash_algo == 0)
        return skip("hash algorithm", hash_id);

    gcry_md_hd_t raw_digest = nullptr;
    gcry_error_t err = gcry_md_open(&raw_digest, hash_algo, 0);
    if (err != 0)
        return fail(static_cast<long>(err), "while initialising message digest.");
    kvx::Digest digest(raw_digest);
    if (!digest_stream(index_, digest.get()))
        return fail(hash_id, "internal buffer error.");

    uint32_t hashed_length = 0;
    if (version == 4) {
        uint32_t unhashed_length;
        if (!openpgp_read_be(signature_, 2, hashed_length))
            return fail(-1, "invalid packet");
        if (!scan_subpackets(hashed_length))
            return SCAN_STOP;
        if (!openpgp_read_be(signature_, 2, unhashed_length))
            return fail(-1, "invalid packet");
        if (!scan_subpackets(unhashed_length))
            return SCAN_STOP;
    }
    uint32_t left_bits;
    if (!openpgp_read_be(signature_, 2, left_bits))
        return fail(-1, "invalid packet");

    kvx::Mpi r, s;
    if (pk_algo == PK_DSA)
        r = openpgp_read_mpi(signature_);
    s = openpgp_read_mpi(signature_);
    if (!s || (pk_algo == PK_DSA && !r))
        return fail(pk_algo, "unpacking mpi.");

    // The hashed material, read again: v4 from the version octet to the end of the hashed
    // subpackets and the trailer that counts them; v3 the type and the creation time.
    const size_t material = version == 4 ? hashed_length + 6 : 5;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[material]);
    if (signature_.seek(hashed_start, IO_SEEK_SET) != 0 ||
        !openpgp_read_exact(signature_, bytes.get(), material))
        return fail(hash_id, "internal buffer error 2.");
    gcry_md_write(digest.get(), bytes.get(), material);
    if (version == 4) {
        const unsigned char trailer[6] = {4,
                                          0xFF,
                                          static_cast<unsigned char>(material >> 24),
                                          static_cast<unsigned char>(material >> 16),
                                          static_cast<unsigned char>(material >> 8),
                                          static_cast<unsigned char>(material)};
        gcry_md_write(digest.get(), trailer, sizeof trailer);
    }
    gcry_md_final(digest.get());

    gcry_sexp_t raw = nullptr;
    err = pk_algo == PK_RSA
              ? gcry_sexp_build(&raw, nullptr, "(sig-val (rsa (s %m)))", s.get())
              : gcry_sexp_build(&raw, nullptr, "(sig-val (dsa (r %m) (s %m)))", r.get(), s.get());
    if (err != 0)
        return fail(static_cast<long>(err), "while creating sig s-expr.");
    kvx::Sexp sig(raw);
    raw = nullptr;
    const char *format =
        pk_algo == PK_RSA ? "(data (flags pkcs1) (hash %s %b))" : "(data (flags raw) (hash %s %b))";
    err = gcry_sexp_build(&raw, nullptr, format, gcry_md_algo_name(hash_algo),
                          static_cast<int>(gcry_md_get_algo_dlen(hash_algo)),
                          gcry_md_read(digest.get(), hash_algo));
    if (err != 0)
        return fail(static_cast<long>(err), "while creating hash s-expr.");
    kvx::Sexp data(raw);

    for (const KeyEntry &entry : keys_) {
        gcry_error_t result = gcry_pk_verify(sig.get(), data.get(), entry.key);
        log_detail_printf("signature: tried key %s, returned 0x%08x %s\n", entry.name, result,
                          gcry_strerror(result));
        if (result == 0) {
            if (!entry.built_in)
                save_extra_key(entry.key);
            verified_ = true;
            return SCAN_STOP;
        }
    }
    return SCAN_CONTINUE;
}

} // namespace

void start_signature_self_test() {
    ProcessState &state = process_state();
    std::call_once(state.self_test_started, [&state] {
        ensure_gcrypt_ready();
        try {
            state.self_test =
                std::async(std::launch::async, [] { return gcry_control(GCRYCTL_SELFTEST, 0); });
        } catch (const std::system_error &) {
            // No thread for it: the first check runs the tests itself.
        }
    });
}

bool verify_index_signature(io_stream &index, io_stream &signature, Feedback &feedback) {
    HWND__ *owner = feedback.parent_window();
    prepare_gcrypt(owner);
    std::vector<kvx::Sexp> owned;
    const std::vector<KeyEntry> keys = key_list(owned, feedback);

    bool verified = false;
    auto checker = [&](int tag, int64_t) -> int {
        if (tag != PACKET_SIGNATURE)
            return SCAN_CONTINUE;
        SignatureCheck check(index, signature, keys, owner);
        int result = check.check_packet();
        verified = check.verified();
        return result;
    };
    PacketScan{signature, 0, signature.size(), false, checker, owner}.run();
    index.seek(0, IO_SEEK_SET);
    return verified;
}

void save_extra_key(gcry_sexp *key) {
    ExtraKeyList *list = ExtraKeyList::instance();
    if (!list || !key)
        return;
    size_t size = gcry_sexp_sprint(key, GCRYSEXP_FMT_ADVANCED, nullptr, 0);
    if (size == 0)
        return;
    std::unique_ptr<char[]> printed(new char[size]);
    size = gcry_sexp_sprint(key, GCRYSEXP_FMT_ADVANCED, printed.get(), size);
    std::string text;
    text.reserve(size);
    bool blank = false;
    for (size_t i = 0; i < size && printed[i]; ++i) {
        char c = printed[i];
        if (c == ' ' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !text.empty())
            text += ' ';
        blank = false;
        text += c;
    }
    list->add_if_new(text);
}
