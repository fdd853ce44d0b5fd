// Flushes, frame seeks into the still buffer, single steps, speed, fixed
// rate and the frame time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine_fixture.h"
#include "port_roles.h"
#include "stream_demuxer.h"
#include "stream_type.h"

using namespace engine_test;

namespace {
// Local to this file, apart from the counter of the same name in the frame loop tests.
int g_demuxCalls = 0;
void QL_CALL OnDemux(LONG, BYTE*, LONG, DemuxFrameInfo*, void*, void*) { ++g_demuxCalls; }
}  // namespace

// Brings an engine into a state where each effect of a flush can be seen: 3 pictures and 1 sound
// block waiting, an I-frame seen, a group being skipped and a stream format set. Modes 0 and 3
// drop both queues and the I-frame, 1 drops the pictures only, 2 stops and keeps what waits. 7, a
// number with no such effect, still ends the skipping.
TEST(EngineFlush, ModesTable) {
    struct Case {
        int mode;
        int pictures;
        int sound;
        bool iFrameSeen;
        bool running;
        BYTE queueRunning;
    } cases[] = {
        {0, 0, 0, false, true, 1}, {1, 0, 1, true, true, 1}, {2, 3, 1, true, false, 0},
        {3, 0, 0, false, true, 1}, {7, 3, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScriptedEngine e(5, false, PlayEngine::kStreamOpenMode);
        e->EnableAudio(1);
        // Sets a format by hand, because the frames are fed past the demultiplexer. Without it
        // mode 0, which keeps the format, and mode 3, which forgets it, would look the same.
        e->Demuxer().Reset(0, STREAM_FD);
        TestFrame damaged = IFrame(Codec::kMpeg4, 704, 576, Bytes(64, 0));
        damaged.Fields().nSeq = 1;
        e.Feed(damaged);                // sets the group skipping; unnumbered frames leave it
        e.Feed(IFrame(Codec::kMpeg4));  // at once
        for (int i = 0; i < 3; ++i)
            e.Feed(PFrame(Codec::kMpeg4));
        e.Feed(AudioFrame(Codec::kAlaw, Filler(160)));
        // Conditions of the table: if the skipping or one of the queued blocks were missing, the
        // checks after the flush could pass without the flush doing anything.
        ASSERT_TRUE(e->IsSkippingGop());
        ASSERT_EQ(e->Clock().GetVideoQueue().GetDataCount(), 3);
        ASSERT_EQ(e->Clock().GetAudioQueue().GetDataCount(), 1);

        e->ResetBuffers(static_cast<FlushMode>(c.mode));
        EXPECT_FALSE(e->IsSkippingGop());
        EXPECT_EQ(e->Clock().GetVideoQueue().GetDataCount(), c.pictures);
        EXPECT_EQ(e->Clock().GetAudioQueue().GetDataCount(), c.sound);
        EXPECT_EQ(e->IsIFrameSeen(), c.iFrameSeen);
        EXPECT_EQ(e->IsRunning(), c.running);
        EXPECT_EQ(e->Clock().GetVideoQueue().IsRunning(), c.queueRunning);
        // Mode 0 keeps the format found, mode 3 detects again.
        EXPECT_EQ(e->Demuxer().GetType(), c.mode == 3 ? STREAM_NONE : STREAM_FD);
    }
}

// A stopped queue must refuse a picture instead of making the decoding thread wait for room that
// nobody will free. The test fills the queue after the stop, decodes one more frame, then starts
// again with a flush that also drops the filling.
TEST(EngineFlush, StoppedQueueDropsTheNextPicture) {
    ScriptedEngine e(5, false);
    e.Feed(IFrame(Codec::kMpeg4));
    e->ResetBuffers(FlushMode::kStop);
    // The frame loop would end here; a frame still in hand finds no block.
    EXPECT_EQ(e->Clock().GetVideoQueue().IsRunning(), 0);
    PlayClock& clock = e->Clock();
    // Only a queue without free blocks makes the writer wait.
    while (clock.GetVideoQueue().GetWriteBuffer()) {
        FrameBufferInfo rec;
        rec.pData = clock.GetVideoQueue().GetWriteBuffer();
        // One byte is enough, since the loop is after used blocks and not after their contents.
        rec.nSize = 1;
        if (!clock.GetVideoQueue().Write(&rec))
            break;
    }
    TestFrame p = PFrame(Codec::kMpeg4);
    // Calls DecodeFrame directly because its result is what counts: false, and returned at once
    // although no block is free.
    EXPECT_FALSE(e->DecodeFrame(p.Info()));
    e->ResetBuffers(FlushMode::kQueues);
    EXPECT_TRUE(e->IsRunning());
    EXPECT_EQ(clock.GetVideoQueue().GetDataCount(), 0);
}

// With output switched off, frames are decoded for their picture alone. Video goes into the still
// buffer, while sound, mask data and the callbacks are left out. The order matters: the flush
// clears the I-frame state, so decoding has to start at an I-frame.
TEST(EngineStill, FrameSeekDecodesIntoTheStillBufferOnly) {
    ScriptedEngine e(5, false);
    auto callbacks = e.host.callbacks;
    callbacks->SetDemuxCallBack(OnDemux, nullptr);
    e->EnableAudio(1);
    e->ResetBuffers(FlushMode::kQueues);
    e->EnableOutput(0);
    e.mpeg4->fill = 0x33;
    e.Feed(PFrame(Codec::kMpeg4));  // before the I-frame: dropped
    EXPECT_EQ(e.mpeg4->decodes, 0);
    e.Feed(IFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(AudioFrame(Codec::kAlaw, Filler(160)));
    TestFrame mask = DataFrame(kDataMaskSet0, Filler(32));
    // A mask frame with this variant would show in the mask set if it were carried out; bEnable
    // staying 0 below proves that it was dropped.
    mask.Fields().nVariant = 1;
    e.Feed(mask);
    EXPECT_EQ(e.mpeg4->decodes, 2);
    // The capacity offered to the decoder is that of the still buffer, so the picture was decoded
    // straight into it and took no queue block.
    EXPECT_EQ(e.mpeg4->lastOutSize, e->StillBufferSize());
    EXPECT_EQ(FrameLog::Get().Count(), 0u);
    EXPECT_EQ(g_demuxCalls, 0);
    EXPECT_EQ(e->GetMaskSet(0).bEnable, 0);
    EXPECT_EQ(e->Clock().GetVideoQueue().GetDataCount(), 0);

    int w = 0, h = 0;
    BYTE* still = e->GetStillPicture(&w, &h);
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 576);
    // Mode 0 at 704 x 576: the still filter's picture, also copied over the
    // still buffer, which is what snapshots read.
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still[0], 0x33);
    EXPECT_EQ(std::memcmp(still, e->StillBuffer(), 704 * 576 * 3 / 2), 0);
    EXPECT_EQ(e->GetCurrentDisplayBuffer(), e->StillBuffer());
    EXPECT_EQ(e->Clock().GetNoRefresh(), 1);

    // A failed decode: nothing to show, video waits for the next I-frame.
    e.mpeg4->results = {DecodeStatus::kNoOutput};
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_EQ(e.mpeg4->resets, 1);
    EXPECT_FALSE(e->IsIFrameSeen());
    e->GetStillPicture(&w, &h);
    // A size of 0 x 0 is how GetStillPicture reports that there is nothing to show. The buffer
    // itself stays allocated at its full size.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(e->StillBufferSize(), PlayEngine::PictureBufferSize(704, 576, Codec::kMpeg4));

    e->ResetBuffers(FlushMode::kStop);
    e->EnableOutput(1);
    // Switching output on again restarts the video queue, which the flush before it had stopped.
    EXPECT_EQ(e->Clock().GetVideoQueue().IsRunning(), 1);
    EXPECT_TRUE(e->IsOutputEnabled());
    callbacks->SetDemuxCallBack(nullptr, nullptr);
}

// Stepping needs a clock, so the engine without one refuses. With a clock the call succeeds even
// if no picture waits: it holds the clock and enters stepping, and a later call presents one
// picture of the two that have come in since.
TEST(EngineStill, StepForwardPresentsOneWaitingPicture) {
    ScriptedEngine n;
    EXPECT_FALSE(n->StepForward());

    ScriptedEngine e(5, false);
    e.Feed(IFrame(Codec::kMpeg4));  // at once
    FrameLog::Get().Take();
    EXPECT_TRUE(e->StepForward());  // nothing waits
    EXPECT_TRUE(e->Clock().IsHeld());
    EXPECT_TRUE(e->IsStepping());
    EXPECT_EQ(FrameLog::Get().Count(), 0u);
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    EXPECT_TRUE(e->StepForward());
    auto calls = FrameLog::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, kFrameTypePicture);
    EXPECT_EQ(calls[0].c, 0);
    EXPECT_EQ(e->Clock().GetVideoQueue().GetDataCount(), 1);
    // A step stays until Stop.
    e->Play();
    EXPECT_TRUE(e->IsStepping());
    // Play ends the pause but leaves stepping on; Stop is what clears it.
    EXPECT_FALSE(e->IsPaused());
    e->Stop();
    EXPECT_FALSE(e->IsStepping());
    EXPECT_FALSE(e->IsRunning());
}

// SetSpeed gives the clock the stream's rate times speed / 25, rounded up, so a slow speed never
// comes out as 0: 12 at speed 1 is 0.48 and becomes 1, 30 at speed 3 is 3.6 and becomes 4. Speed
// 25 is normal play.
TEST(EngineSpeed, SetSpeedRoundsUp) {
    struct Case {
        uint32_t streamRate;
        int rates[9];
    } cases[] = {
        {25, {1, 3, 6, 12, 25, 50, 100, 150, 200}},
        {30, {2, 4, 8, 15, 30, 60, 120, 180, 240}},
        {12, {1, 2, 3, 6, 12, 24, 48, 72, 96}},
    };
    const int speeds[9] = {1, 3, 6, 12, 25, 50, 100, 150, 200};
    for (const Case& c : cases) {
        ScriptedEngine e(5, false);
        TestFrame i = IFrame(Codec::kMpeg4);
        i.Fields().nFrameRate = c.streamRate;
        e.Feed(i);
        for (int k = 0; k < 9; ++k) {
            SCOPED_TRACE(testing::Message() << c.streamRate << " fps, speed " << speeds[k]);
            EXPECT_TRUE(e->SetSpeed(speeds[k]));
            EXPECT_EQ(e->GetSpeed(), speeds[k]);
            EXPECT_EQ(e->Clock().GetFrameRate(), c.rates[k]);
            EXPECT_EQ(e->GetPlayFrameRate(), c.rates[k]);
        }
        // Above 250 the clock keeps its rate.
        e->SetSpeed(1000);
        // Speed 1000 asks for 480 even at 12 frames a second, so each of the three streams keeps
        // the rate of speed 200.
        EXPECT_EQ(e->Clock().GetFrameRate(), c.rates[8]);
    }
    // The frame loop rounds down: speed 3 and a new rate of 30 gives 3.
    ScriptedEngine e(5, false);
    e->SetSpeed(3);
    TestFrame i = IFrame(Codec::kMpeg4);
    i.Fields().nFrameRate = 30;
    e.Feed(i);
    EXPECT_EQ(e->Clock().GetFrameRate(), 3);
    // Without a clock the presentation rate is the stream's.
    ScriptedEngine n;
    // The same TestFrame can be fed to a second engine, since Feed renews the record's pointers
    // through Info().
    n.Feed(i);
    EXPECT_EQ(n->GetPlayFrameRate(), 30);
    EXPECT_EQ(n->GetStreamFrameRate(), 30);
}

// Accepts 0 to 250, where 0 means no fixed rate. A refused value returns 0 and leaves the setting
// as it was. No I-frame is fed, so the stream's rate is still 25 and speed 50 gives a clock rate
// of 50.
TEST(EngineSpeed, FixedFrameRate) {
    ScriptedEngine e(5, false);
    e->SetSpeed(50);
    EXPECT_EQ(e->Clock().GetFrameRate(), 50);
    for (int bad : {251, -1}) {
        EXPECT_EQ(e->SetFixedFrameRate(bad), 0);
        EXPECT_EQ(e->GetFixedFrameRate(), 0);
    }
    EXPECT_EQ(e->SetFixedFrameRate(250), 1);
    EXPECT_EQ(e->GetFixedFrameRate(), 250);
    // Moves the clock off its rate, so that the 50 checked at the end must have been worked out
    // again by SetFixedFrameRate(0).
    e->Clock().SetFrameRate(7);
    EXPECT_EQ(e->SetFixedFrameRate(0), 1);  // back to the speed's rate
    EXPECT_EQ(e->GetFixedFrameRate(), 0);
    EXPECT_EQ(e->Clock().GetFrameRate(), 50);
}

// In an FD stream the frame time is the I-frame's tTime plus the frames since then at 25 a second,
// in whole seconds: 30 frames add 1, 24 add 0. On the other port the date fields of the I-frame
// are returned unchanged, however many frames follow.
TEST(EngineTime, FrameTimeOfFdStreamsAndOthers) {
    // The zone is set for the whole process, so that a conversion to local time agrees with
    // timegm, which works in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm noon {};
    noon.tm_year = 2024 - 1900;
    // Months count from 0 in struct tm, so 4 is the month 5 expected below.
    noon.tm_mon = 4;
    noon.tm_mday = 17;
    noon.tm_hour = 12;
    const uint32_t t = static_cast<uint32_t>(timegm(&noon));
    struct Case {
        int port;  // the talk port starts with the FD format
        int frames;
        int want[6];
    } cases[] = {
        {kTalkPort, 30, {2024, 5, 17, 12, 0, 1}},
        {kTalkPort, 24, {2024, 5, 17, 12, 0, 0}},
        {5, 30, {2023, 1, 2, 3, 4, 5}},  // the parser's fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ScriptedEngine e(c.port);
        TestFrame i = IFrame(Codec::kMpeg4);
        FrameInfo& f = i.Fields();
        f.tTime = t;
        // Differs from tTime in each field, so the result shows which of the two sources was used.
        f.nYear = 2023, f.nMonth = 1, f.nDay = 2, f.nHour = 3, f.nMinute = 4, f.nSecond = 5;
        e.Feed(i);
        for (int k = 0; k < c.frames; ++k)
            e.Feed(PFrame(Codec::kMpeg4));
        // No valid date part is -1, so a slot that GetFrameTime did not fill fails the comparison.
        int got[6] = {-1, -1, -1, -1, -1, -1};
        e->GetFrameTime(got);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(got[k], c.want[k]) << k;
    }
}
