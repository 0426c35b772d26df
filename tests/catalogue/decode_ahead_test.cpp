// The index text read while it is decoded: what the reader gets before, during and after the
// decoding, its failures, and stopping a decoder that is still running.
#include "catalogue/decode_ahead.h"

#include "streams/compress.h"
#include "streams/io_stream_memory.h"

#include <zstd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string sample_text(size_t n) {
    std::string text;
    for (int i = 0; text.size() < n; ++i)
        text += "@ package" + std::to_string(i) + "\nversion: 1.0-" + std::to_string(i % 97) + "\n";
    text.resize(n);
    return text;
}

std::unique_ptr<io_stream> memory_of(const std::string &data) {
    auto m = std::make_unique<io_stream_memory>();
    m->write(data.data(), data.size());
    m->seek(0, IO_SEEK_SET);
    return m;
}

std::string zstd_of(const std::string &text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(&out[0], out.size(), text.data(), text.size(), 3));
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string read_all(io_stream &stream, size_t piece, ssize_t *last = nullptr) {
    std::string out;
    std::string block(piece, '\0');
    ssize_t got;
    while ((got = stream.read(&block[0], piece)) > 0)
        out.append(block, 0, static_cast<size_t>(got));
    if (last)
        *last = got;
    return out;
}

// A source that gives `first` at once, then waits until it is released (at most 20 s) before it
// gives `rest` and ends, or fails with `error` after `first` when that is not 0.
class HeldSource : public io_stream_memory {
public:
    HeldSource(std::string first, std::string rest, int error = 0)
        : first_(std::move(first)), rest_(std::move(rest)), error_(error) {}

    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    ssize_t read(void *buffer, size_t n) override {
        std::string &part = stage_ == 0 ? first_ : rest_;
        if (stage_ == 1 && !waited_) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, 20s, [this] { return released_; });
            waited_ = true;
            if (error_)
                return -1;
        }
        if (stage_ > 1)
            return 0;
        size_t take = std::min(n, part.size() - offset_);
        std::memcpy(buffer, part.data() + offset_, take);
        offset_ += take;
        if (offset_ == part.size()) {
            ++stage_;
            offset_ = 0;
        }
        return static_cast<ssize_t>(take);
    }
    int error() override { return waited_ ? error_ : 0; }

private:
    std::string first_, rest_;
    int error_;
    int stage_ = 0;
    size_t offset_ = 0;
    bool waited_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

TEST(DecodeAhead, ReadsTheWholeTextInAnyPieces) {
    const std::string text = sample_text(3 << 20);
    for (size_t piece : {size_t(1000), size_t(256 << 10), size_t(4 << 20)}) {
        SCOPED_TRACE(piece);
        std::unique_ptr<io_stream> decoder(compress::detect(memory_of(zstd_of(text)).release()));
        ASSERT_TRUE(decoder);
        io_stream_decode_ahead ahead(std::move(decoder), static_cast<int64_t>(text.size()));
        EXPECT_EQ(ahead.size(), static_cast<int64_t>(text.size()));
        char head[7] = {};
        ASSERT_EQ(ahead.peek(head, 6), 6);
        EXPECT_STREQ(head, "@ pack");
        ssize_t last = 1;
        EXPECT_TRUE(read_all(ahead, piece, &last) == text);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(ahead.tell(), static_cast<int64_t>(text.size()));
        EXPECT_EQ(ahead.finish(), 0);
        EXPECT_EQ(ahead.size(), static_cast<int64_t>(text.size()));
        // Read again from places inside and beyond the text.
        ASSERT_EQ(ahead.seek(1500000, IO_SEEK_SET), 0);
        EXPECT_TRUE(read_all(ahead, piece) == text.substr(1500000));
        ASSERT_EQ(ahead.seek(int64_t(text.size()) + 10, IO_SEEK_SET), 0);
        EXPECT_EQ(ahead.tell(), static_cast<int64_t>(text.size()));
        EXPECT_EQ(ahead.seek(0, IO_SEEK_CUR), -1);
        EXPECT_EQ(ahead.error(), 22);
        EXPECT_EQ(ahead.write("x", 1), -1);
    }
}

TEST(DecodeAhead, TextOfSeveralFrames) {
    // The announced size is the first frame's: the rest follows it in blocks of its own.
    const std::string first = sample_text(2 << 20), second = sample_text(1500000) + "end\n";
    std::unique_ptr<io_stream> decoder(
        compress::detect(memory_of(zstd_of(first) + zstd_of(second)).release()));
    ASSERT_TRUE(decoder);
    io_stream_decode_ahead ahead(std::move(decoder), static_cast<int64_t>(first.size()));
    EXPECT_TRUE(read_all(ahead, 300000) == first + second);
    EXPECT_EQ(ahead.finish(), 0);
    EXPECT_EQ(ahead.size(), static_cast<int64_t>(first.size() + second.size()));
    ASSERT_EQ(ahead.seek(static_cast<int64_t>(first.size()) - 3, IO_SEEK_SET), 0);
    EXPECT_TRUE(read_all(ahead, 7) == first.substr(first.size() - 3) + second);
}

TEST(DecodeAhead, ReaderGetsWhatHasArrivedBeforeTheEnd) {
    // The first block is there long before the source gives the rest: the reader has it at once.
    const std::string first = sample_text(1 << 20), rest = "the rest\n";
    auto *source = new HeldSource(first, rest);
    io_stream_decode_ahead ahead(std::unique_ptr<io_stream>(source), -1);
    auto start = std::chrono::steady_clock::now();
    std::string got(first.size(), '\0');
    size_t filled = 0;
    while (filled < first.size()) {
        ssize_t n = ahead.read(&got[filled], first.size() - filled);
        ASSERT_GT(n, 0);
        filled += static_cast<size_t>(n);
    }
    EXPECT_LT(seconds_since(start), 10.0) << "the first block waited for the rest of the source";
    EXPECT_TRUE(got == first);
    source->release();
    EXPECT_EQ(read_all(ahead, 100), rest);
    EXPECT_EQ(ahead.finish(), 0);
    // Without an announced size the size is known once all of it has arrived.
    EXPECT_EQ(ahead.size(), static_cast<int64_t>(first.size() + rest.size()));
}

TEST(DecodeAhead, FailureAfterPartOfTheText) {
    const std::string first = sample_text(1 << 20);
    auto *source = new HeldSource(first, "never given", 22);
    io_stream_decode_ahead ahead(std::unique_ptr<io_stream>(source), 5 << 20);
    source->release();
    ssize_t last = 0;
    EXPECT_TRUE(read_all(ahead, 65536, &last) == first);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(ahead.error(), 22);
    EXPECT_EQ(ahead.finish(), 22);

    // A zstd text cut short: the decompressor's own error.
    std::string cut = zstd_of(sample_text(3 << 20));
    std::unique_ptr<io_stream> decoder(compress::detect(memory_of(cut.substr(0, cut.size() / 2)).release()));
    io_stream_decode_ahead broken(std::move(decoder), 3 << 20);
    EXPECT_EQ(broken.finish(), 5);
    read_all(broken, 65536, &last);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(broken.error(), 5);
}

// A source that goes on for 30 s, a few KiB a millisecond.
class EndlessSource : public io_stream_memory {
public:
    ssize_t read(void *buffer, size_t n) override {
        if (std::chrono::steady_clock::now() - start_ > 30s)
            return 0;
        std::this_thread::sleep_for(1ms);
        size_t take = std::min<size_t>(n, 4096);
        std::memset(buffer, 'x', take);
        return static_cast<ssize_t>(take);
    }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST(DecodeAhead, StopsADecoderThatIsStillRunning) {
    // Destroyed while its decoder still runs: the decoder stops after the piece it is reading.
    auto start = std::chrono::steady_clock::now();
    {
        io_stream_decode_ahead ahead(std::make_unique<EndlessSource>(), -1);
        char c;
        ASSERT_EQ(ahead.peek(&c, 1), 1);
        EXPECT_EQ(c, 'x');
    }
    EXPECT_LT(seconds_since(start), 10.0) << "the destructor waited for the source to end";
}

} // namespace
