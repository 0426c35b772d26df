// Owners of libgcrypt objects used by the signature check: s-expressions, multiprecision
// integers and message-digest handles. Only the catalogue's signature code and its tests
// include this header.
#pragma once

#include <gcrypt.h>

#include <memory>

namespace kvx {

struct SexpRelease {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
struct MpiRelease {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct DigestClose {
    void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};

using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;
using Digest = std::unique_ptr<gcry_md_handle, DigestClose>;

} // namespace kvx
