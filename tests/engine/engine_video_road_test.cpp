// The video road: the demultiplexed-frame record, damaged groups of
// pictures, password retries, failed decodes, the still buffer, the first
// picture, the extension text and the fluency pacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace engine_test;

namespace {

// Drives a play engine with made-up frames and scripted decoders, and checks what comes out
// through its callbacks, queue, clock and still buffer. A test feeds frames into a ScriptedEngine,
// then reads the pictures from FrameLog and the other reports from the global recorders below. The
// first picture leaves at once from the still buffer. With a clock the later ones wait in the
// queue until Tick shows them, and without one they leave at once too. The recorders and the log
// outlive a single engine, so tests clear or drain them before counting.
constexpr int kPort = 5;

// One call of the demux callback. The record is copied because pInfo is only passed by pointer,
// while buf stays a bare address that the tests compare with the fed frame's own address.
struct DemuxCall {
    LONG port;
    BYTE* buf;
    LONG size;
    DemuxFrameInfo info;
};
std::vector<DemuxCall> g_demux;
void QL_CALL OnDemux(LONG nPort, BYTE* pBuf, LONG nSize, DemuxFrameInfo* pInfo, void*, void*) {
    g_demux.push_back({nPort, pBuf, nSize, *pInfo});
}

std::vector<LONG> g_reasons;
// Borrowed, not owned: the password test points it at its engine only while one frame is fed, and
// a null value makes OnPassword record and do nothing else.
PlayEngine* g_keyEngine = nullptr;
const char* g_keyToSet = nullptr;
bool g_stopInCallback = false;
// Records the reason first, then acts on the engine from inside its own callback: it sets a key or
// stops the loop. This lets a test change the outcome of the frame whose decoding is still in
// progress.
void QL_CALL OnPassword(LONG, LONG nReason, void*) {
    g_reasons.push_back(nReason);
    if (g_keyEngine && g_keyToSet)
        g_keyEngine->SetDecodeKey(g_keyToSet);
    if (g_keyEngine && g_stopInCallback)
        g_keyEngine->ResetBuffers(FlushMode::kStop);
}

std::vector<std::string> g_extTexts;
void QL_CALL OnExtension(LONG, const char* pInfo, void*) { g_extTexts.emplace_back(pInfo); }

// Ten zero bytes from payload byte `at` on.
Bytes WithZeros(size_t n, size_t at) {
    // Needs at + 10 <= n, or the fill runs past the end. WithZeros(64, 54) clears bytes 54 to 63,
    // so the run ends exactly with the payload.
    Bytes b = Filler(n);
    std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 10), 0);
    return b;
}

}  // namespace

// Five frames after the first P-frame give four records: the I-frame, two P-frames and the audio
// frame, in feeding order. The frames stay alive in locals because the recorded addresses are
// compared with theirs.
TEST(EngineVideoRoad, DemuxRecordCarriesTheFrameAndTheLastIFrame) {
    ScriptedEngine e;
    e.host.callbacks->SetDemuxCallBack(OnDemux, nullptr);
    g_demux.clear();                // what a test before this one recorded
    e.Feed(PFrame(Codec::kMpeg4));  // before any I-frame: not reported
    EXPECT_TRUE(g_demux.empty());

    TestFrame i = IFrame(Codec::kMpeg4, 2001, 720);  // a size the engine refuses
    FrameInfo& fi = i.Fields();
    // Rate 0 is reported as it stands, yet the time stamps below still advance by 40 ms a frame,
    // as at 25 frames a second.
    fi.nFrameRate = 0;
    fi.nYear = 2024, fi.nMonth = 5, fi.nDay = 17, fi.nHour = 12, fi.nMinute = 30, fi.nSecond = 15;
    fi.tTime = 5000;
    e.Feed(i);
    TestFrame p1 = PFrame(Codec::kMpeg4);
    TestFrame p2 = PFrame(Codec::kMpeg4);
    e.Feed(p1);
    e.Feed(p2);
    TestFrame a = AudioFrame(Codec::kAlaw, Filler(100));
    a.Fields().nSubType = 3;
    a.Fields().nBitsPerSample = 16;
    a.Fields().nSamplesPerSec = 8000;
    e.Feed(a);
    e.Feed(DataFrame(kDataMaskSet0, Filler(32)));  // data frames are not reported

    ASSERT_EQ(g_demux.size(), 4u);
    const DemuxCall& ci = g_demux[0];
    EXPECT_EQ(ci.port, kPort);
    EXPECT_EQ(ci.buf, i.FrameAddress());
    EXPECT_EQ(ci.size, static_cast<LONG>(i.Info()->nFrameLen));
    EXPECT_EQ(ci.info.nType, 1);
    EXPECT_EQ(ci.info.nSubType, 1);
    EXPECT_EQ(ci.info.nEncodeType, QL_CODEC_MPEG4);
    // Numbering starts at the first I-frame; the P-frame fed before it has used up no number.
    EXPECT_EQ(ci.info.nFrameNum, 0);
    EXPECT_EQ(ci.info.nWidth, 2001);
    EXPECT_EQ(ci.info.nHeight, 720);
    EXPECT_EQ(ci.info.nFrameRate, 0);
    EXPECT_EQ(ci.info.nYear, 2024);
    EXPECT_EQ(ci.info.nMonth, 5);
    EXPECT_EQ(ci.info.nDay, 17);
    EXPECT_EQ(ci.info.nHour, 12);
    EXPECT_EQ(ci.info.nMinute, 30);
    EXPECT_EQ(ci.info.nSecond, 15);
    // The stamp starts at 0 although the frame's tTime is 5000.
    EXPECT_EQ(ci.info.nTimeStamp, 0);
    const DemuxCall& cp = g_demux[2];
    EXPECT_EQ(cp.buf, p2.FrameAddress());
    EXPECT_EQ(cp.info.nSubType, 2);
    EXPECT_EQ(cp.info.nFrameNum, 2);
    EXPECT_EQ(cp.info.nTimeStamp, 80);  // two frames of 40 ms
    const DemuxCall& ca = g_demux[3];
    EXPECT_EQ(ca.info.nType, 2);
    // The fed subtype 3 comes out as 4: the record's numbers for frame kinds are not those of the
    // parsed frame.
    EXPECT_EQ(ca.info.nSubType, 4);
    EXPECT_EQ(ca.info.nEncodeType, QL_CODEC_ALAW);
    EXPECT_EQ(ca.info.nBitsPerSample, 16);
    EXPECT_EQ(ca.info.nSamplesPerSec, 8000);
    // An audio frame has no picture size of its own, so its record shows the width of the last
    // I-frame.
    EXPECT_EQ(ca.info.nWidth, 2001);
}

TEST(EngineVideoRoad, DamagedGroupsAndSequenceGapsOfNumberedStreams) {
    enum Kind { kI, kIz, kP, kPz, kB, kPgap, kIstart };
    struct Case {
        const char* name;
        // The same value goes into every frame of the row. Nonzero stands for a numbered stream
        // and 0 for an unnumbered one; a gap is marked by bSkip and not by a jump in this value.
        uint32_t seq;
        std::vector<Kind> frames;
        int decodes;
        int reported;
    } cases[] = {
        {"damaged I drops its group, not B", 1, {kIz, kP, kB, kP, kI, kP}, 3, 3},
        {"damaged P drops the rest of its group", 1, {kI, kP, kPz, kP, kB, kI, kP}, 5, 5},
        {"gap in the numbering", 1, {kI, kPgap, kP}, 2, 2},
        {"unnumbered streams are not searched", 0, {kIz, kP, kPz, kP}, 4, 4},
        {"unnumbered streams keep gap-marked frames", 0, {kI, kPgap}, 2, 2},
        {"the first payload byte is outside the search", 1, {kIstart, kP}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine e;
        e.host.callbacks->SetDemuxCallBack(OnDemux, nullptr);
        g_demux.clear();
        for (Kind k : c.frames) {
            // kIz: the run of zeros ends on the last byte.
            TestFrame f = k == kI        ? IFrame(Codec::kMpeg4)
                          : k == kIz     ? IFrame(Codec::kMpeg4, 704, 576, WithZeros(64, 54))
                          : k == kIstart ? IFrame(Codec::kMpeg4, 704, 576, WithZeros(64, 0))
                          : k == kPz     ? PFrame(Codec::kMpeg4, WithZeros(48, 1))
                          : k == kB      ? TestFrame(kFrameVideo, kVideoB, Codec::kMpeg4, Filler(30))
                                         : PFrame(Codec::kMpeg4);
            f.Fields().nSeq = c.seq;
            // In a numbered stream the gap costs one frame and not the rest of the group: I,
            // gap-marked P and P give 2 decodes, where dropping the group would give 1.
            f.Fields().bSkip = k == kPgap ? 1 : 0;
            e.Feed(f);
        }
        EXPECT_EQ(e.mpeg4->decodes, c.decodes);
        EXPECT_EQ(static_cast<int>(g_demux.size()), c.reported);
    }
}

// The pattern is a run of ten zero bytes and the result is the index where it starts, or -1. The
// count n leaves out byte 0, so the search covers bytes 1 to n, and a caller passes the buffer
// size less one. Eleven zeros with n = 10 match at 1; ten zeros with n = 9 leave only nine to look
// at and give -1.
TEST(EngineVideoRoad, FindPatternSearchesFromTheSecondByte) {
    PlayEngine engine;
    struct Case {
        Bytes bytes;
        int n;
        int want;
    } cases[] = {
        {WithZeros(20, 0), 19, -1},                                // the run starts at byte 0
        {WithZeros(20, 1), 19, 1},   {WithZeros(20, 10), 19, 10},  // ends on the last byte searched
        {WithZeros(20, 10), 18, -1},                               // the last byte is outside n
        {Bytes(10, 0), 9, -1},       {Bytes(11, 0), 10, 1},       {Filler(40), 39, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.FindPattern(c.bytes.data(), c.n), c.want);
    // Nine zeros at bytes 3 to 11, well inside the range searched: one short of a run, so no
    // match.
    Bytes nine = Filler(30);
    std::fill(nine.begin() + 3, nine.begin() + 12, 0);
    EXPECT_EQ(engine.FindPattern(nine.data(), 29), -1);
}

// A keyed frame gets up to two decode attempts, with the callback in between. Without a key the
// first attempt reports reason 1 and the second reason 2. A key set in the callback makes the
// second attempt succeed, and a stop there cancels it.
TEST(EngineVideoRoad, PasswordNeededAndTheSecondAttempt) {
    // Repeats the byte that wantKey is filled with below. The array has 21 places because the
    // literal's 20 bytes are followed by its terminator.
    static const char kKey[21] = "\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x5C\x00\x00\x00\x00";
    struct Case {
        const char* name;
        const char* keyInCallback;
        bool stopInCallback;
        std::vector<LONG> reasons;
        int decodes;
        size_t pictures;
    } cases[] = {
        {"no key: reason 1, then 2 from the second attempt", nullptr, false, {1, 2}, 2, 0},
        {"key set inside the first callback: the same frame decodes", kKey, false, {1}, 2, 1},
        {"the loop stopped inside the callback: no second attempt", nullptr, true, {1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine e;
        e.svac->keyed = true;
        e.svac->wantKey.fill(0x5C);
        e.host.callbacks->SetNeedDecodePasswordCallBack(OnPassword, nullptr);
        g_reasons.clear();
        // The globals must be set before Feed, since the callback runs inside it.
        g_keyEngine = e.engine.get();
        g_keyToSet = c.keyInCallback;
        g_stopInCallback = c.stopInCallback;
        e.Feed(IFrame(Codec::kSvac));
        // Cleared before the engine goes out of scope at the end of the round, so that no later
        // callback reaches a destroyed engine or sets the key again.
        g_keyEngine = nullptr;
        g_keyToSet = nullptr;
        g_stopInCallback = false;
        EXPECT_EQ(g_reasons, c.reasons);
        EXPECT_EQ(e.svac->decodes, c.decodes);
        auto calls = FrameLog::Get().Take();
        ASSERT_EQ(calls.size(), c.pictures);
        if (c.pictures) {
            EXPECT_EQ(calls[0].type, kFrameTypePicture);
            EXPECT_EQ(calls[0].len, 704 * 576 * 3 / 2);
        }
        // Key failures neither reset the decoder nor make video wait.
        EXPECT_EQ(e.svac->resets, 0);
        EXPECT_TRUE(e->IsIFrameSeen());
        if (!c.keyInCallback && !c.stopInCallback) {
            e.Feed(PFrame(Codec::kSvac));
            // The P-frame adds two more entries, both 2: reason 1 was given once for the stream
            // and does not return with a new frame.
            EXPECT_EQ(g_reasons, (std::vector<LONG>{1, 2, 2, 2}));
        }
    }
}

// Three results without a picture have three effects. No output is passed on as an empty picture
// call, a skipped frame stays silent, and a failure also resets the decoder and makes video wait
// for the next I-frame.
TEST(EngineVideoRoad, DecoderResultsWithoutPicture) {
    struct Case {
        DecodeStatus result;
        bool noPicture;  // the frame callback hears of it
        bool reset;      // a failure: reset, video waits, 0 x 0
    } cases[] = {{DecodeStatus::kNoOutput, true, false},
                 {DecodeStatus::kSkipped, false, false},
                 {DecodeStatus::kFailed, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        ScriptedEngine e;
        e.Feed(IFrame(Codec::kMpeg4));
        // Drops the I-frame's own picture, so that the count below belongs to the scripted P-frame
        // alone.
        FrameLog::Get().Take();
        e.mpeg4->results = {c.result};
        e.Feed(PFrame(Codec::kMpeg4));
        auto calls = FrameLog::Get().Take();
        ASSERT_EQ(calls.size(), c.noPicture ? 1u : 0u);
        if (c.noPicture) {
            EXPECT_EQ(calls[0].buf, nullptr);
            EXPECT_EQ(calls[0].len, 0);
            EXPECT_EQ(calls[0].type, kFrameTypePicture);
        }
        EXPECT_EQ(e.mpeg4->resets, c.reset ? 1 : 0);
        EXPECT_EQ(e->IsIFrameSeen(), !c.reset);
        EXPECT_EQ(e->GetWidth(), c.reset ? 0 : 704);
    }
}

// A failure clears the current size, but not the queued pictures, the still buffer or the memory
// of the last valid size. The first I-frame goes out at once, so the queue holds 2 pictures before
// the failure, 3 after the next I-frame and 4 after the last one.
TEST(EngineVideoRoad, FailedDecodeKeepsQueuedPicturesAndTheLastValidSize) {
    ScriptedEngine e(kPort, false);
    e.Feed(IFrame(Codec::kMpeg4));  // at once
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    BYTE* still = e->StillBuffer();
    const int block = e->Clock().GetVideoQueue().GetBlockSize();
    FrameLog::Get().Take();

    e.mpeg4->results = {DecodeStatus::kFailed};
    e.Feed(PFrame(Codec::kMpeg4));
    auto calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].len, 0);
    // Start values other than 0 show that GetStillPicture really writes the cleared size.
    int w = -1, h = -1;
    EXPECT_EQ(e->GetStillPicture(&w, &h), still);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    e.Feed(PFrame(Codec::kMpeg4));  // waits for the I-frame: "no picture" again
    EXPECT_EQ(FrameLog::Get().Take().size(), 1u);

    // The I-frame of the same size brings the size back and resizes nothing.
    e.Feed(IFrame(Codec::kMpeg4));
    int count = 0;
    e->GetVideoQueueCount(&count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(e->Clock().GetVideoQueue().GetBlockSize(), block);
    EXPECT_EQ(e->StillBuffer(), still);
    EXPECT_EQ(e->GetWidth(), 704);
    // An I-frame whose size cannot be taken after a failure: the last valid.
    e.mpeg4->results = {DecodeStatus::kFailed};
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(IFrame(Codec::kMpeg4, 0, 0));
    EXPECT_EQ(e->GetWidth(), 704);
    EXPECT_EQ(e->GetHeight(), 576);
    e->GetVideoQueueCount(&count);
    EXPECT_EQ(count, 4);
    // The decoder was told a size three times, once for each I-frame. The last frame's 0 x 0 did
    // not reach it: it got 704 x 576 again.
    for (const auto& s : e.mpeg4->picSizes)
        EXPECT_EQ(s, (std::pair<int, int>{704, 576}));
    EXPECT_EQ(e.mpeg4->picSizes.size(), 3u);
}

TEST(EngineVideoRoad, FirstPictureGoesAtOnceThenThroughTheQueue) {
    ScriptedEngine e(kPort, false);
    e.Feed(IFrame(Codec::kMpeg4));
    auto calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].user, kPort);
    EXPECT_EQ(calls[0].buf, e->StillBuffer());
    EXPECT_EQ(calls[0].len, 704 * 576 * 3 / 2);
    EXPECT_EQ(calls[0].a, 704);
    EXPECT_EQ(calls[0].b, 576);
    EXPECT_EQ(calls[0].c, 0);
    EXPECT_EQ(calls[0].bytes[0], 0x42);
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), e->StillBuffer());
    // The decoder is given the whole capacity of the buffer, while the callback's length covers
    // only the picture, 704 * 576 * 3 / 2 = 608256 bytes.
    EXPECT_EQ(e.mpeg4->lastOutSize, PlayEngine::PictureBufferSize(704, 576, Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_EQ(FrameLog::Get().Count(), 0u);
    int count = 0;
    e->GetVideoQueueCount(&count);
    EXPECT_EQ(count, 1);
    // Without a clock, every picture goes at once from the still buffer.
    ScriptedEngine n;
    n.Feed(IFrame(Codec::kMpeg4));
    n.Feed(PFrame(Codec::kMpeg4));
    calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].buf, n->StillBuffer());
    EXPECT_FALSE(n->GetVideoQueueCount(&count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(n->GetCurrentDisplayBuffer(), nullptr);
}

// The still buffer is made on demand at 704 x 576 when nothing has been decoded, and I-frames of
// that size reuse it. A change to 320 x 240 replaces it and also clears the display pointer, which
// would otherwise point at the old buffer.
TEST(EngineVideoRoad, StillBufferIsRemadeOnlyForANewSize) {
    ScriptedEngine e(kPort, false, PlayEngine::kStreamFile, 4);
    int w = 0, h = 0;
    ASSERT_NE(e->GetStillPicture(&w, &h), nullptr);  // nothing decoded yet: black
    BYTE* still = e->StillBuffer();
    EXPECT_EQ(e->StillBufferSize(), PlayEngine::PictureBufferSize(704, 576, Codec::kMpeg4));
    // Black in YUV is luma 0x10 and chroma 0x80. The luma plane ends at byte 704 * 576 - 1 and the
    // chroma planes follow directly, so these checks hit both sides of the border.
    EXPECT_EQ(still[0], 0x10);
    EXPECT_EQ(still[704 * 576 - 1], 0x10);
    EXPECT_EQ(still[704 * 576], 0x80);
    EXPECT_EQ(still[e->StillBufferSize() - 1], 0x80);
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), still);
    EXPECT_EQ(e->Clock().GetNoRefresh(), 1);

    e.Feed(IFrame(Codec::kMpeg4));
    EXPECT_EQ(e->StillBuffer(), still);
    e.Feed(IFrame(Codec::kMpeg4));
    EXPECT_EQ(e->StillBuffer(), still);
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), still);
    // A new size: a new buffer, and the old one is no longer the current
    // picture.
    e.Feed(IFrame(Codec::kMpeg4, 320, 240));
    EXPECT_NE(e->StillBuffer(), still);
    EXPECT_EQ(e->StillBufferSize(), PlayEngine::PictureBufferSize(320, 240, Codec::kMpeg4));
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), nullptr);
}

// The still buffer holds the first picture only until the clock shows one
// of the queue's: then it goes, and a later still gets a new, black one.
TEST(EngineVideoRoad, StillBufferGoesOnceTheQueueShowsItsOwnPictures) {
    ScriptedEngine e(kPort, false);
    e.Feed(IFrame(Codec::kMpeg4));  // at once, from the still buffer
    BYTE* still = e->StillBuffer();
    ASSERT_NE(still, nullptr);
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_EQ(e->StillBuffer(), still);  // still the picture shown
    // Showing a queued picture takes the display pointer off the still buffer; the release is
    // checked after one more picture has been fed.
    e->Clock().Tick(1);
    ASSERT_NE(e->GetCurrentDisplayBuffer(), still);
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_EQ(e->StillBuffer(), nullptr);
    EXPECT_EQ(e->StillBufferSize(), 0);
    int w = 0, h = 0;
    ASSERT_NE(e->GetStillPicture(&w, &h), nullptr);
    BYTE* next = e->StillBuffer();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(e->StillBufferSize(), PlayEngine::PictureBufferSize(704, 576, Codec::kMpeg4));
    EXPECT_EQ(next[0], 0x10);
    EXPECT_EQ(next[704 * 576], 0x80);
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), next);
    // Empties the shared log, so that this test's pictures are not counted by another.
    FrameLog::Get().Take();
}

// A port that was positioned once keeps its still buffer: the next seek's
// picture is decoded into pages already there.
TEST(EngineVideoRoad, APositionedPortKeepsItsStillBuffer) {
    ScriptedEngine e(kPort, false);
    e.Feed(IFrame(Codec::kMpeg4));
    // A frame seek, as the play thread makes it: the still, then playing on.
    e->ResetBuffers(FlushMode::kQueues);
    // The order of a seek: flush, output off, target set, then the I-frame. Output comes back on
    // only after the still has been taken.
    e->EnableOutput(0);
    e->SetStillTarget(1);
    e.Feed(IFrame(Codec::kMpeg4));
    int w = 0, h = 0;
    ASSERT_NE(e->GetStillPicture(&w, &h), nullptr);
    BYTE* still = e->StillBuffer();
    e->EnableOutput(1);
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    e->Clock().Tick(1);
    // The display has left the still buffer, the same state in which a port without a seek gives
    // it up in the test above. Only the earlier seek explains why it is kept here.
    ASSERT_NE(e->GetCurrentDisplayBuffer(), still);
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_EQ(e->StillBuffer(), still);
    FrameLog::Get().Take();
}

// A decoder that reports success without writing must not expose what the memory held before. The
// first picture goes to the still buffer and is black; the second goes to a queue block and is all
// zeros.
TEST(EngineVideoRoad, UnfilledTargetsNeverShowOldMemory) {
    ScriptedEngine e(kPort, false);
    e.mpeg4->writes = false;
    e.Feed(IFrame(Codec::kMpeg4));  // into the still buffer: black
    e.Feed(PFrame(Codec::kMpeg4));  // into a queue block: zeros
    e.mpeg4->writes = true;
    e.Feed(PFrame(Codec::kMpeg4));
    // Each tick shows one of the two queued pictures. With the one sent at once this makes the
    // three calls expected below.
    e->Clock().Tick(1);
    e->Clock().Tick(1);
    auto calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 3u);
    const size_t luma = 704 * 576;
    EXPECT_EQ(calls[0].bytes, [&] {
        Bytes black(luma * 3 / 2, 0x80);
        std::fill(black.begin(), black.begin() + static_cast<long>(luma), 0x10);
        return black;
    }());
    EXPECT_EQ(calls[1].bytes, Bytes(luma * 3 / 2, 0));
    // Behind a picture, the room of the base layer holds no old memory.
    BYTE* block = e->GetCurrentDisplayBuffer();
    ASSERT_EQ(block, calls[2].buf);
    const int size = e->Clock().GetVideoQueue().GetBlockSize();
    EXPECT_EQ(block[0], 0x42);
    EXPECT_EQ(Bytes(block + luma * 3 / 2, block + size), Bytes(size - luma * 3 / 2, 0));
}

// The text is reported only when the decoder has one: the second picture comes with an empty text
// and adds no call.
TEST(EngineVideoRoad, ExtensionTextAfterAPicture) {
    ScriptedEngine e;
    e.host.callbacks->SetExtensionInfoCallBack(OnExtension, nullptr);
    g_extTexts.clear();
    e.svac->extText = "time:20140305-090702";
    e.Feed(IFrame(Codec::kSvac));
    e.svac->extText.clear();
    e.Feed(PFrame(Codec::kSvac));
    EXPECT_EQ(g_extTexts, (std::vector<std::string>{"time:20140305-090702"}));
}

TEST(EngineVideoRoad, TwoLayerPicturesFitEveryBuffer) {
    ScriptedEngine e(kPort, false);
    // Set before the first I-frame, so that the buffers are sized for both layers from the start.
    e->SetSvc(2);
    EXPECT_EQ(e.svac->svcMode, 2);
    e.Feed(IFrame(Codec::kSvac));
    auto calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    // 760320 is 608256 for the 704 x 576 picture plus 152064 for a second one of 352 x 288, each
    // at 3 / 2 bytes a pixel. A still buffer or queue block sized for one layer would be too
    // small.
    EXPECT_EQ(calls[0].len, 760320);
    e.Feed(PFrame(Codec::kSvac));
    int count = 0;
    e->GetVideoQueueCount(&count);
    EXPECT_EQ(count, 1);  // the queue took the longer picture
    EXPECT_EQ(e->Clock().GetVideoQueue().GetBlockSize(), 760320);
}

// At an I-frame the clock's interval is set anew from the fluency level, the stream's rate and the
// queue's depth: the fuller the queue, the shorter the interval. At level 4 and rate 25, depths 0,
// 10 and 20 give 50, 40 and 33 ms. The low rates 10 and 12 are not slowed further when the queue
// is empty.
TEST(EngineVideoRoad, FluencyPacingInStreamModeTwo) {
    struct Case {
        int level;
        uint32_t rate;
        int queued;
        int interval;
        int speed;
    } cases[] = {
        {4, 25, 0, 50, 20},  {4, 25, 10, 40, 25}, {4, 25, 20, 33, 30}, {1, 25, 0, 40, 25},
        {1, 25, 28, 28, 35}, {7, 25, 0, 50, 20},  {7, 25, 20, 40, 25}, {7, 10, 0, 100, 10},
        {4, 12, 0, 83, 12},  {4, 12, 28, 38, 26}, {9, 25, 0, 50, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " rate " << c.rate << " queued " << c.queued);
        ScriptedEngine e(kPort, false, PlayEngine::kStreamFluency, 30, c.level);
        TestFrame first = IFrame(Codec::kMpeg4);
        first.Fields().nFrameRate = c.rate;
        e.Feed(first);
        // The first I-frame went out at once, so these P-frames alone make up the queue's depth.
        for (int i = 0; i < c.queued; ++i)
            e.Feed(PFrame(Codec::kMpeg4));
        EXPECT_EQ(e->Clock().GetInterval(), 1000 / static_cast<int>(c.rate));  // P-frames pace nothing
        TestFrame next = IFrame(Codec::kMpeg4);
        next.Fields().nFrameRate = c.rate;
        e.Feed(next);
        EXPECT_EQ(e->Clock().GetInterval(), c.interval);
        // The speed is the whole-number quotient of 1000 and the interval: 1000 / 83 = 12 and 1000
        // / 38 = 26.
        EXPECT_EQ(e->GetSpeed(), c.speed);
    }
}

// In the two other modes the fixed rate is put back on the clock with each picture, so it also
// overrides a rate set on the clock directly. In fluency mode a P-frame leaves the clock alone: it
// stays at 25, and then at the 7 set by hand.
TEST(EngineVideoRoad, FixedRateAtEveryPictureOutsideStreamModeTwo) {
    for (int mode : {PlayEngine::kStreamFile, PlayEngine::kStreamOpenMode, PlayEngine::kStreamFluency}) {
        SCOPED_TRACE(mode);
        ScriptedEngine e(kPort, false, mode);
        e.Feed(IFrame(Codec::kMpeg4));
        // The call reports 1 in fluency mode as well, although the rate is not applied there.
        EXPECT_EQ(e->SetFixedFrameRate(10), 1);
        e.Feed(PFrame(Codec::kMpeg4));
        EXPECT_EQ(e->Clock().GetFrameRate(), mode == PlayEngine::kStreamFluency ? 25 : 10);
        e->Clock().SetFrameRate(7);
        e.Feed(PFrame(Codec::kMpeg4));
        EXPECT_EQ(e->Clock().GetFrameRate(), mode == PlayEngine::kStreamFluency ? 7 : 10);
    }
}
