// The decompressing streams: detection, the look-ahead contract, concatenation, and failures of
// cut or damaged data. Compressed inputs are made with the codec libraries themselves; the
// round trips against the command-line tools are in decompress_test.py.
#include "streams/compress.h"
#include "streams/compress_gz.h"
#include "streams/io_stream_memory.h"

#include "byte_streams.h"

extern "C" {
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The same n and seed give the same bytes, so a test can join samples of different seeds and still
// know exactly what to expect back.
Bytes sample(size_t n, unsigned seed = 1) {
    // Half text, half noise, so every codec produces several blocks of output.
    Bytes s;
    s.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // Bit 0 of this generator simply alternates and the other low bits repeat early, so the
        // choice uses bit 16 and the noise the top byte.
        if ((x >> 16) & 1)
            s += "line " + std::to_string(s.size()) + " of the sample text\n";
        else
            for (int i = 0; i < 32; ++i, x = x * 1103515245u + 12345u)
                s += static_cast<char>(x >> 24);
    }
    // The last line or run of 32 noise bytes can overshoot n and is cut here. For n = 0 the loop
    // does not run and the result is empty.
    s.resize(n);
    return s;
}

Bytes gzip_bytes(const Bytes &in) {
    z_stream s{};
    // 31 is 15 + 16: the largest window, with a gzip header and trailer in place of the zlib ones.
    deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, in.size()) + 64, '\0');
    s.next_in = (Bytef *)in.data();
    s.avail_in = in.size();
    s.next_out = (Bytef *)&out[0];
    s.avail_out = out.size();
    // A single Z_FINISH call has to take all input and write the trailer; any other result means
    // incomplete output. EXPECT is used because the fatal ASSERT macros need a function returning
    // void.
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes bzip2_bytes(const Bytes &in) {
    // Noise can grow when packed. The library asks for 1% plus 600 bytes of extra room; this gives
    // 700, so 300000 bytes get 303700.
    unsigned len = in.size() + in.size() / 100 + 700;
    Bytes out(len, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &len, (char *)in.data(), in.size(), 9, 0, 0), BZ_OK);
    out.resize(len);
    return out;
}

Bytes xz_bytes(const Bytes &in) {
    Bytes out(lzma_stream_buffer_bound(in.size()), '\0');
    size_t pos = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, (const uint8_t *)in.data(), in.size(),
                                      (uint8_t *)&out[0], &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

Bytes lzma_alone_bytes(const Bytes &in) {
    lzma_options_lzma opt;
    // Fills in all of opt, which is uninitialized until here. Preset 6 has an 8 MiB dictionary,
    // the 8 << 20 of the first row in LzmaAloneScore.
    lzma_lzma_preset(&opt, 6);
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&s, &opt), LZMA_OK);
    Bytes out(in.size() + in.size() / 2 + 1024, '\0');
    s.next_in = (const uint8_t *)in.data();
    s.avail_in = in.size();
    s.next_out = (uint8_t *)&out[0];
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

// With the content checksum, as the zstd tool writes by default.
Bytes zstd_bytes(const Bytes &in) {
    // ZSTD_compress2 sees the whole input at once and records its size in the frame header, which
    // AnnouncedSize depends on.
    Bytes out(ZSTD_compressBound(in.size()), '\0');
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    size_t n = ZSTD_compress2(cctx, &out[0], out.size(), in.data(), in.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// One row of the codec table. The name becomes part of the test name and is also compared in tests
// that treat gzip or lzma differently, so renaming a row changes what those tests check.
struct Codec {
    const char *name;
    Bytes (*pack)(const Bytes &);
};

const Codec codecs[] = {
    {"gzip", gzip_bytes}, {"bzip2", bzip2_bytes}, {"xz", xz_bytes},
    {"lzma", lzma_alone_bytes}, {"zstd", zstd_bytes},
};

class CodecTest : public ::testing::TestWithParam<Codec> {};

TEST_P(CodecTest, RoundTripsInAnyChunkSize) {
    for (size_t n : {size_t(0), size_t(1), size_t(300000)}) {
        Bytes data = sample(n);
        // Chunks of 7 split 300000 bytes into at least 42858 reads, while 1 << 20 asks for more
        // than there is.
        for (size_t chunk : {size_t(7), size_t(4096), size_t(1 << 20)}) {
            SCOPED_TRACE(std::to_string(n) + " bytes in chunks of " + std::to_string(chunk));
            std::unique_ptr<io_stream> z(compress::detect(memory(GetParam().pack(data))));
            ASSERT_TRUE(z);
            // Starts at 1 so that the 0 expected below must have been stored by read_all.
            ssize_t last = 1;
            EXPECT_TRUE(same_bytes(read_all(z.get(), chunk, &last), data));
            EXPECT_EQ(last, 0);
            EXPECT_EQ(z->error(), 0);
            EXPECT_EQ(z->size(), 0);
        }
    }
}

TEST_P(CodecTest, CutDataFailsInsteadOfEnding) {
    Bytes data = sample(200000);
    Bytes packed = GetParam().pack(data);
    for (size_t keep : {packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(packed.size()));
        std::unique_ptr<io_stream> z(compress::detect(memory(packed.substr(0, keep))));
        ASSERT_TRUE(z);
        ssize_t last = 0;
        Bytes got = read_all(z.get(), 4096, &last);
        EXPECT_EQ(last, -1);
        EXPECT_NE(z->error(), 0);
        // With just the last byte gone, all data may already have been handed out before the loss
        // is noticed, so a shorter result is required for the half only.
        if (keep == packed.size() / 2)
            EXPECT_LT(got.size(), data.size());
        EXPECT_TRUE(same_bytes(got, data.substr(0, got.size())));
    }
}

TEST_P(CodecTest, DamagedDataFails) {
    Bytes data = sample(200000);
    Bytes packed = GetParam().pack(data);
    packed[packed.size() / 2] ^= 0x55;
    packed[packed.size() / 2 + 1] ^= 0xAA;
    std::unique_ptr<io_stream> z(compress::detect(memory(packed)));
    ASSERT_TRUE(z);
    ssize_t last = 0;
    // The content is not compared, because wrong bytes may be handed out before a checksum behind
    // them is reached.
    Bytes got = read_all(z.get(), 4096, &last);
    EXPECT_EQ(last, -1);
    EXPECT_NE(z->error(), 0);
}

// Two peeks and a short read follow each other, so the 412 bytes peeked but not yet read have to
// join up with the later ones, without a gap or a repeat.
TEST_P(CodecTest, PeekKeepsTheBytesForRead) {
    Bytes data = sample(100000);
    std::unique_ptr<io_stream> z(compress::detect(memory(GetParam().pack(data))));
    ASSERT_TRUE(z);
    char a[512], b[512];
    ASSERT_EQ(z->peek(a, 265), 265);
    EXPECT_EQ(Bytes(a, 265), data.substr(0, 265));
    // A longer peek returns the same start and more.
    ASSERT_EQ(z->peek(b, 512), 512);
    EXPECT_EQ(Bytes(b, 512), data.substr(0, 512));
    ASSERT_EQ(z->read(a, 100), 100);
    EXPECT_EQ(Bytes(a, 100), data.substr(0, 100));
    EXPECT_TRUE(same_bytes(read_all(z.get(), 512), data.substr(100)));
}

TEST_P(CodecTest, PeekAboveTheLookAheadFails) {
    std::unique_ptr<io_stream> z(compress::detect(memory(GetParam().pack(sample(2000)))));
    ASSERT_TRUE(z);
    // One byte over the longest peek allowed. The sample has 2000 bytes, so the refusal comes from
    // the size of the request and not from a lack of data.
    char buf[513];
    EXPECT_EQ(z->peek(buf, 513), -1);
    EXPECT_EQ(z->error(), 12);
}

TEST_P(CodecTest, RewindStartsAgain) {
    Bytes data = sample(150000);
    std::unique_ptr<io_stream> z(compress::detect(memory(GetParam().pack(data))));
    ASSERT_TRUE(z);
    char buf[70000];
    ASSERT_GT(z->read(buf, sizeof buf), 0);
    EXPECT_EQ(z->seek(0, IO_SEEK_SET), 0);
    EXPECT_TRUE(same_bytes(read_all(z.get(), 3000), data));
    // Seeking to any place but the start is expected to throw, tried here with offset 1. The
    // exception arrives as a pointer, which the handler has to delete.
    try {
        z->seek(1, IO_SEEK_SET);
        ADD_FAILURE() << "seek (1, 0) did not throw";
    } catch (std::logic_error *e) {
        delete e;
    }
    try {
        z->write(buf, 1);
        // For gzip a normal return is accepted as well; the other codecs have to throw.
        if (std::string(GetParam().name) != "gzip")
            ADD_FAILURE() << "write did not throw";
    } catch (std::logic_error *e) {
        delete e;
    }
}

// A memory stream that counts how often it was closed.
class counted_memory : public io_stream_memory {
public:
    int close() override {
        ++closes;
        return 0;
    }
    int closes = 0;
};

TEST_P(CodecTest, CloseLeavesADisownedSourceOpen) {
    Bytes packed = GetParam().pack(sample(5000));
    for (bool disown : {false, true}) {
        SCOPED_TRACE(disown ? "disowned" : "owned");
        // Kept as a raw pointer because its owner varies: the stream from detect() takes the
        // source over, and disown_source() hands the duty to delete it back to the test.
        auto *source = new counted_memory;
        source->write(packed.data(), packed.size());
        source->seek(0, IO_SEEK_SET);
        std::unique_ptr<io_stream> z(compress::detect(source));
        ASSERT_TRUE(z);
        if (disown)
            // "class": zlib declares a function of the same name.
            static_cast<class compress *>(z.get())->disown_source();
        EXPECT_EQ(z->close(), 0);
        // Has to come before z.reset(), which deletes an owned source together with its counter.
        EXPECT_EQ(source->closes, disown ? 0 : 1);
        z.reset();
        if (disown)
            delete source;
    }
}

// Makes names such as All/CodecTest.DamagedDataFails/xz. GoogleTest wants each suffix to be unique
// and made of letters, digits and underscores, which limits the names in codecs.
INSTANTIATE_TEST_SUITE_P(All, CodecTest, ::testing::ValuesIn(codecs),
                         [](const ::testing::TestParamInfo<Codec> &i) { return std::string(i.param.name); });

TEST(Compress, ConcatenatedStreamsReadAsOne) {
    Bytes a = sample(70000, 1), b = sample(50000, 2), c3 = sample(3000, 3);
    for (const Codec &c : codecs) {
        // The .lzma format does not provide for streams joined end to end.
        if (std::string(c.name) == "lzma")
            continue;
        for (size_t chunk : {size_t(10000), size_t(1 << 20)}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            std::unique_ptr<io_stream> z(compress::detect(memory(c.pack(a) + c.pack(b) + c.pack(c3))));
            ASSERT_TRUE(z);
            ssize_t last = 1;
            EXPECT_TRUE(same_bytes(read_all(z.get(), chunk, &last), a + b + c3));
            EXPECT_EQ(last, 0);
        }
    }
}

TEST(Compress, ZstdReadsEveryFrame) {
    // As zstd -dc: frames one after the other, skippable frames left out; bytes after a frame
    // that begin no frame fail the stream once the frames before them were read.
    Bytes a = sample(40000, 1), b = sample(280000, 2);
    // Eight header bytes, the last four holding the content length 4 with its lowest byte first,
    // then the content. The explicit 12 keeps the zero bytes, at which a plain literal would end.
    const Bytes skippable("\x50\x2a\x4d\x18\x04\0\0\0abcd", 12);
    struct Case {
        const char *what;
        Bytes input, output;
        ssize_t last;
        int error;
    } cases[] = {
        {"two frames", zstd_bytes(a) + zstd_bytes(b), a + b, 0, 0},
        {"skippable frame between", zstd_bytes(a) + skippable + zstd_bytes(b), a + b, 0, 0},
        {"empty frame first", zstd_bytes("") + zstd_bytes(a), a, 0, 0},
        {"garbage after the frames", zstd_bytes(a) + zstd_bytes(b) + "trailing garbage", a + b, -1, 22},
        {"second frame cut short", zstd_bytes(a) + zstd_bytes(b).substr(0, 1000), "", -1, 5},
    };
    for (const Case &c : cases) {
        for (size_t chunk : {size_t(4096), size_t(1 << 20)}) {
            SCOPED_TRACE(std::string(c.what) + " in chunks of " + std::to_string(chunk));
            std::unique_ptr<io_stream> z(compress::detect(memory(c.input)));
            ASSERT_TRUE(z);
            ssize_t last = 1;
            Bytes got = read_all(z.get(), chunk, &last);
            // How much arrives before the cut is noticed is not fixed, so any correct prefix will
            // do and the row's empty output is not used. With trailing garbage, all 320000 good
            // bytes must come before the failure.
            if (c.error == 5)
                EXPECT_TRUE(same_bytes(got, (a + b).substr(0, got.size())));
            else
                EXPECT_TRUE(same_bytes(got, c.output));
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(z->error(), c.error);
        }
    }
}

TEST(Compress, AnnouncedSize) {
    // The content size of the first zstd frame, when its header gives one; no other format
    // announces a size before its data.
    Bytes a = sample(40000, 1), b = sample(280000, 2);
    const Bytes skippable("\x50\x2a\x4d\x18\x04\0\0\0abcd", 12);
    auto unsized = [](const Bytes &in) {
        Bytes out(ZSTD_compressBound(in.size()), '\0');
        ZSTD_CCtx *cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
        size_t n = ZSTD_compress2(cctx, &out[0], out.size(), in.data(), in.size());
        ZSTD_freeCCtx(cctx);
        // An error code becomes empty input, which matches no format, so the test then stops at
        // ASSERT_TRUE(z).
        out.resize(ZSTD_isError(n) ? 0 : n);
        return out;
    };
    const struct {
        const char *what;
        Bytes input;
        // -1 stands for no size known in advance. Two frames announce the 40000 of the first, not
        // the sum of 320000.
        int64_t announced;
    } cases[] = {
        {"zstd", zstd_bytes(b), 280000},
        {"zstd, two frames", zstd_bytes(a) + zstd_bytes(b), 40000},
        {"zstd without its size", unsized(b), -1},
        {"zstd after a skippable frame", skippable + zstd_bytes(b), -1},
        {"gzip", gzip_bytes(b), -1},
        {"xz", xz_bytes(b), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<io_stream> z(compress::detect(memory(c.input)));
        ASSERT_TRUE(z);
        // zlib.h names a function compress too.
        auto *decompressor = static_cast<class compress *>(z.get());
        EXPECT_EQ(decompressor->announced_size(), c.announced);
        read_all(z.get(), 65536);
        // Asked again after reading everything, because decoding a second frame must not replace
        // the answer.
        EXPECT_EQ(decompressor->announced_size(), c.announced);
    }
}

TEST(Compress, DecodeIntoOneBlock) {
    // The decoded bytes in one block, with the count so far reported as they arrive: a zstd
    // frame that fits is written there directly, in several steps; whatever follows it, and data
    // of other formats, through read().
    Bytes a = sample(1 << 20, 3), b = sample(300000, 4);
    const struct {
        const char *what;
        Bytes input, output;
        // Capacity given to decode_into, not the expected count: 5000 for a frame of 1048576 bytes
        // yields its first 5000 bytes, and 300100 for 300000 bytes still returns 300000.
        size_t room;
        // Written directly, the frame arrives in several steps.
        bool steps;
    } cases[] = {
        {"zstd", zstd_bytes(a), a, a.size(), true},
        {"zstd, two frames", zstd_bytes(a) + zstd_bytes(b), a + b, a.size() + b.size(), true},
        {"zstd, room for less than its first frame", zstd_bytes(a), a.substr(0, 5000), 5000, false},
        {"zstd, more room than bytes", zstd_bytes(b), b, b.size() + 100, true},
        {"gzip", gzip_bytes(a), a, a.size(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<io_stream> z(compress::detect(memory(c.input)));
        ASSERT_TRUE(z);
        Bytes out(c.room, '\0');
        std::vector<size_t> counts;
        auto note = [&](size_t count) {
            counts.push_back(count);
            return true;
        };
        auto *decompressor = static_cast<class compress *>(z.get());
        ssize_t got = decompressor->decode_into(reinterpret_cast<unsigned char *>(&out[0]), c.room, note);
        ASSERT_EQ(got, static_cast<ssize_t>(c.output.size()));
        EXPECT_TRUE(same_bytes(out.substr(0, c.output.size()), c.output));
        // Ends the test here, since counts.back() below needs at least one element.
        ASSERT_FALSE(counts.empty());
        if (c.steps)
            EXPECT_GT(counts.size(), 1u);
        EXPECT_EQ(counts.back(), c.output.size());
        // The counts are running totals rather than step sizes, so they may repeat but never fall.
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    }
}

TEST(Compress, DecodeIntoFailuresAndStops) {
    Bytes a = sample(1 << 20, 5);
    const Bytes packed = zstd_bytes(a);
    {
        SCOPED_TRACE("cut short");
        std::unique_ptr<io_stream> z(compress::detect(memory(packed.substr(0, packed.size() / 2))));
        Bytes out(a.size(), '\0');
        size_t reported = 0;
        auto note = [&](size_t count) {
            reported = count;
            return true;
        };
        auto *decompressor = static_cast<class compress *>(z.get());
        ssize_t got = decompressor->decode_into(reinterpret_cast<unsigned char *>(&out[0]), out.size(), note);
        EXPECT_EQ(got, -1);
        EXPECT_EQ(z->error(), 5);
        EXPECT_GT(reported, 0u);
        // Although the call returned -1, the bytes up to the last reported count have to be
        // correct.
        EXPECT_TRUE(same_bytes(out.substr(0, reported), a.substr(0, reported)));
    }
    {
        SCOPED_TRACE("stopped inside the frame");
        std::unique_ptr<io_stream> z(compress::detect(memory(packed)));
        Bytes out(a.size(), '\0');
        // The callback refuses at its first report. The call does not treat that as a failure and
        // returns the count written so far, here less than the full 1048576.
        ssize_t got = static_cast<class compress *>(z.get())
                          ->decode_into(reinterpret_cast<unsigned char *>(&out[0]), out.size(),
                                        [](size_t) { return false; });
        ASSERT_GT(got, 0);
        EXPECT_LT(got, static_cast<ssize_t>(a.size()));
        EXPECT_TRUE(same_bytes(out.substr(0, size_t(got)), a.substr(0, size_t(got))));
        char c;
        // After such a stop the rest of the frame cannot be fetched with read(): it fails instead
        // of going on.
        EXPECT_EQ(z->read(&c, 1), -1);
        EXPECT_EQ(z->error(), 4);
    }
}

TEST(Compress, DataOfNoFormatIsLeftAlone) {
    const Bytes cases[] = {
        "",
        "plain text that is not compressed\n",
        Bytes("\x1f\x8b", 2),                            // gzip magic, header incomplete
        Bytes("\x1f\x8b\x08\x20\0\0\0\0\0\x03xyz", 13),  // reserved flag
        Bytes("\x1f\x8b\x08\x08\0\0\0\0\0\x03name", 14), // name never ends
        Bytes("\xfd" "7zXZ", 5),                         // xz magic cut short
        "BZ",
    };
    for (const Bytes &data : cases) {
        SCOPED_TRACE(::testing::PrintToString(data));
        // Without a match detect() leaves the source with its caller, so the test keeps ownership
        // and can read it again.
        std::unique_ptr<io_stream_memory> src(memory(data));
        EXPECT_EQ(compress::detect(src.get()), nullptr);
        // Nothing may have been consumed.
        EXPECT_TRUE(same_bytes(read_all(src.get(), 100), data));
    }
}

TEST(Compress, LzmaAloneScore) {
    struct Case {
        // The properties byte packs three settings as (pb * 5 + lp) * 9 + lc: 0x5D is 93, or lc 3,
        // lp 0, pb 2. The largest valid value is (4 * 5 + 4) * 9 + 8 = 224, so 225 must score 0.
        unsigned char props;
        uint32_t dict;
        bool unknown_size;
        int score;
    } cases[] = {
        {0x5D, 8u << 20, true, 104}, {0x5D, 3u << 20, false, 0}, {0x5D, 3u << 20, true, 104},
        {0x5D, 1u << 16, false, 40}, {0x10, 1u << 12, false, 32}, {0x5D, 1u << 28, true, 0},
        {225, 1u << 20, true, 0},    {0x5D, 5000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.props) << " " << c.dict << " " << c.unknown_size);
        // Properties, four bytes of dictionary size and eight of uncompressed size, lowest byte
        // first, then the first data byte, which stays 0. A dictionary of 8 << 20 is stored as 00
        // 00 80 00.
        unsigned char h[14] = {c.props};
        for (int i = 0; i < 4; ++i)
            h[1 + i] = static_cast<unsigned char>(c.dict >> (8 * i));
        // Eight bytes of 0xFF mark the size as unknown; otherwise it is 10.
        for (int i = 5; i < 13; ++i)
            h[i] = c.unknown_size ? 0xFF : (i == 5 ? 10 : 0);
        EXPECT_EQ(lzma_alone_score(h, sizeof h), c.score);
    }
    // A complete header without the data byte after it is too short to be scored.
    unsigned char h[13] = {0x5D};
    EXPECT_EQ(lzma_alone_score(h, sizeof h), 0);
}

// Counts decoded bytes without keeping them.
int64_t count_all(io_stream *s, ssize_t *last) {
    std::vector<char> buf(1 << 20);
    int64_t total = 0;
    for (;;) {
        ssize_t got = s->read(buf.data(), buf.size());
        if (got <= 0) {
            *last = got;
            return total;
        }
        total += got;
    }
}

TEST(Compress, SizesBeyondFourGiB) {
    // That is 4831850553 bytes. Cut to 32 bits it would be 536883257, so a narrow counter cannot
    // pass, and this is also the length the gzip trailer has to hold.
    const int64_t total = (int64_t(9) << 29) + 12345; // 4.5 GiB and a bit
    const std::vector<char> zeros(1 << 20, 0);
    {
        // zstd, streamed so the input never exists in memory.
        ZSTD_CCtx *cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
        // The size goes into the frame header and is binding: zstd reports an error if the bytes
        // fed do not add up to it.
        ZSTD_CCtx_setPledgedSrcSize(cctx, total);
        Bytes packed;
        std::vector<char> out(ZSTD_CStreamOutSize());
        for (int64_t left = total; left > 0;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(left, zeros.size()));
            // Subtracted before mode is chosen, so the last block, 12345 bytes after 4608 full
            // ones, sees 0 left and ends the frame.
            left -= n;
            ZSTD_inBuffer in = {zeros.data(), n, 0};
            ZSTD_EndDirective mode = left ? ZSTD_e_continue : ZSTD_e_end;
            size_t rc;
            // One call may fill the output before it has taken all input. While ending, rc is the
            // amount still to be flushed, so the frame is complete only at 0; with ZSTD_e_continue
            // it is merely a hint.
            do {
                ZSTD_outBuffer ob = {out.data(), out.size(), 0};
                rc = ZSTD_compressStream2(cctx, &ob, &in, mode);
                ASSERT_FALSE(ZSTD_isError(rc));
                packed.append(out.data(), ob.pos);
            } while (in.pos < in.size || (mode == ZSTD_e_end && rc != 0));
        }
        ZSTD_freeCCtx(cctx);
        std::unique_ptr<io_stream> z(compress::detect(memory(packed)));
        ASSERT_TRUE(z);
        ssize_t last = 1;
        EXPECT_EQ(count_all(z.get(), &last), total);
        EXPECT_EQ(last, 0);
    }
    {
        // Our gzip writer and reader: the CRC covers every byte, the length is kept modulo 2^32.
        auto *sinkmem = new io_stream_memory;
        {
            compress_gz gz(sinkmem, "w1");
            // sinkmem is read after gz has gone out of scope, so gz must not delete it.
            gz.disown_source();
            for (int64_t left = total; left > 0;) {
                size_t n = static_cast<size_t>(std::min<int64_t>(left, zeros.size()));
                ASSERT_EQ(gz.write(zeros.data(), n), static_cast<ssize_t>(n));
                left -= n;
            }
            ASSERT_EQ(gz.finish(), 0);
        }
        sinkmem->seek(0, IO_SEEK_SET);
        Bytes packed(static_cast<size_t>(sinkmem->size()), '\0');
        ASSERT_EQ(sinkmem->read(&packed[0], packed.size()), static_cast<ssize_t>(packed.size()));
        delete sinkmem;
        // The length is stored lowest byte first. Each char passes through uint8_t, because a
        // negative char would otherwise set the higher bits too.
        uint32_t isize = uint32_t(uint8_t(packed[packed.size() - 4])) | uint32_t(uint8_t(packed[packed.size() - 3])) << 8 |
                         uint32_t(uint8_t(packed[packed.size() - 2])) << 16 | uint32_t(uint8_t(packed[packed.size() - 1])) << 24;
        EXPECT_EQ(isize, static_cast<uint32_t>(total));
        std::unique_ptr<io_stream> z(compress::detect(memory(packed)));
        ASSERT_TRUE(z);
        ssize_t last = 1;
        EXPECT_EQ(count_all(z.get(), &last), total);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(z->error(), 0);
    }
}

// A source that fails after handing out `good` bytes.
class failing_source : public io_stream_memory {
public:
    failing_source(const Bytes &data, size_t good) : good_(good) {
        write(data.data(), data.size());
        seek(0, IO_SEEK_SET);
    }
    ssize_t read(void *buffer, size_t n) override {
        // Once the limit is reached every further read fails, so a retry cannot turn the failure
        // into a normal end.
        if (given_ >= good_) {
            failed_ = true;
            return -1;
        }
        // Shortens the last good read: with a limit of 100 and 96 given, a request for 4096 gets
        // 4.
        n = std::min(n, good_ - given_);
        ssize_t got = io_stream_memory::read(buffer, n);
        // given_ is unsigned, so a result of -1 must not be added to it.
        if (got > 0)
            given_ += got;
        return got;
    }
    int error() override { return failed_ ? 5 : 0; }

private:
    // A seek does not lower given_, so bytes read twice count twice towards good_.
    size_t good_, given_ = 0;
    bool failed_ = false;
};

TEST(Compress, SourceFailureIsAnError) {
    Bytes data = sample(300000);
    for (const Codec &c : codecs) {
        SCOPED_TRACE(c.name);
        Bytes packed = c.pack(data);
        // Here the source reports -1 halfway, where CutDataFailsInsteadOfEnding lets it run out.
        // Both have to reach the caller as a failure.
        std::unique_ptr<io_stream> z(compress::detect(new failing_source(packed, packed.size() / 2)));
        ASSERT_TRUE(z);
        ssize_t last = 0;
        read_all(z.get(), 4096, &last);
        EXPECT_EQ(last, -1);
        EXPECT_NE(z->error(), 0);
    }
}

} // namespace
