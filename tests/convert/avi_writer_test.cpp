// The RIFF writer, read back by libavformat.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include "avi_writer.h"
#include "support/child_result.h"
#include "support/media_readback.h"
#include "support/temp_dir.h"

namespace {
// Rate over scale gives the frames a second. With a scale of 1, a position passed to Write counts
// single frames, and a rate of 10 reads back as a time base of 1/10.
AviStreamHeader VideoHeader(uint32_t rate) {
    AviStreamHeader h;
    std::memcpy(h.fccType, "vids", 4);
    std::memcpy(h.fccHandler, "XVID", 4);
    h.dwScale = 1;
    h.dwRate = rate;
    return h;
}

// Here rate over scale gives sample frames a second: 32000 bytes a second over an alignment of 4
// is 8000. The alignment is also the fixed sample size, so audio positions count sample frames,
// not bytes.
AviStreamHeader AudioHeader(uint32_t align, uint32_t bytesPerSecond) {
    AviStreamHeader h;
    std::memcpy(h.fccType, "auds", 4);
    h.fccHandler[0] = 1;
    h.dwScale = align;
    h.dwRate = bytesPerSecond;
    h.dwSampleSize = align;
    return h;
}

// Builds the 40-byte BITMAPINFOHEADER by offset. The fields are copied in host order, which
// matches the file's little-endian layout only on a little-endian machine.
std::vector<uint8_t> BitmapInfo(int w, int h) {
    std::vector<uint8_t> b(40, 0);
    auto put = [&b](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, 40);
    put(4, uint32_t(w));
    put(8, uint32_t(h));
    b[12] = 1;
    b[14] = 24;
    std::memcpy(b.data() + 16, "XVID", 4);
    put(20, uint32_t(w * h * 3));
    return b;
}

// Lays out an 18-byte WAVEFORMATEX for PCM, whose last two bytes, the size of extra data, stay 0.
// For 2 channels, 8000 Hz and 16 bits the alignment is 2 * 16 / 8 = 4 and the byte rate 32000,
// which must agree with the values given to AudioHeader.
std::vector<uint8_t> WaveFormat(int channels, int rate, int bits) {
    std::vector<uint8_t> b(18, 0);
    const uint16_t tag = 1, ch = uint16_t(channels), align = uint16_t(channels * bits / 8), bps = uint16_t(bits);
    const uint32_t sr = uint32_t(rate), avg = uint32_t(rate) * align;
    std::memcpy(b.data(), &tag, 2);
    std::memcpy(b.data() + 2, &ch, 2);
    std::memcpy(b.data() + 4, &sr, 4);
    std::memcpy(b.data() + 8, &avg, 4);
    std::memcpy(b.data() + 12, &align, 2);
    std::memcpy(b.data() + 14, &bps, 2);
    return b;
}

// The bytes rise by 3 from the seed and wrap at 256, so chunks with different seeds differ from
// their first byte and a swapped or shifted chunk fails the comparison.
std::vector<uint8_t> Chunk(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 3);
    return v;
}

// The caller must make sure that four bytes exist at the offset; there is no bounds check.
uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
}  // namespace

TEST(AviWriter, StreamsMadeWhileWritingReadBackWithTheirChunksInOrder) {
    TempDir dir;
    const std::string path = dir.File("out.avi");
    AviWriter w;
    ASSERT_TRUE(w.Open(path.c_str()));
    const int video = w.CreateStream(VideoHeader(10));
    ASSERT_EQ(video, 0);
    const auto bih = BitmapInfo(704, 576);
    ASSERT_TRUE(w.SetFormat(video, bih.data(), bih.size()));
    std::vector<std::vector<uint8_t>> videoChunks, audioChunks;
    // Odd sizes, so the padding shows; position 3 is skipped (a dropped frame).
    const int64_t positions[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < 5; ++i) {
        videoChunks.push_back(Chunk(101 + i * 50, uint8_t(i)));
        ASSERT_TRUE(w.Write(video, positions[i], 1, videoChunks.back().data(), videoChunks.back().size(),
                            i == 0 ? AviWriter::AVIIF_KEYFRAME : 0));
        // The audio stream is added when two video chunks are already in the file, so the writer
        // has to take a new stream and its format in mid-file.
        if (i == 1) {
            const int audio = w.CreateStream(AudioHeader(4, 32000));
            ASSERT_EQ(audio, 1);
            const auto wf = WaveFormat(2, 8000, 16);
            ASSERT_TRUE(w.SetFormat(audio, wf.data(), wf.size()));
        }
        if (i >= 1) {
            audioChunks.push_back(Chunk(1024, uint8_t(100 + i)));
            // 256 sample frames of 4 bytes each fill the 1024 bytes; the four chunks stand at 0,
            // 256, 512 and 768.
            ASSERT_TRUE(w.Write(1, (i - 1) * 256, 256, audioChunks.back().data(), 1024, 0));
        }
    }
    ASSERT_TRUE(w.Close());

    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ASSERT_EQ(rb.streams.size(), 2u);
    const auto& v = rb.streams[0];
    EXPECT_EQ(v.type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.codecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(v.width, 704);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(v.timeBaseNum, 1);
    EXPECT_EQ(v.timeBaseDen, 10);
    EXPECT_EQ(v.frames, 6);  // the dropped frame counts
    const auto& a = rb.streams[1];
    EXPECT_EQ(a.type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(a.codecId, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleRate, 8000);

    std::vector<std::vector<uint8_t>> gotVideo, gotAudio;
    std::vector<int64_t> pts;
    for (const auto* p : rb.Of(0)) {
        // A skipped position may read back as a packet without bytes; it counts as a frame but
        // holds no chunk to compare.
        if (!p->bytes.empty()) {
            gotVideo.push_back(p->bytes);
            pts.push_back(p->pts);
        }
    }
    for (const auto* p : rb.Of(1))
        gotAudio.push_back(p->bytes);
    EXPECT_EQ(gotVideo, videoChunks);
    EXPECT_EQ(pts, std::vector<int64_t>(std::begin(positions), std::end(positions)));
    EXPECT_EQ(gotAudio, audioChunks);
    EXPECT_TRUE(rb.Of(0).front()->key);
}

TEST(AviWriter, FileAtTheRiffLimitTakesNoMoreChunksAndIsStillFinished) {
    TempDir dir;
    const std::string path = dir.File("full.avi");
    AviWriter w;
    ASSERT_TRUE(w.Open(path.c_str()));
    // Each chunk takes 8 + 1000 bytes. Four take 4032, and a fifth would reach 5040, past the 5000
    // allowed even before any index.
    w.SetSizeLimit(AviWriter::kHeaderArea + 5000);
    const int video = w.CreateStream(VideoHeader(25));
    const auto bih = BitmapInfo(352, 288);
    ASSERT_TRUE(w.SetFormat(video, bih.data(), bih.size()));
    const auto chunk = Chunk(1000, 7);
    int written = 0;
    // The count doubles as the next position, and the loop ends only when a write is refused.
    while (w.Write(video, written, 1, chunk.data(), chunk.size(), AviWriter::AVIIF_KEYFRAME))
        ++written;
    EXPECT_TRUE(w.Full());
    EXPECT_EQ(written, 4);
    const auto small = Chunk(2, 1);
    // These 2 bytes would still fit under the limit, so the refusal shows that a full file stays
    // full.
    EXPECT_FALSE(w.Write(video, written, 1, small.data(), small.size(), 0));  // nothing after the limit
    ASSERT_TRUE(w.Close());

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LE(bytes.size(), AviWriter::kHeaderArea + 5000 + 8);
    // The RIFF size leaves out the first 8 bytes, its tag and the size field itself.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(2044, 4), "movi");
    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ASSERT_EQ(rb.streams.size(), 1u);
    EXPECT_EQ(rb.streams[0].frames, written);
    EXPECT_EQ(rb.packets.size(), size_t(written));
}

// Writes beyond a file-size limit fail as on a full disk (in a child
// process, which alone has the limit): the file keeps its headers and every
// whole chunk, and its index when that still fits.
TEST(AviWriter, WritesThatFailLeaveAFileThatPlaysToItsLastWholeChunk) {
    constexpr size_t kChunk = 1000, kWhole = 3;
    // Three chunks of 1008 bytes make 3024; the even chunk size needs no padding byte.
    const size_t movi = kWhole * (8 + kChunk);
    struct Case {
        // An index of three entries needs 8 + 3 * 16 = 56 bytes: it fits in a room of 500 but not
        // of 30. Neither room holds a fourth chunk.
        size_t room;  // bytes the file may have behind its header area
        bool indexed;
        const char* what;
    } cases[] = {
        {movi + 500, true, "the index fits behind the last whole chunk"},
        {movi + 30, false, "no room for the index"},
    };
    const auto chunk = Chunk(kChunk, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("cut.avi");
        const int code = ChildResult([&] {
            // By default this signal kills the process at the limit; ignored, it lets the write
            // return an error that the writer can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(AviWriter::kHeaderArea + c.room), rlim_t(AviWriter::kHeaderArea + c.room)};
            AviWriter w;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !w.Open(path.c_str()))
                return 2;
            const int video = w.CreateStream(VideoHeader(25));
            const auto bih = BitmapInfo(352, 288);
            w.SetFormat(video, bih.data(), bih.size());
            size_t written = 0;
            // Five writes are tried and three fit. A failed one adds 0, so the next try uses the
            // same position again.
            for (int i = 0; i < 5; ++i)
                written += w.Write(video, int64_t(written), 1, chunk.data(), chunk.size(), AviWriter::AVIIF_KEYFRAME);
            const uint64_t lost = w.LostChunks();
            const bool whole = w.Close();
            // Close must report success exactly when the index fitted. The child returns 2 when
            // the setup failed and 3 when a count or this result is wrong.
            return written == kWhole && lost == 5 - kWhole && whole == c.indexed ? 0 : 3;
        });
        EXPECT_EQ(code, 0);

        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The exact size shows that nothing of the cut fourth chunk or of a partial index is left:
        // 3024 + 56 bytes behind the header area with the index, 3024 without.
        ASSERT_EQ(bytes.size(), AviWriter::kHeaderArea + movi + (c.indexed ? 8 + 16 * kWhole : 0));
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(2044, 4), "movi");
        // The list's size also counts its 4-byte "movi" type: 3024 + 4 = 3028.
        EXPECT_EQ(Le32(bytes, 2040), movi + 4);
        MediaReadBack rb;
        ASSERT_TRUE(MediaReadBack::Read(path, &rb));
        EXPECT_EQ(rb.format, "avi");
        ASSERT_EQ(rb.streams.size(), 1u);
        EXPECT_EQ(rb.streams[0].frames, int64_t(kWhole));
        ASSERT_EQ(rb.packets.size(), kWhole);
        for (const auto& p : rb.packets)
            EXPECT_EQ(p.bytes, chunk);
    }
}
