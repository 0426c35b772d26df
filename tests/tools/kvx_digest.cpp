// Test driver for the checksums: prints "<sha512> <md5>" for each file named, feeding the data
// in pieces of uneven sizes.
#include "core/checksum.h"

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    // 127, 128 and 129 surround SHA-512's 128-byte block, so feeds end both on and off block
    // boundaries. No piece may exceed buf, which the largest, 1 << 20, fills exactly.
    static const size_t pieces[] = {1, 127, 128, 129, 4096, 65536, 111, 1 << 20};
    std::vector<unsigned char> buf(1 << 20);
    for (int i = 1; i < argc; ++i) {
        FILE *f = std::fopen(argv[i], "rb");
        if (!f) {
            std::printf("error %s\n", argv[i]);
            return 1;
        }
        sha512_context c;
        sha512_start(&c);
        MD5Sum md5;
        md5.start();
        // k restarts for each file, so the same content is always split alike: 200 bytes arrive as
        // 1, 127 and 72. An empty file feeds nothing.
        for (size_t k = 0;; ++k) {
            size_t want = pieces[k % (sizeof pieces / sizeof pieces[0])];
            size_t got = std::fread(buf.data(), 1, want, f);
            if (got == 0)
                break;
            sha512_feed(&c, buf.data(), got);
            md5.append(buf.data(), got);
        }
        std::fclose(f);
        unsigned char d[SHA512_DIGEST_SIZE];
        sha512_finish(d, &c);
        md5.finish();
        for (unsigned char b : d)
            std::printf("%02x", b);
        std::printf(" %s\n", md5.hex_string().c_str());
    }
    return 0;
}
