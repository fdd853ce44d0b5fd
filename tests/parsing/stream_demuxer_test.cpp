/*
 * Drives StreamDemuxer with blocks of bytes built in memory and checks the return value of each
 * block, the type selected and the frames that come out. Small builders produce FD, FC, KQAV, ED
 * and AVI bytes, and a Feed passes them block by block to one demuxer while it gathers results and
 * frames. Parser creators are swapped in StreamParserFactory, which outlives a test, so each swap
 * has to be restored before the test ends. AVI header values are read from the global g_detected,
 * which must be cleared before a block is fed or an earlier case could supply the expected
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format_list.h"
#include "parse_feed.h"
#include "stream_demuxer.h"
#include "stream_parser_factory.h"
#include "support/fd_fc_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a new vector from copies, so a caller may pass the same vector it assigns the result to,
// as AviHead does with b.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Stops at the first zero byte, so binary parts cannot be written into the string and have to be
// joined on as Bytes.
Bytes Ascii(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Appends the n low bytes of v, lowest first: 704 is 0x02C0, so n = 2 gives C0 02. n must not
// exceed 4, as shifting a 32-bit value by 32 is undefined.
void PutLe(Bytes* b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}

// The P-frame gives the I-frame a successor, so the check for a start code behind its announced
// length has something to look at. Cases that accept the picture therefore expect "I P".
Bytes FdIFrame(uint32_t width = 704, uint32_t height = 576, uint8_t rate = 25) {
    IFrameParams ip;
    ip.width = width;
    ip.height = height;
    ip.frameRate = rate;
    FdFcStreamWriter w;
    w.IFrame(ip, FillerPayload(200, 1)).PFrame(FillerPayload(100, 2), 0);
    return w.Bytes();
}

// Varies just the frame rate; the picture size stays at the IFrameParams default, so a refused
// stream can be put down to the rate.
Bytes FcIFrame(uint8_t rate) {
    IFrameParams ip;
    ip.frameRate = rate;
    FdFcStreamWriter w(FrameFormat::kFc);
    w.IFrame(ip, FillerPayload(200, 3)).PFrame(FillerPayload(100, 4), 0);
    return w.Bytes();
}

Bytes FdAudio(int frames = 2) {
    FdFcStreamWriter w;
    // A different filler seed for each frame keeps the payloads distinct.
    for (int i = 0; i < frames; ++i)
        w.Audio(Codec::kTalkPcm, 2, FillerPayload(320, uint32_t(5 + i)));
    return w.Bytes();
}

// A KQAV header: magic, 19 bytes, the checksum of bytes 0 to 22.
Bytes KqavHeader(bool goodChecksum = true) {
    Bytes h = Ascii("KQAV");
    h.insert(h.end(), {0xFD, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8});
    uint32_t sum = 0;
    for (uint8_t b : h)
        sum += b;
    // The sum keeps its low byte: the magic adds 307 and the 19 bytes 326, so 633 is stored as
    // 0x79. The bad variant stores 0x7A, one off, with everything else equal.
    h.push_back(uint8_t(sum + (goodChecksum ? 0 : 1)));
    h.insert(h.end(), 40, 0x11);
    return h;
}

// Yields 32 bytes: the four-byte code, four single bytes, width at offset 8, height at offset 10,
// then 20 of filler. That leaves 28 bytes behind the code, where the case with too few has 19.
Bytes EdHeader(uint8_t code, uint8_t codec = 2, uint16_t width = 704, uint16_t height = 576, uint8_t rate = 25) {
    Bytes h = {0x00, 0x00, 0x01, code, codec, 0, rate, 1};
    PutLe(&h, width, 2);
    PutLe(&h, height, 2);
    h.insert(h.end(), 20, 0x22);
    return h;
}

// A flag set to false leaves the whole chunk out instead of zeroing its fields. The default of
// 40,000 microseconds a frame stands for 25 frames a second.
struct AviParams {
    bool avih = true;
    uint32_t usPerFrame = 40000;
    uint32_t width = 704, height = 576;
    bool audio = true;
    uint32_t sampleRate = 8000;
    uint16_t blockAlign = 2;
};

Bytes AviHead(const AviParams& a) {
    Bytes b = Ascii("RIFF");
    PutLe(&b, 100000, 4);
    b = Cat({b, Ascii("AVI LIST"), Bytes{0, 1, 0, 0}, Ascii("hdrl")});
    if (a.avih) {
        b = Cat({b, Ascii("avih")});
        PutLe(&b, 56, 4);
        PutLe(&b, a.usPerFrame, 4);
        // These seven fields lie between the frame time and the width. Being nonzero, they would
        // show up as a wrong picture size if the width were read from the wrong offset.
        for (int i = 0; i < 7; ++i)
            PutLe(&b, 0x01010101, 4);
        PutLe(&b, a.width, 4);
        PutLe(&b, a.height, 4);
        b.insert(b.end(), 16, 0);
    }
    // Letters take the place of the list and chunk sizes, so the expected header values must be
    // found without following those sizes.
    b = Cat({b, Ascii("LISTxxxxstrlstrhxxxxvids"), Bytes(48, 0x33)});
    if (a.audio) {
        b = Cat({b, Ascii("LISTxxxxstrlstrhxxxxauds"), Bytes(48, 0x33), Ascii("strf")});
        // The fields below fill 16 of the 18 announced bytes. Two of the eight closing zeros
        // complete them and the other six lie behind the chunk's data.
        PutLe(&b, 18, 4);
        PutLe(&b, 1, 2);  // PCM
        PutLe(&b, 1, 2);
        PutLe(&b, a.sampleRate, 4);
        PutLe(&b, a.sampleRate * a.blockAlign, 4);
        PutLe(&b, a.blockAlign, 2);
        // With one channel the alignment is the sample size in bytes, so 2 gives 16 bits and 1
        // gives 8. An alignment of 4 writes 32 here, which AviHeaderValues expects to be reported
        // as 8.
        PutLe(&b, a.blockAlign * 8, 2);
        b.insert(b.end(), 8, 0);
    }
    return b;
}

// A creator that is registered but fails, as opposed to a type registered with nullptr. The
// demuxer has to treat both alike.
std::unique_ptr<StreamParser> MakeNothing(BYTE*, uint32_t, const FrameInfo&) { return nullptr; }

// FD, FC and FD audio are left out so that they keep their real parsers and the cases can check
// actual frames. Types listed here expect an empty frame summary.
const int kLaterTypes[] = {STREAM_AVI, STREAM_PS, STREAM_KQAV, STREAM_ED};

// Every format detects, whether its parser exists yet or not.
struct AllFormats {
    AllFormats() {
        for (int t : kLaterTypes)
            StreamParserFactory::ReplaceForTest(t, &MakeNull);
    }
    // Runs even when an ASSERT leaves the test early, so the replaced creators do not carry over
    // into later tests.
    ~AllFormats() {
        for (int t : kLaterTypes)
            StreamParserFactory::RestoreForTest(t);
    }
};

// Results and frames add up over repeated calls of Blocks, one result for each block. A case that
// needs a demuxer without history needs a new Feed.
struct Feed {
    StreamDemuxer d{ContainerFormats()};
    std::vector<int> results;
    std::vector<TakenFrame> frames;
    void Blocks(const std::vector<Bytes>& blocks) {
        for (const Bytes& b : blocks)
            results.push_back(FeedBlock(d, b, &frames));
    }
};

// Each row gives blocks, the result for each block, the final type and a frame summary, in which
// "!" marks a frame delivered as invalid. Rows with several formats in one block pin down which
// one wins, whatever their order in the bytes.
TEST(StreamDemuxer, Detection) {
    AllFormats all;
    Bytes junk = FillerPayload(3000, 9);
    // 53,248 bytes, more than the 51,200 of the span. The edge rows use filler instead: after
    // 51,196 bytes a four-byte code ends at offset 51,199, still inside, and the pass goes on to
    // the video; after 51,197 it ends at 51,200 and the pass stops with audio.
    Bytes far = FillerPayload(52 * 1024, 10);
    // Used for the split code: the second block lacks the first three bytes of the I-frame's code
    // but still holds the P-frame whole. The expected -1 thus shows that no bytes are carried over
    // before a format is found, and that this P-frame does not select one.
    Bytes fd = FdIFrame();
    // Selects FC when it follows junk, but loses to an FD I-frame in the same block.
    Bytes fcLikeP = {0x00, 0x00, 0x01, 0xFC, 0x00, 0x19, 0x58, 0x48, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        // 0 also covers a block without any code once a parser exists, as in the row with audio
        // and then junk.
        std::vector<int> results;
        int type;
        const char* frames;
    } cases[] = {
        {"FD I-frame 704x576 at 25", {FdIFrame()}, {0}, STREAM_FD, "I P"},
        {"FD I-frame at 31", {FdIFrame(704, 576, 31)}, {0}, STREAM_FD, "I P"},
        {"FD I-frame at 0 frames a second", {FdIFrame(704, 576, 0)}, {-1}, STREAM_NONE, ""},
        {"FD smallest picture", {FdIFrame(160, 120)}, {0}, STREAM_FD, "I P"},
        {"FD largest picture", {FdIFrame(1920, 1216)}, {0}, STREAM_FD, "I P"},
        {"FD too narrow", {FdIFrame(152, 576)}, {-1}, STREAM_NONE, ""},
        {"FD too wide", {FdIFrame(1928, 576)}, {-1}, STREAM_NONE, ""},
        {"FD too tall", {FdIFrame(704, 1224)}, {-1}, STREAM_NONE, ""},
        {"FD-style P-frame passing the FC test", {Cat({junk, fcLikeP})}, {0}, STREAM_FC, ""},
        // As an FD P-frame it announces 5.7 MB: invalid, and the rest of the block goes.
        {"the same beside an FD I-frame", {Cat({fcLikeP, FdIFrame()})}, {0}, STREAM_FD, "P!"},
        {"FC I-frame at 30", {FcIFrame(30)}, {0}, STREAM_FC, "I P"},
        {"FC I-frame at 31", {FcIFrame(31)}, {-1}, STREAM_NONE, ""},
        {"KQAV beside FD", {Cat({FdIFrame(), KqavHeader()})}, {0}, STREAM_KQAV, ""},
        {"KQAV with a bad checksum", {Cat({KqavHeader(false), FdIFrame()})}, {0}, STREAM_FD, "I P"},
        {"AVI whatever else", {Cat({KqavHeader(), FdIFrame(), AviHead({})})}, {0}, STREAM_AVI, ""},
        {"RIFF that is not AVI", {Cat({Ascii("RIFF....WAVEfmt "), FdIFrame()})}, {0}, STREAM_FD, "I P"},
        {"ED audio", {EdHeader(0xEA, 0)}, {0}, STREAM_ED, ""},
        {"ED video", {EdHeader(0xED)}, {0}, STREAM_ED, ""},
        {"ED P-frame with codec 0", {EdHeader(0xEC, 0)}, {-1}, STREAM_NONE, ""},
        {"ED with too few bytes behind",
         {Cat({Bytes{0x00, 0x00, 0x01, 0xEA}, Bytes(19, 0x22)})},
         {-1},
         STREAM_NONE,
         ""},
        {"program stream", {Cat({junk, Bytes{0x00, 0x00, 0x01, 0xBA, 0x44}})}, {0}, STREAM_PS, ""},
        {"FC before ED", {Cat({EdHeader(0xED), FcIFrame(25)})}, {0}, STREAM_FC, "I P"},
        {"ED before program stream", {Cat({Bytes{0x00, 0x00, 0x01, 0xBA}, EdHeader(0xED)})}, {0}, STREAM_ED, ""},
        {"audio only", {FdAudio()}, {0}, STREAM_FD_AUDIO, "A A"},
        {"audio, then bytes without a code", {FdAudio(), junk}, {0, 0}, STREAM_FD_AUDIO, "A A"},
        {"audio, then video", {FdAudio(), FdIFrame()}, {0, 0}, STREAM_FD, "A A I P"},
        {"junk is dropped", {junk, FdIFrame()}, {-1, 0}, STREAM_FD, "I P"},
        {"a code split over two blocks",
         {Bytes{1, 2, 0, 0, 1}, Cat({Bytes{0xFD}, Bytes(fd.begin() + 4, fd.end())})},
         {-1, -1},
         STREAM_NONE,
         ""},
        {"a code after 52 KB", {Cat({far, FdIFrame()})}, {0}, STREAM_FD, "I P"},
        {"audio early does not end the pass", {Cat({FdAudio(), far, FdIFrame()})}, {0}, STREAM_FD, "A A! I P"},
        {"audio after 50 KB ends the pass",
         {Cat({far, FdAudio(), junk, FdIFrame()})},
         {0},
         STREAM_FD_AUDIO,
         "A A! I P"},
        // The pass ends at a code whose last byte lies beyond the span's 51,200 bytes.
        {"a code ending at the span's last byte",
         {Cat({FillerPayload(51196, 11), FdAudio(1), FdIFrame()})},
         {0},
         STREAM_FD,
         "A I P"},
        {"a code ending just beyond the span",
         {Cat({FillerPayload(51197, 11), FdAudio(1), FdIFrame()})},
         {0},
         STREAM_FD_AUDIO,
         "A I P"},
    };
    for (const Case& c : cases) {
        Feed f;
        f.Blocks(c.blocks);
        EXPECT_EQ(f.results, c.results) << c.name;
        EXPECT_EQ(f.d.GetType(), c.type) << c.name;
        EXPECT_EQ(Summary(f.frames), c.frames) << c.name;
    }
}

TEST(StreamDemuxer, AviHeaderValues) {
    AllFormats all;
    struct Case {
        const char* name;
        AviParams avi;
        // The rate is 1,000,000 divided by the frame time, so 40,000 gives 25, and a frame time of
        // 0 must give 0. Alignment 4 ends at 8 bits, 96 kHz at 8,000, and a missing audio stream
        // at 8 bits and 8,000.
        uint32_t rate, width, height, bits, sampleRate;
    } cases[] = {
        {"25 frames, 16-bit", {}, 25, 704, 576, 16, 8000},
        {"block alignment 4", {.blockAlign = 4}, 25, 704, 576, 8, 8000},
        {"96 kHz", {.sampleRate = 96000}, 25, 704, 576, 16, 8000},
        {"44.1 kHz 8-bit", {.sampleRate = 44100, .blockAlign = 1}, 25, 704, 576, 8, 44100},
        {"no frame time", {.usPerFrame = 0}, 0, 704, 576, 16, 8000},
        {"no avih", {.avih = false}, 0, 0, 0, 16, 8000},
        {"no audio stream", {.audio = false}, 25, 704, 576, 8, 8000},
    };
    for (const Case& c : cases) {
        g_detected = FrameInfo{};
        Feed f;
        f.Blocks({AviHead(c.avi)});
        ASSERT_EQ(f.d.GetType(), STREAM_AVI) << c.name;
        EXPECT_EQ(g_detected.nFrameRate, c.rate) << c.name;
        EXPECT_EQ(g_detected.nWidth, c.width) << c.name;
        EXPECT_EQ(g_detected.nHeight, c.height) << c.name;
        EXPECT_EQ(g_detected.nBitsPerSample, c.bits) << c.name;
        EXPECT_EQ(g_detected.nSamplesPerSec, c.sampleRate) << c.name;
    }
    // Headers cut short by the block's end are not read.
    Bytes head = AviHead({});
    size_t avih = 24;  // offset of the tag
    // Guards the constant 24, the sum of 4 + 4 + 8 + 4 + 4 bytes written before the tag. If
    // AviHead changes its layout, the cut below would otherwise fall in the wrong place unnoticed.
    ASSERT_EQ(std::string(head.begin() + avih, head.begin() + avih + 4), "avih");
    g_detected = FrameInfo{};
    Feed f;
    // Behind the tag come size, frame time, seven fields, width and height, 44 bytes in all.
    // Keeping 43 cuts the last byte of the height, and the frame rate must stay 0 too although its
    // bytes are complete.
    f.Blocks({Bytes(head.begin(), head.begin() + avih + 4 + 43)});
    EXPECT_EQ(f.d.GetType(), STREAM_AVI);
    EXPECT_EQ(g_detected.nWidth, 0u);
    EXPECT_EQ(g_detected.nFrameRate, 0u);
}

// A format whose parser does not exist (yet) is detected but not played:
// its block counts as one without a format and detection goes on.
TEST(StreamDemuxer, FormatsWithoutParserStayUnplayable) {
    struct Case {
        int type;
        Bytes block;
    } cases[] = {
        {STREAM_KQAV, KqavHeader()},
        {STREAM_ED, EdHeader(0xED)},
        {STREAM_PS, Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00}},
        {STREAM_AVI, AviHead({})},
        {STREAM_FD, FdIFrame()},
    };
    // The checks in this loop are EXPECT on purpose of order: an ASSERT would return before
    // RestoreForTest and leave the replacement in the factory for later tests.
    for (const Case& c : cases) {
        StreamParserFactory::ReplaceForTest(c.type, nullptr);
        Feed f;
        // Fed twice to show that the first failure leaves the demuxer still detecting, with no
        // half-selected type.
        f.Blocks({c.block, c.block});
        EXPECT_EQ(f.results, (std::vector<int>{-1, -1})) << c.type;
        EXPECT_EQ(f.d.GetType(), STREAM_NONE) << c.type;
        EXPECT_EQ(f.d.Parser(), nullptr) << c.type;
        // Parsers that cannot be made count the same.
        StreamParserFactory::ReplaceForTest(c.type, &MakeNothing);
        f.Blocks({c.block});
        EXPECT_EQ(f.d.GetType(), STREAM_NONE) << c.type;
        // Once the format has its parser, the same bytes select it.
        StreamParserFactory::ReplaceForTest(c.type, &MakeNull);
        // Goes to the same demuxer that refused these bytes three times, so earlier failures must
        // not block a later selection.
        f.Blocks({c.block});
        EXPECT_EQ(f.results.back(), 0) << c.type;
        EXPECT_EQ(f.d.GetType(), c.type) << c.type;
        StreamParserFactory::RestoreForTest(c.type);
    }
    // An audio-only stream keeps its parser when such a block comes.
    StreamParserFactory::ReplaceForTest(STREAM_KQAV, nullptr);
    Feed f;
    // The second block selects nothing new, so it goes whole to the audio parser, which passes
    // over the KQAV bytes and still delivers the two frames behind them.
    f.Blocks({FdAudio(), Cat({KqavHeader(), FdAudio()})});
    EXPECT_EQ(f.d.GetType(), STREAM_FD_AUDIO);
    EXPECT_EQ(f.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(Summary(f.frames), "A A A A");
    StreamParserFactory::RestoreForTest(STREAM_KQAV);
}

TEST(StreamDemuxer, ConstructionAndReset) {
    // A type given at construction yields a parser before any byte is fed. Type 0, or a third
    // argument of 7, leaves the demuxer without one.
    EXPECT_EQ(StreamDemuxer(ContainerFormats(), STREAM_FD, 0).GetType(), STREAM_FD);
    EXPECT_NE(StreamDemuxer(ContainerFormats(), STREAM_FD, 0).Parser(), nullptr);
    EXPECT_EQ(StreamDemuxer(ContainerFormats(), 0, 0).GetType(), STREAM_NONE);
    EXPECT_EQ(StreamDemuxer(ContainerFormats(), STREAM_FC, 7).GetType(), STREAM_NONE);

    {
        // Before any format: -1 always, yet (0, FD) switches to FD.
        StreamDemuxer d(ContainerFormats());
        EXPECT_EQ(d.Reset(1, 0), -1);
        EXPECT_EQ(d.Reset(0, 0), -1);
        EXPECT_EQ(d.GetType(), STREAM_NONE);
        EXPECT_EQ(d.Reset(0, STREAM_FD), -1);
        EXPECT_EQ(d.GetType(), STREAM_FD);
    }

    FdFcStreamWriter w;
    w.IFrame(IFrameParams{}, FillerPayload(1000, 1)).PFrame(FillerPayload(50, 2), 0);
    w.IFrame(IFrameParams{}, FillerPayload(100, 3)).PFrame(FillerPayload(50, 4), 0);
    const Bytes& s = w.Bytes();
    Bytes head(s.begin(), s.begin() + 300), rest(s.begin() + 300, s.end());
    struct Case {
        int mode, type, result, typeAfter;
        // The first I-frame appears just where its 300 bytes survive the reset. When detection
        // starts again, the second I-frame selects FD, yet the P-frame before it is delivered as
        // well because the parser gets the whole block.
        const char* frames;  // from the rest of the stream
    } cases[] = {
        {2, 0, 0, STREAM_FD, "I P I P"},        // keeps the frame under assembly
        {1, 0, 0, STREAM_FD, "P I P"},          // flushes it
        {0, STREAM_FD, 0, STREAM_FD, "P I P"},  // a new FD parser
        {0, 0, 0, STREAM_NONE, "P I P"},        // detects again from the rest
    };
    for (const Case& c : cases) {
        Feed f;
        f.Blocks({head});
        ASSERT_EQ(f.d.GetType(), STREAM_FD);
        EXPECT_EQ(f.d.Reset(c.mode, c.type), c.result) << c.mode << "," << c.type;
        EXPECT_EQ(f.d.GetType(), c.typeAfter) << c.mode << "," << c.type;
        // A reset must leave no frame to take, even in the mode that keeps the bytes under
        // assembly.
        EXPECT_EQ(f.d.GetNextFrame(), nullptr);
        f.Blocks({rest});
        EXPECT_EQ(Summary(f.frames), c.frames) << c.mode << "," << c.type;
    }
}

TEST(StreamDemuxer, AudioOnlyParserLosesItsHeldBytesToVideo) {
    FdFcStreamWriter w;
    w.Audio(Codec::kTalkPcm, 2, FillerPayload(320, 1)).Audio(Codec::kTalkPcm, 2, FillerPayload(320, 2));
    Bytes audio = w.Bytes();
    Bytes cutAudio(audio.begin(), audio.end() - 100);  // the second frame waits for its rest
    Feed f;
    f.Blocks({cutAudio});
    EXPECT_EQ(f.d.GetType(), STREAM_FD_AUDIO);
    // Makes sure there is something to lose; without held bytes the final summary would prove
    // nothing.
    EXPECT_GT(f.d.Parser()->HeldBytes(), 0u);
    // Completes the second audio frame and brings video in the same block. The switch to FD starts
    // a new parser without the held bytes, so the 100 bytes find no header and that frame is
    // missing from the summary; the "A" came from the first block.
    f.Blocks({Cat({Bytes(audio.end() - 100, audio.end()), FdIFrame()})});
    EXPECT_EQ(f.d.GetType(), STREAM_FD);
    EXPECT_EQ(Summary(f.frames), "A I P");
}

}  // namespace
