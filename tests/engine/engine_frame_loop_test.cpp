// The frame loop: the decoder each codec number leads to, frames that reach
// only the watermark callback, and what the I-frames set (times, rate, size).
#include <gtest/gtest.h>

#include "svac_decoder.h"
#include "xvid_decoder.h"

#include "engine_fixture.h"
#include "module_folder.h"

using namespace engine_test;

namespace {

// One recorded call. The buffer is kept as a bare address and compared with a frame's
// PayloadAddress(), so the TestFrame it came from must still be alive when a test checks it.
struct WaterMarkCall {
    const BYTE* buf;
    LONG type, size, size2, flag;
    void* user;
};
// Filled by OnWaterMark and shared by the tests of this file. It outlives a single test, so
// PayloadOutsideItsFrameIsTreatedAsInvalid empties it before expecting it to stay empty.
std::vector<WaterMarkCall> g_waterMarks;

void QL_CALL OnWaterMark(BYTE* pBuf, LONG nType, LONG nSize, LONG nSize2, LONG nFlag, void* pUser) {
    g_waterMarks.push_back({pBuf, nType, nSize, nSize2, nFlag, pUser});
}

// Runs on across tests, so a test compares it with a value read earlier rather than with a fixed
// number.
int g_demuxCalls = 0;
void QL_CALL OnDemux(LONG, BYTE*, LONG, DemuxFrameInfo*, void*, void*) { ++g_demuxCalls; }

enum class Which { kMpeg4, kH264, kSvac, kAudio };

}  // namespace

// Feeds one frame per codec number and checks the choice in two ways: the address of the engine's
// current decoder, and which decoder's call counter moved. The fixture scripts MPEG-4 and SVAC;
// H.264 goes through the fake module in the folder, which keeps its own state.
TEST(EngineFrameLoop, CodecNumberChoosesTheDecoder) {
    ModuleFolder folder(QL_TEST_FAKE_F264_DIR);
    struct Case {
        Codec codec;
        Which which;
    } cases[] = {
        {Codec::kMpeg4, Which::kMpeg4},    {Codec::kH264, Which::kH264},        {Codec::kSvac, Which::kSvac},
        {Codec::kSvacReset, Which::kSvac}, {Codec::kPcm, Which::kAudio},        {Codec::kAlaw, Which::kAudio},
        {Codec::kUlaw, Which::kAudio},     {Codec{0xFFFFFFFFu}, Which::kAudio},  // compared unsigned: not below kPcm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CodecNumber(c.codec));
        ScriptedEngine e;
        FakeF264State* fake = folder.FakeState();
        ASSERT_NE(fake, nullptr);
        // The same 704 x 576 that IFrame() gives its frames by default.
        fake->picWidth = 704;
        fake->picHeight = 576;
        fake->frameResult = 0;
        // The fake's counter is not set back between cases, so the checks below use differences:
        // h264Before to h264Start covers the opening I-frame, h264Start onwards the frame under
        // test. For the H.264 case both differences are 1.
        const int h264Before = fake->frameCalls;
        const bool audio = c.which == Which::kAudio;
        e.Feed(IFrame(Codec::kH264));  // sound is taken once an I-frame was seen
        FrameLog::Get().Take();
        const int h264Start = fake->frameCalls;
        e.Feed(audio ? AudioFrame(c.codec, Filler(80)) : IFrame(c.codec));

        Decoder* expected = nullptr;
        switch (c.which) {
        case Which::kMpeg4:
            expected = e->Mpeg4Decoder();
            break;
        case Which::kH264:
            expected = e->H264Decoder();
            break;
        case Which::kSvac:
            expected = e->SvacDecoder();
            break;
        case Which::kAudio:
            expected = e->AudioDec();
            break;
        }
        // An address comparison: kMpeg4, kSvac and the others must lead to the very object the
        // engine hands out for that road, not just to one of the same class.
        EXPECT_EQ(e->CurrentDecoder(), expected);
        EXPECT_EQ(e.mpeg4->decodes, c.which == Which::kMpeg4 ? 1 : 0);
        EXPECT_EQ(e.svac->decodes, c.which == Which::kSvac ? 1 : 0);
        EXPECT_EQ(fake->frameCalls - h264Start, c.which == Which::kH264 ? 1 : 0);
        EXPECT_EQ(h264Start - h264Before, 1);
        auto calls = FrameLog::Get().Take();
        // The opening I-frame's picture was taken from the log above, so this one call belongs to
        // the frame under test. The engine has no clock, so the call has arrived by the time Feed
        // returns.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].type, audio ? kFrameTypeSound : kFrameTypePicture);
        EXPECT_GT(calls[0].len, 0);
    }
}

// Neither number selects a decoder: the P-frame goes to the one the I-frame chose, hence two
// decodes. GetCodec still reports the number of the latest frame, so it can differ from what the
// current decoder stands for.
TEST(EngineFrameLoop, CodecsZeroAndFourKeepTheDecoderInPlace) {
    for (Codec codec : {Codec::kNone, Codec{4}}) {
        ScriptedEngine e;
        e.Feed(IFrame(Codec::kMpeg4));
        e.Feed(PFrame(codec));
        EXPECT_EQ(e->CurrentDecoder(), e->Mpeg4Decoder());
        EXPECT_EQ(e.mpeg4->decodes, 2);
        EXPECT_EQ(e->GetCodec(), codec);
    }
}

// Uses a PlayEngine built without the fixture's scripted decoders. The payloads are filler bytes
// and not real streams, so the test looks at the class of the decoder chosen and expects nothing
// of its pictures.
TEST(EngineFrameLoop, TheLibrarysOwnEngineDecodesMpeg4AndSvacWithItsOwnDecoders) {
    PlayEngine engine;
    PlayEngineOpenParams p;
    p.nPort = 5;
    p.bNoClock = 1;
    engine.Open(&p);
    for (Codec codec : {Codec::kMpeg4, Codec::kSvac, Codec::kSvacReset}) {
        TestFrame i = IFrame(codec);
        engine.HandleFrame(i.Info());
        if (codec == Codec::kMpeg4)
            EXPECT_NE(dynamic_cast<XvidDecoder*>(engine.CurrentDecoder()), nullptr);
        else
            EXPECT_NE(dynamic_cast<SvacDecoder*>(engine.CurrentDecoder()), nullptr) << CodecNumber(codec);
    }
    auto* svac = dynamic_cast<SvacDecoder*>(engine.SvacDecoder());
    ASSERT_NE(svac, nullptr);
    // Shows that the engine passes the mode on to its own SVAC decoder. The key call after it has
    // no expectation; it has to run through with 20 characters, the length of the key record in
    // DecoderScript.
    engine.SetSvc(2);
    EXPECT_EQ(svac->SvcMode(), 2);
    engine.SetDecodeKey("0123456789abcdefghij");
}

// The reset belongs to the change of decoder, not to the frame. The sound frames make the audio
// decoder current, so the I-frame and the first P-frame after each sound frame are switches: 3
// resets. The P-frame that directly follows another one finds SVAC in place and is decoded without
// a reset, which makes 4 decodes.
TEST(EngineFrameLoop, EverySwitchToCodecSixResetsTheSvacDecoder) {
    ScriptedEngine e;
    e.Feed(IFrame(Codec::kSvacReset));
    e.Feed(AudioFrame(Codec::kAlaw, Filler(80)));
    e.Feed(PFrame(Codec::kSvacReset));
    e.Feed(PFrame(Codec::kSvacReset));
    e.Feed(AudioFrame(Codec::kAlaw, Filler(80)));
    e.Feed(PFrame(Codec::kSvacReset));
    EXPECT_EQ(e.svac->resets, 3);
    EXPECT_EQ(e.svac->decodes, 4);
    // Codec 5 never resets.
    ScriptedEngine f;
    f.Feed(IFrame(Codec::kSvac));
    f.Feed(AudioFrame(Codec::kAlaw, Filler(80)));
    f.Feed(PFrame(Codec::kSvac));
    EXPECT_EQ(f.svac->resets, 0);
}

// Sends one frame of each kind after a decoded I-frame, then checks that the decoder, the demux
// callback and the frame sink saw nothing more.
TEST(EngineFrameLoop, TextFramesAndCodecThreeReachOnlyTheWaterMarkCallback) {
    ScriptedEngine e;
    auto callbacks = e.host.callbacks;
    ASSERT_TRUE(callbacks);
    callbacks->SetDemuxCallBack(OnDemux, nullptr);
    int user = 0;
    e->SetWaterMarkCallBack(OnWaterMark, &user);
    e.Feed(IFrame(Codec::kMpeg4));
    // Read after the I-frame, so whatever that frame added to the counter does not disturb the
    // later comparison.
    const int demuxAfterI = g_demuxCalls;
    FrameLog::Get().Take();

    // Both frames are named variables because the recorded addresses are compared with their
    // payloads below; a temporary would be gone by then.
    TestFrame text = DataFrame(kDataText, Filler(33));
    TestFrame undecoded = PFrame(Codec::kUndecoded, Filler(21));
    e.Feed(text);
    e.Feed(undecoded);
    ASSERT_EQ(g_waterMarks.size(), 2u);
    const WaterMarkCall& t = g_waterMarks[0];
    EXPECT_EQ(t.buf, text.PayloadAddress());
    // The type tells the two kinds apart: 0 for a text, 1 for a frame of codec 3. Both arrive with
    // the payload's address and length, without the 8-byte header.
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(t.size, 33);
    EXPECT_EQ(t.size2, 33);
    EXPECT_EQ(t.flag, 1);
    EXPECT_EQ(t.user, &user);
    const WaterMarkCall& u = g_waterMarks[1];
    EXPECT_EQ(u.buf, undecoded.PayloadAddress());
    EXPECT_EQ(u.type, 1);
    EXPECT_EQ(u.size, 21);
    EXPECT_EQ(u.user, &user);
    // Codec 3 takes the current decoder away, unlike codecs 0 and 4, which leave it. That is why
    // the codec 0 frame at the end is not decoded although MPEG-4 was in use before.
    EXPECT_EQ(e->CurrentDecoder(), nullptr);

    EXPECT_EQ(e.mpeg4->decodes, 1);
    EXPECT_EQ(g_demuxCalls, demuxAfterI);
    EXPECT_EQ(FrameLog::Get().Count(), 0u);
    // After codec 3 a video frame of a codec 0 finds no decoder.
    e.Feed(PFrame(Codec::kNone));
    EXPECT_EQ(e.mpeg4->decodes, 1);
    callbacks->SetDemuxCallBack(nullptr, nullptr);
}

// A payload must lie within its frame and must not be empty. Each case breaks this for a P-frame
// and, where marked, for a text frame, then checks that nothing was decoded or reported and that
// video has to start again at an I-frame.
TEST(EngineFrameLoop, PayloadOutsideItsFrameIsTreatedAsInvalid) {
    ScriptedEngine e;
    int user = 0;
    e->SetWaterMarkCallBack(OnWaterMark, &user);
    g_waterMarks.clear();
    e.Feed(IFrame(Codec::kMpeg4));
    ASSERT_TRUE(e->IsIFrameSeen());
    FrameLog::Get().Take();

    // The P-frame has 48 payload bytes behind 8 header bytes, so nFrameLen is 56. A length of 56
    // from offset 8 would end at 64. A length of 0xFFFFFFF8 from offset 8 adds up to 0 in 32 bits,
    // so a check on that sum alone would let it pass.
    struct Case {
        const char* name;
        void (*damage)(FrameInfo*);
        bool outside;  // text frames so damaged are dropped too
    } cases[] = {
        {"length past the end", [](FrameInfo* f) { f->nDataLen = f->nFrameLen; }, true},
        {"payload before the frame", [](FrameInfo* f) { f->pData = f->pFrame - 1; }, true},
        {"payload behind the frame",
         [](FrameInfo* f) {
             f->pData = f->pFrame + f->nFrameLen + 1;
             f->nDataLen = 1;
         },
         true},
        {"length wraps", [](FrameInfo* f) { f->nDataLen = 0xFFFFFFF8u; }, true},
        {"invalid frame", [](FrameInfo* f) { f->nDataLen = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves the engine without a seen I-frame; this one restores it, so the next
        // case starts from the same state.
        e.Feed(IFrame(Codec::kMpeg4));
        const int decodes = e.mpeg4->decodes;
        FrameLog::Get().Take();
        TestFrame p = PFrame(Codec::kMpeg4);
        FrameInfo* info = p.Info();
        c.damage(info);
        // Handed over directly and not through Feed, which would call Info() again and put pFrame,
        // pData and nFrameLen back to valid values.
        e->HandleFrame(info);
        if (c.outside) {
            TestFrame text = DataFrame(kDataText, Filler(8));
            info = text.Info();
            c.damage(info);
            e->HandleFrame(info);
        }
        EXPECT_EQ(e.mpeg4->decodes, decodes);
        EXPECT_FALSE(e->IsIFrameSeen());
        // The damaged text frame is dropped before the watermark callback, which would otherwise
        // be given an address outside the frame.
        EXPECT_TRUE(g_waterMarks.empty());
        // Video waits for the next I-frame: a P-frame gives "no picture".
        e.Feed(PFrame(Codec::kMpeg4));
        EXPECT_EQ(e.mpeg4->decodes, decodes);
        auto calls = FrameLog::Get().Take();
        // The log was emptied before the damage, so the single call also shows that the damaged
        // frames gave the sink nothing. "No picture" is a null buffer with length 0.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].len, 0);
        EXPECT_EQ(calls[0].buf, nullptr);
    }
    // A skipped piece (data, no frame length) leaves everything as it is.
    TestFrame piece = DataFrame(kDataMotionGrid, Filler(8));
    e.Feed(IFrame(Codec::kMpeg4));
    FrameInfo* info = piece.Info();
    // Set after Info(), which fills in the frame length, and again passed on without Feed.
    info->nFrameLen = 0;
    e->HandleFrame(info);
    EXPECT_TRUE(e->IsIFrameSeen());
}

// A width or height that is zero or too large replaces both by 704 x 576, not just the bad one:
// 2001 x 720 does not become 704 x 720. 1 and 2000 are still accepted, and 0xFFFFFFFF must not
// slip through as a negative number.
TEST(EngineFrameLoop, PictureSizeOfIFrames) {
    struct Case {
        uint32_t w, h;
        int wantW, wantH;
    } cases[] = {
        {1280, 720, 1280, 720},   {2001, 720, 704, 576}, {0, 576, 704, 576},           {704, 0, 704, 576},
        {2000, 2000, 2000, 2000}, {1, 1, 1, 1},          {0xFFFFFFFFu, 720, 704, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // Uses a clock, and 4 buffers where the fixture's default is 30; at 2000 x 2000 one block
        // is 6,000,000 bytes.
        ScriptedEngine e(5, false, PlayEngine::kStreamFile, 4);
        e.Feed(IFrame(Codec::kMpeg4, c.w, c.h));
        e.Feed(IFrame(Codec::kMpeg4, c.w, c.h));
        EXPECT_EQ(e->GetWidth(), c.wantW);
        EXPECT_EQ(e->GetHeight(), c.wantH);
        EXPECT_EQ(e->Clock().GetVideoQueue().GetBlockSize(),
                  PlayEngine::PictureBufferSize(c.wantW, c.wantH, Codec::kMpeg4));
        // Every I-frame tells the decoder, changed or not.
        const std::vector<std::pair<int, int>> sizes(2, {c.wantW, c.wantH});
        EXPECT_EQ(e.mpeg4->picSizes, sizes);
        const LastIFrameInfo last = e->GetLastIFrame();
        // The record of the last I-frame keeps the size as the stream gave it, 2001 for instance,
        // even where the engine works with 704 x 576.
        EXPECT_EQ(last.nWidth, c.w);
        EXPECT_EQ(last.nHeight, c.h);
    }
    // A quarter more only where two-layer pictures need it.
    EXPECT_EQ(PlayEngine::PictureBufferSize(704, 576, Codec::kH264), 608256);
    EXPECT_EQ(PlayEngine::PictureBufferSize(704, 576, Codec::kMpeg4), 608256);
    // 704 x 576 x 3 / 2 is 608256 bytes for a plain picture; a quarter more gives 760320. Both
    // SVAC numbers get the larger size.
    EXPECT_EQ(PlayEngine::PictureBufferSize(704, 576, Codec::kSvac), 760320);
    EXPECT_EQ(PlayEngine::PictureBufferSize(1280, 720, Codec::kSvacReset), 1728000);
    EXPECT_EQ(PlayEngine::PictureBufferSize(2000, 2000, Codec::kSvac), 7500000);
    EXPECT_EQ(PlayEngine::PictureBufferSize(2000, 2000, Codec::kH264), 6000000);
}

// The first picture is shown at once, so the two P-frames and the repeated I-frame are the 3 that
// wait. The I-frame of another size empties the queue and then waits in it itself, which leaves 1.
TEST(EngineFrameLoop, SameSizeIFramesKeepTheQueuedPictures) {
    ScriptedEngine e(5, false);
    e.Feed(IFrame(Codec::kMpeg4, 1280, 720));  // delivered at once
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(IFrame(Codec::kMpeg4, 1280, 720));
    int count = -1;
    EXPECT_TRUE(e->GetVideoQueueCount(&count));
    EXPECT_EQ(count, 3);
    // A new size takes new blocks, dropping what waited.
    e.Feed(IFrame(Codec::kMpeg4, 640, 480));
    EXPECT_TRUE(e->GetVideoQueueCount(&count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(e->Clock().GetVideoQueue().GetBlockSize(), PlayEngine::PictureBufferSize(640, 480, Codec::kMpeg4));
}

// The clock's rate is the stream's rate times speed / 25, rounded down: 30 at speed 50 gives 60,
// and 30 at speed 3 gives 3.6, so 3. Rates of 0 and 150 are replaced by 25. The clock keeps its 7
// when the result is 0 (12 at speed 1), when the frame says 25 at normal speed, and when a fixed
// rate is set; the stream's rate is still taken over then.
TEST(EngineFrameLoop, FrameRateOfIFrames) {
    struct Case {
        int speed;
        uint32_t rate;
        int fixed;
        int wantStream;
        int wantClock;  // 7: the clock kept the rate set before
    } cases[] = {
        {25, 12, 0, 12, 12}, {25, 0, 0, 25, 25}, {25, 150, 0, 25, 25}, {25, 100, 0, 100, 100}, {50, 30, 0, 30, 60},
        {3, 30, 0, 30, 3},   {1, 12, 0, 12, 7},  {25, 25, 0, 25, 7},   {25, 12, 10, 12, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " rate " << c.rate << " fixed " << c.fixed);
        ScriptedEngine e(5, false);
        e->SetSpeed(c.speed);
        e->SetFixedFrameRate(c.fixed);
        // Must come after SetSpeed and SetFixedFrameRate, because those set the clock's rate
        // themselves and would overwrite the 7 that marks an untouched clock.
        e->Clock().SetFrameRate(7);
        TestFrame i = IFrame(Codec::kMpeg4);
        i.Fields().nFrameRate = c.rate;
        e.Feed(i);
        EXPECT_EQ(e->GetStreamFrameRate(), c.wantStream);
        EXPECT_EQ(e->Clock().GetFrameRate(), c.wantClock);
        EXPECT_EQ(e->GetLastIFrame().nFrameRate, c.rate);
    }
}

// An I-frame with time 0 does not fix the first time; the next one with a time does, and later
// ones move the current time only. The frame count starts again at each I-frame.
TEST(EngineFrameLoop, TimesAndFrameCountsOfIFrames) {
    ScriptedEngine e;
    e.Feed(PFrame(Codec::kMpeg4));  // before any I-frame: not counted
    EXPECT_EQ(e->GetFramesSinceI(), 0);
    TestFrame untimed = IFrame(Codec::kMpeg4);
    untimed.Fields().tTime = 0;
    e.Feed(untimed);
    EXPECT_EQ(e->GetFirstTime(), 0u);
    EXPECT_EQ(e->GetTimestampMs(), 0u);

    TestFrame first = IFrame(Codec::kMpeg4);
    first.Fields().tTime = 1000000;
    e.Feed(first);
    EXPECT_EQ(e->GetFirstTime(), 1000000u);
    EXPECT_EQ(e->GetCurrentTime(), 1000000u);
    TestFrame later = IFrame(Codec::kMpeg4);
    later.Fields().tTime = 1000010;
    e.Feed(later);
    for (int i = 0; i < 5; ++i)
        e.Feed(PFrame(Codec::kMpeg4));
    TestFrame b(kFrameVideo, kVideoB, Codec::kMpeg4, Filler(20));
    e.Feed(b);  // a frame typed B counts like the others
    EXPECT_EQ(e->GetFirstTime(), 1000000u);
    EXPECT_EQ(e->GetCurrentTime(), 1000010u);
    EXPECT_EQ(e->GetFramesSinceI(), 6);
    // 10 seconds between the first and the latest I-frame, plus 6 frames of 40 ms at 25 frames a
    // second: 10000 + 240.
    EXPECT_EQ(e->GetTimestampMs(), 10240u);
}

// Frames of a clock finer than a second (program streams) carry their own
// time, P-frames too; those without one count on from the last at the
// stream's rate, and each I-frame without one counts afresh from the last.
// Times are differences of 32-bit milliseconds, across their wrap too.
TEST(EngineFrameLoop, FramesOfAFinerClockCarryTheirOwnTime) {
    struct Step {
        const char* what;
        uint32_t subType;
        uint32_t timeMs;  // nTimeMs: 1 + the frame's time, 0 for none
        uint32_t played;
    };
    // The steps of a run share one engine and build on each other. In the first run the base is
    // 1000 ms, so 1034 means 1033 and plays at 33; the untimed frame adds 40 for 73; 1101 gives
    // 100. The untimed I-frame stays at 100, the P-frame after it is at 140, and 2501 gives 1500.
    // In the second run 0xF0 minus 0xFFFFFF00 is 0x1F0 in 32 bits.
    const std::vector<std::vector<Step>> runs = {
        {
            {"a P-frame before any I-frame", kVideoP, 5001, 0},
            {"the first I-frame", kVideoI, 1001, 0},
            {"a P-frame of its own time", kVideoP, 1034, 33},
            {"one without", kVideoP, 0, 73},
            {"timed again, off the rate", kVideoP, 1101, 100},
            {"an I-frame without", kVideoI, 0, 100},
            {"a P-frame behind it", kVideoP, 0, 140},
            {"a timed I-frame", kVideoI, 2501, 1500},
        },
        {
            {"the first I-frame, just before the wrap", kVideoI, 0xFFFFFF01u, 0},
            {"a P-frame behind the wrap", kVideoP, 0x000000F1u, 0x1F0},
        },
    };
    for (const auto& run : runs) {
        ScriptedEngine e;
        for (const Step& step : run) {
            SCOPED_TRACE(step.what);
            TestFrame f(kFrameVideo, step.subType, Codec::kMpeg4, Filler(20));
            f.Fields().nTimeMs = step.timeMs;
            // The same time in whole seconds, so both fields of a record agree; a frame without a
            // time has 0 in both.
            f.Fields().tTime = step.timeMs ? (step.timeMs - 1) / 1000 : 0;
            e.Feed(f);
            EXPECT_EQ(e->GetTimestampMs(), step.played);
        }
    }
}

// With a clock the play thread runs ahead of the picture on show by the
// pictures queued: the played time is that of the picture presented last,
// and after a flush that of the frame in hand until the next one is.
TEST(EngineFrameLoop, WithAClockThePlayedTimeIsThatOfThePictureShown) {
    ScriptedEngine e(5, false);
    // Values of nTimeMs, one more than the time: the frames are at 0, 40, 80 and 120 ms.
    const uint32_t times[] = {1, 41, 81, 121};
    for (uint32_t t : times) {
        TestFrame f = t == 1 ? IFrame(Codec::kMpeg4) : PFrame(Codec::kMpeg4);
        f.Fields().nTimeMs = t;
        e.Feed(f);
    }
    // The time of the frame decoded last, already three pictures ahead of the one on show.
    EXPECT_EQ(e->FrameTimeMs(), 120u);
    EXPECT_EQ(e->GetTimestampMs(), 0u);  // the first picture, shown at once
    e->Clock().Tick(1);
    EXPECT_EQ(e->GetTimestampMs(), 40u);
    e->Clock().Tick(0);  // held: the same picture again
    EXPECT_EQ(e->GetTimestampMs(), 40u);
    e->Clock().Tick(1);
    EXPECT_EQ(e->GetTimestampMs(), 80u);
    e->ResetBuffers(FlushMode::kPictures);
    // The flush drops the waiting picture of 120 ms. With no queued picture to go by, the played
    // time moves from 80 to the time of the frame in hand.
    EXPECT_EQ(e->GetTimestampMs(), 120u);
    // The first picture and one call for each of the three ticks, the held one included; the flush
    // itself presents nothing.
    EXPECT_EQ(FrameLog::Get().Take().size(), 4u);
}

// The hint comes from nVariant and the post mode from nPostMode, except for H.264 with variant 2,
// where the frame's own post mode of 4 is passed over.
TEST(EngineFrameLoop, IFrameSetsHintAndPostMode) {
    ScriptedEngine e;
    TestFrame i = IFrame(Codec::kMpeg4);
    i.Fields().nVariant = 2;
    i.Fields().nPostMode = 4;
    e.Feed(i);
    EXPECT_EQ(e->GetDecodeHint(), 2);
    EXPECT_EQ(e->GetPostMode(), 4);
    // H.264 with variant 2: post mode 1.
    TestFrame h = IFrame(Codec::kH264);
    h.Fields().nVariant = 2;
    h.Fields().nPostMode = 4;
    e.Feed(h);
    EXPECT_EQ(e->GetPostMode(), 1);
}
