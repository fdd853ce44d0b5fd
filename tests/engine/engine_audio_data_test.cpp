// The audio road (ports, stream modes, sound switch, limits, fixed rate and
// the backlog of ports 99 and 100) and the data road (overlays).
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "port_roles.h"

using namespace engine_test;

namespace {

// Feeds single frames into a ScriptedEngine and checks where each one ends up. A sound frame
// either reaches the frame callback, which FrameLog records, or waits in the clock's audio queue,
// or leaves no trace; Outcome names these three ends. FrameLog is shared by the engines, so a test
// calls Take() after its setup to keep earlier calls out of what it checks. Overlay frames are
// checked through the engine's getters instead, and must cause no callback at all.
enum class Outcome { kNone, kCall, kQueue };

// Each one-byte code becomes one 16-bit sample, so 160 codes give 320 bytes. The samples come from
// the decoder's own table, so a match shows that the right codes arrived whole and in order, not
// that the table is correct.
Bytes ExpandAlaw(const Bytes& codes) {
    Bytes out(codes.size() * 2);
    for (size_t i = 0; i < codes.size(); ++i) {
        int16_t s = AudioDecoder::alaw_pcm16_table[codes[i]];
        std::memcpy(&out[2 * i], &s, 2);
    }
    return out;
}

}  // namespace

TEST(EngineAudioRoad, WhereSoundGoes) {
    struct Case {
        const char* name;
        int port;
        int mode;
        bool clock;
        bool iFirst;
        int sound;
        int fixed;
        Codec codec;
        size_t len;
        Outcome outcome;
        int outLen;
        bool silence;
    } cases[] = {
        {"A-law, file", 5, 0, true, true, 1, 0, Codec::kAlaw, 160, Outcome::kCall, 320, false},
        {"before the first I-frame, port 5", 5, 0, true, false, 1, 0, Codec::kAlaw, 160, Outcome::kNone, 0, false},
        {"before the first I-frame, port 5, stream", 5, 1, true, false, 1, 0, Codec::kAlaw, 160, Outcome::kNone, 0,
         false},
        {"before the first I-frame, port 99, file, sound off", kSoundPort, 0, true, false, 0, 0, Codec::kAlaw, 160,
         Outcome::kCall, 320, true},
        {"before the first I-frame, port 99, file, sound on", kSoundPort, 0, true, false, 1, 0, Codec::kAlaw, 160,
         Outcome::kCall, 320, false},
        {"before the first I-frame, port 99, stream mode 1", kSoundPort, 1, true, false, 1, 0, Codec::kAlaw, 160,
         Outcome::kNone, 0, false},
        {"before the first I-frame, port 100, stream mode 2", kTalkPort, 2, true, false, 1, 0, Codec::kAlaw, 160,
         Outcome::kQueue, 320, false},
        {"port 100, stream mode 2, sound off", kTalkPort, 2, true, false, 0, 0, Codec::kAlaw, 160, Outcome::kNone, 0,
         false},
        {"mu-law of 4,096 bytes", 5, 0, true, true, 1, 0, Codec::kUlaw, 4096, Outcome::kCall, 8192, false},
        {"4,097 bytes", 5, 0, true, true, 1, 0, Codec::kUlaw, 4097, Outcome::kNone, 0, false},
        {"A-law of 4,096 bytes yields nothing", 5, 0, true, true, 1, 0, Codec::kAlaw, 4096, Outcome::kNone, 0, false},
        {"fixed rate mutes", 5, 0, true, true, 1, 10, Codec::kAlaw, 160, Outcome::kNone, 0, false},
        {"file, sound off", 5, 0, true, true, 0, 0, Codec::kAlaw, 160, Outcome::kNone, 0, false},
        {"no clock: sound off does not matter", 5, 0, false, true, 0, 0, Codec::kAlaw, 160, Outcome::kCall, 320, false},
        {"no clock, stream mode 1", 5, 1, false, true, 1, 0, Codec::kAlaw, 160, Outcome::kCall, 320, false},
        {"stream mode 1", 5, 1, true, true, 1, 0, Codec::kAlaw, 160, Outcome::kQueue, 320, false},
        {"stream mode 2", 5, 2, true, true, 1, 0, Codec::kAlaw, 160, Outcome::kQueue, 320, false},
        {"PCM", 5, 0, true, true, 1, 0, Codec::kPcm, 300, Outcome::kCall, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument means "no clock", hence the negation. A new engine for each row
        // keeps the sound switch, the fixed rate and the I-frame state from leaking into the next
        // row.
        ScriptedEngine e(c.port, !c.clock, c.mode);
        e->EnableAudio(c.sound);
        e->SetFixedFrameRate(c.fixed);
        if (c.iFirst)
            e.Feed(IFrame(Codec::kMpeg4));
        // Drops whatever the I-frame logged, so the calls taken below come from the sound frame
        // alone.
        FrameLog::Get().Take();
        const Bytes codes = Filler(c.len, 3);
        TestFrame a = AudioFrame(c.codec, codes);
        a.Fields().nBitsPerSample = 16;
        a.Fields().nSamplesPerSec = 8000;
        a.Fields().nChannels = 1;
        e.Feed(a);

        auto calls = FrameLog::Get().Take();
        // Without a clock the queue is not looked at and counts as 0, which fits because no such
        // row expects kQueue.
        const int queued = c.clock ? e->Clock().GetAudioQueue().GetDataCount() : 0;
        // Must be an ASSERT: calls[0] is read below and would be out of range on an empty log.
        ASSERT_EQ(calls.size(), c.outcome == Outcome::kCall ? 1u : 0u);
        EXPECT_EQ(queued, c.outcome == Outcome::kQueue ? 1 : 0);
        if (c.outcome != Outcome::kCall)
            continue;
        const FrameCall& call = calls[0];
        EXPECT_EQ(call.user, c.port);
        EXPECT_EQ(call.type, kFrameTypeSound);
        EXPECT_EQ(call.len, c.outLen);
        EXPECT_EQ(call.a, 16);
        EXPECT_EQ(call.b, 8000);
        EXPECT_EQ(call.c, 1);
        // A muted block on port 99 still arrives at full length, 320 bytes, but all zero. Mu-law
        // matches none of these branches, so for it only the length and format are checked.
        if (c.silence) {
            EXPECT_EQ(call.bytes, Bytes(static_cast<size_t>(c.outLen), 0));
        } else if (c.codec == Codec::kAlaw) {
            EXPECT_EQ(call.bytes, ExpandAlaw(codes));
        } else if (c.codec == Codec::kPcm) {
            EXPECT_EQ(call.bytes, codes);
        }
    }
}

// Port 100 takes sound without an I-frame, so none is fed here. Block 1 finds 0 waiting and block
// 4 finds 3, so blocks 4 to 33 make 30 in a row and block 34 is the 31st.
TEST(EngineAudioRoad, BacklogOfPort100InStreamModeTwoIsDropped) {
    ScriptedEngine e(100, false, PlayEngine::kStreamFluency);
    e->EnableAudio(1);
    FrameQueue& q = e->Clock().GetAudioQueue();  // the clock is held: nothing drains it
    // Blocks 4 to 33 find three or more waiting; the queue holds 20.
    for (int i = 0; i < 33; ++i)
        e.Feed(AudioFrame(Codec::kAlaw, Filler(160)));
    // The 13 blocks beyond the capacity do not raise the count. Feed has to return on a full queue
    // in this mode, since this one thread feeds and nothing drains.
    EXPECT_EQ(q.GetDataCount(), PlayClock::kSoundBlocks);
    // The 31st such block in a row empties the queue before it is queued.
    e.Feed(AudioFrame(Codec::kAlaw, Filler(160)));
    EXPECT_EQ(q.GetDataCount(), 1);
    // Other ports keep what waits.
    ScriptedEngine o(5, false, PlayEngine::kStreamFluency);
    o->EnableAudio(1);
    // Port 5 drops sound until an I-frame has come, so without this the queue would stay empty.
    o.Feed(IFrame(Codec::kMpeg4));
    // Forty blocks go well past the 34th. If port 5 followed the same rule, block 34 would leave 1
    // and blocks 35 to 40 would bring it to 7, not to the full capacity.
    for (int i = 0; i < 40; ++i)
        o.Feed(AudioFrame(Codec::kAlaw, Filler(160)));
    EXPECT_EQ(o->Clock().GetAudioQueue().GetDataCount(), PlayClock::kSoundBlocks);
}

TEST(EngineAudioRoad, SteppingDropsSoundInsteadOfWaiting) {
    ScriptedEngine e(5, false, PlayEngine::kStreamFile);
    e->EnableAudio(1);
    e.Feed(IFrame(Codec::kMpeg4));
    // A step leaves the engine paused. The sound frame is fed from this same thread, so if Feed
    // waited for the pause to end, the test would hang.
    ASSERT_TRUE(e->StepForward());
    EXPECT_TRUE(e->IsPaused());
    FrameLog::Get().Take();
    e.Feed(AudioFrame(Codec::kAlaw, Filler(160)));  // returns: the step drops it
    EXPECT_TRUE(OfType(FrameLog::Get().Take(), kFrameTypeSound).empty());
}

TEST(EngineDataRoad, MaskSetsAndFillRectangle) {
    ScriptedEngine e;
    struct Case {
        const char* name;
        uint32_t sub;
        size_t len;
        uint32_t variant;
        bool taken;
    } cases[] = {
        {"set 0", kDataMaskSet0, 96, 1, true},
        {"set 0, 2,048 bytes", kDataMaskSet0, 2048, 3, true},
        {"set 0, 2,049 bytes", kDataMaskSet0, 2049, 1, false},
        {"set 0, hidden", kDataMaskSet0, 64, 0, false},
        {"set 1", kDataMaskSet1, 32, 1, true},
        {"set 1, hidden", kDataMaskSet1, 32, 0, false},
    };
    // The rows share one engine, so their order matters: each starts from the mask the previous
    // one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = c.sub == kDataMaskSet0 ? 0 : 1;
        // Taken by value, so feeding the frame cannot change it and the old bytes can be compared
        // afterwards.
        const OverlayMaskSet before = e->GetMaskSet(index);
        const Bytes payload = Filler(c.len, static_cast<BYTE>(c.len));
        TestFrame f = DataFrame(c.sub, payload);
        f.Fields().nVariant = c.variant;
        // Mask frames carry their layout in general header fields: nPostMode comes back as nCount,
        // nWidth as nX and nHeight as nY.
        f.Fields().nPostMode = 3;
        f.Fields().nWidth = 48;
        f.Fields().nHeight = 80;
        e.Feed(f);
        const OverlayMaskSet& set = e->GetMaskSet(index);
        // A refused frame still switches its set off while the bytes stay. The 2,048-byte row
        // leaves bEnable at 3, then the 2,049-byte row brings it to 0 with the data unchanged.
        EXPECT_EQ(set.bEnable, c.taken ? static_cast<int>(c.variant) : 0);
        if (c.taken) {
            EXPECT_EQ(std::memcmp(set.data, payload.data(), payload.size()), 0);
            EXPECT_EQ(
                std::memcmp(set.data + payload.size(), before.data + payload.size(), sizeof set.data - payload.size()),
                0);  // the rest keeps older bytes
            EXPECT_EQ(set.nCount, 3);
            EXPECT_EQ(set.nX, 48);
            EXPECT_EQ(set.nY, 80);
        } else {
            EXPECT_EQ(std::memcmp(set.data, before.data, sizeof set.data), 0);
            EXPECT_EQ(set.nCount, before.nCount);
        }
    }

    TestFrame r = DataFrame(kDataRect, Filler(4));
    FrameInfo& fr = r.Fields();
    // The rectangle is read from the header: nYear gives x, nMonth gives y, and the three time
    // fields give the colour.
    fr.nVariant = 1, fr.nYear = 16, fr.nMonth = 32, fr.nWidth = 64, fr.nHeight = 48;
    // Only the low byte of each colour field is kept: 0x1EB becomes 0xEB, 0x180 becomes 0x80, and
    // 0x7F stays as it is.
    fr.nHour = 0x1EB, fr.nMinute = 0x180, fr.nSecond = 0x7F;
    e.Feed(r);
    const OverlayRect& rect = e->GetFillRect();
    EXPECT_EQ(rect.bEnable, 1);
    EXPECT_EQ(rect.nX, 16);
    EXPECT_EQ(rect.nY, 32);
    EXPECT_EQ(rect.nWidth, 64);
    EXPECT_EQ(rect.nHeight, 48);
    EXPECT_EQ(rect.byY, 0xEB);
    EXPECT_EQ(rect.byU, 0x80);
    EXPECT_EQ(rect.byV, 0x7F);
    // Nothing in this test calls Take(), so the count covers the mask frames as well as the
    // rectangle.
    EXPECT_EQ(FrameLog::Get().Count(), 0u);

    // Open clears them all.
    PlayEngineOpenParams p;
    p.nPort = 5;
    p.bNoClock = 1;
    // Opens the same engine object again while the rectangle is still enabled, so its flag has to
    // go from 1 to 0.
    e->Open(&p);
    EXPECT_EQ(e->GetMaskSet(1).bEnable, 0);
    EXPECT_EQ(e->GetMaskSet(1).data[0], 0);
    EXPECT_EQ(e->GetFillRect().bEnable, 0);
}
