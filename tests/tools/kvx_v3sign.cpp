// Test tool: makes a version 3 detached signature (RFC 4880 5.2.2), which gpg no longer writes,
// with libgcrypt. The key is a secret key as `gpg --export-secret-keys` writes it without a
// passphrase (RSA or DSA, version 4); the signature is of type 0 over the data file.
//   kvx_v3sign SECRET-KEY DATA OUTPUT HASH        HASH: sha1, sha256 or sha512
#include <gcrypt.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends to out without clearing it, so callers pass an empty vector. An empty file gives true
// and no bytes.
bool read_file(const char *path, Bytes &out) {
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

// Being noreturn lets callers end a branch here without setting length or err, and lets
// secret_key_body end without a return.
[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "kvx_v3sign: %s\n", what);
    std::exit(1);
}

// The body of the first secret-key packet (tag 5).
Bytes secret_key_body(const Bytes &data) {
    size_t pos = 0;
    while (pos < data.size()) {
        unsigned head = data[pos++];
        if (!(head & 0x80))
            die("not an OpenPGP key file");
        unsigned tag;
        size_t length;
        // Bit 6 tells the two header formats apart: new format keeps the tag in the low six bits
        // with a self-describing length after it, old format packs tag and length size into this
        // one octet.
        if (head & 0x40) {
            tag = head & 0x3F;
            unsigned first = data.at(pos++);
            if (first < 192) {
                length = first;
            } else if (first < 224) {
                // Two-octet form: octets 193 and 16 give (1 << 8) + 16 + 192 = 464. The added 192
                // continues where the one-octet form stops.
                length = ((first - 192) << 8) + data.at(pos) + 192;
                pos += 1;
            } else if (first == 255) {
                length = (size_t(data.at(pos)) << 24) | (data.at(pos + 1) << 16) | (data.at(pos + 2) << 8) |
                         data.at(pos + 3);
                pos += 4;
            } else {
                die("partial lengths are not supported");
            }
        } else {
            // Example: 0x95 gives tag 5 and length type 1, so a two-octet big-endian length
            // follows.
            tag = (head >> 2) & 0x0F;
            int octets = (head & 3) == 0 ? 1 : (head & 3) == 1 ? 2 : 4;
            length = 0;
            for (int i = 0; i < octets; ++i)
                length = (length << 8) | data.at(pos++);
        }
        if (tag == 5)
            return Bytes(data.begin() + pos, data.begin() + pos + length);
        // pos already stands behind the header, so adding the body length lands on the next
        // packet.
        pos += length;
    }
    die("no secret key packet");
}

// Reads one OpenPGP number, a two-octet bit count and then the big-endian value, and moves pos
// past it. Calls must therefore follow the order of the numbers in the packet. A count of 1023
// bits means (1023 + 7) / 8 = 128 octets.
gcry_mpi_t read_mpi(const Bytes &body, size_t &pos) {
    size_t bits = (body.at(pos) << 8) | body.at(pos + 1);
    size_t octets = (bits + 7) / 8;
    gcry_mpi_t value = nullptr;
    if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, body.data() + pos + 2, octets, nullptr) != 0)
        die("bad number in the key");
    pos += 2 + octets;
    return value;
}

// Writes the form read_mpi reads. The unsigned format prints no leading zero octets, so n agrees
// with the bit count: 0x01FF becomes 00 09 01 FF. The buffer limits numbers to 8192 bits; a longer
// one ends the program.
void write_mpi(Bytes &out, gcry_mpi_t value) {
    unsigned char buffer[1024];
    size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buffer, sizeof buffer, &n, value) != 0)
        die("cannot print a number");
    unsigned bits = gcry_mpi_get_nbits(value);
    out.push_back(static_cast<unsigned char>(bits >> 8));
    out.push_back(static_cast<unsigned char>(bits));
    out.insert(out.end(), buffer, buffer + n);
}

// The search descends into nested lists, so the caller need not know the algorithm's wrapper
// around the number. Element 0 of the found list is the name and element 1 the value, which is a
// new number that outlives the released list.
gcry_mpi_t signature_part(gcry_sexp_t signature, const char *name) {
    gcry_sexp_t part = gcry_sexp_find_token(signature, name, 0);
    if (!part)
        die("signature without its number");
    gcry_mpi_t value = gcry_sexp_nth_mpi(part, 1, GCRYMPI_FMT_USG);
    gcry_sexp_release(part);
    return value;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5)
        die("usage: kvx_v3sign SECRET-KEY DATA OUTPUT HASH");
    // libgcrypt wants the version check before other use, as it initialises the library.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const std::string hash_name = argv[4];
    const int hash = gcry_md_map_name(hash_name.c_str());
    // Maps to the hash numbers of OpenPGP. A digest that libgcrypt knows but this list lacks ends
    // up as 0 and is refused, like an unknown name.
    const int openpgp_hash = hash == GCRY_MD_SHA1     ? 2
                             : hash == GCRY_MD_SHA256 ? 8
                             : hash == GCRY_MD_SHA512 ? 10
                                                      : 0;
    if (!openpgp_hash)
        die("unknown hash");

    Bytes key_file, data;
    if (!read_file(argv[1], key_file) || !read_file(argv[2], data))
        die("cannot read the key or the data");
    const Bytes body = secret_key_body(key_file);
    if (body.at(0) != 4)
        die("not a version 4 key");
    // Octet 0 is the version and octets 1 to 4 the creation time, so the algorithm is at 5 and the
    // key's numbers start at 6.
    const int algorithm = body.at(5);
    size_t pos = 6;
    gcry_sexp_t key = nullptr;
    gcry_error_t err;
    if (algorithm == 1) {
        // Declarators are evaluated left to right, which keeps the reads in packet order.
        gcry_mpi_t n = read_mpi(body, pos), e = read_mpi(body, pos);
        // The public part ends here; the fingerprint must not cover the secret numbers after it.
        size_t public_end = pos;
        // A zero octet here marks secret numbers stored unencrypted.
        if (body.at(pos++) != 0)
            die("the secret key is protected");
        gcry_mpi_t d = read_mpi(body, pos), p = read_mpi(body, pos), q = read_mpi(body, pos),
                   u = read_mpi(body, pos);
        err = gcry_sexp_build(&key, nullptr, "(private-key (rsa (n %m) (e %m) (d %m) (p %m) (q %m) (u %m)))",
                              n, e, d, p, q, u);
        // Back to the end of the public part, since the fingerprint below uses pos as its length.
        pos = public_end;
    } else if (algorithm == 17) {
        gcry_mpi_t p = read_mpi(body, pos), q = read_mpi(body, pos), g = read_mpi(body, pos),
                   y = read_mpi(body, pos);
        size_t public_end = pos;
        if (body.at(pos++) != 0)
            die("the secret key is protected");
        gcry_mpi_t x = read_mpi(body, pos);
        err = gcry_sexp_build(&key, nullptr, "(private-key (dsa (p %m) (q %m) (g %m) (y %m) (x %m)))", p, q,
                              g, y, x);
        pos = public_end;
    } else {
        die("only RSA and DSA keys");
    }
    if (err)
        die("cannot build the key");

    // Key id: the low 64 bits of the v4 fingerprint, SHA-1 over 0x99, the length and the public
    // part of the key packet.
    Bytes fingerprint_input = {0x99, static_cast<unsigned char>(pos >> 8), static_cast<unsigned char>(pos)};
    fingerprint_input.insert(fingerprint_input.end(), body.begin(), body.begin() + pos);
    unsigned char fingerprint[20];
    gcry_md_hash_buffer(GCRY_MD_SHA1, fingerprint, fingerprint_input.data(), fingerprint_input.size());

    const uint32_t created = static_cast<uint32_t>(std::time(nullptr));
    // Signature type 0 and the big-endian time. These five octets are hashed after the data and
    // repeated in the packet, so both must come from the same value.
    const unsigned char material[5] = {
        0, static_cast<unsigned char>(created >> 24), static_cast<unsigned char>(created >> 16),
        static_cast<unsigned char>(created >> 8), static_cast<unsigned char>(created)};
    gcry_md_hd_t md;
    gcry_md_open(&md, hash, 0);
    gcry_md_write(md, data.data(), data.size());
    gcry_md_write(md, material, sizeof material);
    // The digest belongs to md, which therefore stays open while the packet is built.
    const unsigned char *digest = gcry_md_read(md, hash);
    const int digest_length = static_cast<int>(gcry_md_get_algo_dlen(hash));

    gcry_sexp_t to_sign = nullptr, signature = nullptr;
    // %b takes an int length followed by a pointer, hence the int digest_length. With rfc6979 the
    // DSA nonce is derived from key and digest instead of being random.
    err = gcry_sexp_build(&to_sign, nullptr,
                          algorithm == 1 ? "(data (flags pkcs1) (hash %s %b))"
                                         : "(data (flags rfc6979) (hash %s %b))",
                          hash_name.c_str(), digest_length, digest);
    if (err || gcry_pk_sign(&signature, to_sign, key) != 0)
        die("signing failed");

    // Version 3, then the length of the hashed material, always 5.
    Bytes packet = {3, 5};
    packet.insert(packet.end(), material, material + 5);
    // The last 8 of the 20 fingerprint octets are the key id.
    packet.insert(packet.end(), fingerprint + 12, fingerprint + 20);
    packet.push_back(static_cast<unsigned char>(algorithm));
    packet.push_back(static_cast<unsigned char>(openpgp_hash));
    // The first two digest octets let a verifier reject a wrong hash early.
    packet.push_back(digest[0]);
    packet.push_back(digest[1]);
    if (algorithm == 1) {
        write_mpi(packet, signature_part(signature, "s"));
    } else {
        // DSA has two numbers, and r must precede s.
        write_mpi(packet, signature_part(signature, "r"));
        write_mpi(packet, signature_part(signature, "s"));
    }
    // Old-format header, tag 2, with a two-octet length.
    Bytes out = {0x89, static_cast<unsigned char>(packet.size() >> 8),
                 static_cast<unsigned char>(packet.size())};
    out.insert(out.end(), packet.begin(), packet.end());
    FILE *f = std::fopen(argv[3], "wb");
    // The result of fclose counts too, because buffered octets may reach the disk only then.
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
        die("cannot write the signature");
    return 0;
}
