// Measures how fast the decompressing streams decode a file: prints "<MB/s> <bytes>" for the
// decompressed output, reading the whole stream in 256 KiB requests and discarding the data.
#include "streams/compress.h"
#include "tools/stdio_stream.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_decompress FILE\n");
        return 2;
    }
    auto *in = new stdio_stream(argv[1], "rb");
    if (!in->is_open()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // stdio's own buffer only adds a copy; the decoders read in large pieces.
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<io_stream> z(compress::detect(in));
    if (!z) {
        std::fprintf(stderr, "not compressed\n");
        delete in;
        return 1;
    }
    std::vector<char> buf(256 * 1024);
    long long total = 0;
    for (;;) {
        ssize_t got = z->read(buf.data(), buf.size());
        if (got < 0) {
            std::fprintf(stderr, "error %d\n", z->error());
            return 1;
        }
        if (got == 0)
            break;
        total += got;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f %lld\n", total / 1e6 / seconds, total);
    return 0;
}
