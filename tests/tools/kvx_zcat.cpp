// Test driver for the decompressing streams and the gzip writer.
//   kvx_zcat d IN OUT [IN OUT ...]   decompress each IN (through detection) into OUT
//   kvx_zcat w LEVEL IN OUT          gzip IN into OUT with our writer
// Prints one line per file: "ok <bytes>", "plain" (not compressed; nothing written) or
// "error <number>". Exit code 0 when every file was ok or plain.
#include "streams/compress.h"
#include "streams/compress_gz.h"
#include "tools/stdio_stream.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int decompress_one(const char *in_path, const char *out_path) {
    auto *in = new stdio_stream(in_path, "rb");
    if (!in->is_open()) {
        std::printf("error open %s\n", in_path);
        delete in;
        return 1;
    }
    std::unique_ptr<io_stream> z(compress::detect(in));
    if (!z) {
        std::printf("plain\n");
        delete in;
        return 0;
    }
    stdio_stream out(out_path, "wb");
    std::vector<char> buf(1 << 16);
    long long total = 0;
    for (;;) {
        ssize_t got = z->read(buf.data(), buf.size());
        if (got < 0) {
            std::printf("error %d\n", z->error());
            return 1;
        }
        if (got == 0)
            break;
        out.write(buf.data(), static_cast<size_t>(got));
        total += got;
    }
    if (out.close() != 0) {
        std::printf("error write\n");
        return 1;
    }
    std::printf("ok %lld\n", total);
    return 0;
}

int gzip_one(const char *level, const char *in_path, const char *out_path) {
    stdio_stream in(in_path, "rb");
    auto *out = new stdio_stream(out_path, "wb");
    if (!in.is_open() || !out->is_open()) {
        std::printf("error open\n");
        delete out;
        return 1;
    }
    std::string mode = std::string("w") + level;
    compress_gz gz(out, mode.c_str());
    std::vector<char> buf(1 << 16);
    long long total = 0;
    for (;;) {
        ssize_t got = in.read(buf.data(), buf.size());
        if (got <= 0)
            break;
        if (gz.write(buf.data(), static_cast<size_t>(got)) != got) {
            std::printf("error %d\n", gz.error());
            return 1;
        }
        total += got;
    }
    if (gz.close() != 0) {
        std::printf("error %d\n", gz.error());
        return 1;
    }
    std::printf("ok %lld\n", total);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "d") == 0 && argc % 2 == 0) {
        int rc = 0;
        for (int i = 2; i + 1 < argc; i += 2)
            rc |= decompress_one(argv[i], argv[i + 1]);
        std::fflush(stdout);
        return rc;
    }
    if (argc == 5 && std::strcmp(argv[1], "w") == 0) {
        int rc = gzip_one(argv[2], argv[3], argv[4]);
        std::fflush(stdout);
        return rc;
    }
    std::fprintf(stderr, "usage: kvx_zcat d IN OUT [IN OUT...] | kvx_zcat w LEVEL IN OUT\n");
    return 2;
}
