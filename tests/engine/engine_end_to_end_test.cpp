// Bytes in, pictures and sound out: FD frames of real H.264 and G.711 go
// through InputData (demultiplexer, real decoder module) to the frame
// callback.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "module_folder.h"
#include "stream_demuxer.h"
#include "stream_type.h"
#include "support/fd_fc_stream_writer.h"
#include "support/media_factory.h"
#include "support/media_readback.h"
#include "support/same_pictures.h"
#include "support/temp_dir.h"

using namespace engine_test;

namespace {

constexpr int kPort = 5;
constexpr size_t kSamplesPerFrame = 320;  // 40 ms at 8 kHz

struct Recording {
    H264Stream video;
    std::vector<std::vector<uint8_t>> sound;  // A-law codes of each sound frame
    std::vector<uint8_t> bytes;
};

Recording MakeRecording(int w, int h, int frames) {
    Recording r;
    r.video = MediaFactory::EncodeH264(w, h, frames, 25, 6);
    const std::vector<int16_t> tone = MediaFactory::Tone(8000, 440.0, kSamplesPerFrame * frames);
    const std::vector<uint8_t> codes = MediaFactory::G711Encode(tone, true);
    FdFcStreamWriter writer;
    IFrameParams params;
    params.width = static_cast<uint32_t>(w);
    params.height = static_cast<uint32_t>(h);
    for (int i = 0; i < frames; ++i) {
        const auto& unit = r.video.units[static_cast<size_t>(i)];
        if (unit.key)
            writer.IFrame(params, unit.bytes);
        else
            writer.PFrame(unit.bytes);
        r.sound.emplace_back(codes.begin() + static_cast<long>(i * kSamplesPerFrame),
                             codes.begin() + static_cast<long>((i + 1) * kSamplesPerFrame));
        writer.Audio(Codec::kAlaw, 2, r.sound.back());
    }
    // A last frame header, so the frame before it is known to be complete.
    writer.Audio(Codec::kAlaw, 2, std::vector<uint8_t>(8, 0xD5));
    r.bytes = writer.Bytes();
    return r;
}

void Feed(PlayEngine& engine, const std::vector<uint8_t>& bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk)
        engine.InputData(bytes.data() + at, static_cast<int>(std::min(chunk, bytes.size() - at)));
}

int g_demuxCalls = 0;
PlayEngine* g_stopEngine = nullptr;
void QL_CALL StopAtSecond(LONG, BYTE*, LONG, DemuxFrameInfo*, void*, void*) {
    if (++g_demuxCalls == 2 && g_stopEngine)
        g_stopEngine->ResetBuffers(FlushMode::kStop);
}

}  // namespace

TEST(EngineEndToEnd, H264AndG711InFdFramesReachTheFrameCallback) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    constexpr int kW = 176, kH = 144, kFrames = 12;
    const Recording rec = MakeRecording(kW, kH, kFrames);
    for (bool noClock : {true, false}) {
        SCOPED_TRACE(noClock ? "without clock" : "with clock");
        PlayEngine engine;
        PlayEngineOpenParams p;
        p.nPort = kPort;
        p.pFrameSink = FrameLog::Get().SinkFor(p.nPort);
        p.bNoClock = noClock ? 1 : 0;
        engine.Open(&p);
        engine.EnableAudio(1);
        FrameLog::Get().Take();
        Feed(engine, rec.bytes, 5000);
        if (!noClock) {
            // The first picture came at once; the clock presents the rest.
            int waiting = 0;
            engine.GetVideoQueueCount(&waiting);
            EXPECT_EQ(waiting, kFrames - 1);
            for (int i = 0; i < waiting; ++i)
                engine.Clock().Tick(1);
        }
        const auto calls = FrameLog::Get().Take();
        const auto pictures = OfType(calls, kFrameTypePicture);
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const FrameCall& c = pictures[static_cast<size_t>(i)];
            const SourcePicture& src = rec.video.pictures[static_cast<size_t>(i)];
            EXPECT_EQ(c.a, kW);
            EXPECT_EQ(c.b, kH);
            ASSERT_EQ(c.len, kW * kH * 3 / 2);
            EXPECT_GT(MediaFactory::Psnr(c.bytes.data(), src.Y(), src.LumaSize()), 35.0);
            EXPECT_GT(MediaFactory::Psnr(c.bytes.data() + src.LumaSize(), src.U(), src.ChromaSize()), 35.0);
            EXPECT_GT(MediaFactory::Psnr(c.bytes.data() + src.LumaSize() * 5 / 4, src.V(), src.ChromaSize()), 35.0);
        }
        // The sound of a file goes straight to the callback: libavcodec's own
        // expansion of the codes, frame by frame.
        const auto sound = OfType(calls, kFrameTypeSound);
        ASSERT_EQ(sound.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            const FrameCall& c = sound[static_cast<size_t>(i)];
            EXPECT_EQ(c.a, 16);
            EXPECT_EQ(c.b, 8000);
            EXPECT_EQ(c.c, 1);
            const std::vector<int16_t> want = MediaFactory::G711Decode(rec.sound[static_cast<size_t>(i)], true);
            ASSERT_EQ(c.bytes.size(), want.size() * 2);
            EXPECT_EQ(std::memcmp(c.bytes.data(), want.data(), c.bytes.size()), 0) << i;
        }
        engine.Stop();
    }
}

TEST(EngineEndToEnd, StoppedLoopLeavesTheRestOfTheBlock) {
    ModuleFolder folder(QL_TEST_FAKE_F264_DIR);
    ScriptedEngine e;
    FakeF264State* fake = folder.FakeState();
    ASSERT_NE(fake, nullptr);
    fake->picWidth = 704;
    fake->picHeight = 576;
    FdFcStreamWriter writer;
    writer.IFrame(IFrameParams{}, FillerPayload(200));
    for (int i = 0; i < 4; ++i)
        writer.PFrame(FillerPayload(100, static_cast<uint32_t>(i + 1)));
    writer.IFrame(IFrameParams{}, FillerPayload(200));
    auto callbacks = e.host.callbacks;
    callbacks->SetDemuxCallBack(StopAtSecond, nullptr);
    g_stopEngine = e.engine.get();
    e->InputData(writer.Bytes().data(), static_cast<int>(writer.Bytes().size()));
    EXPECT_EQ(g_demuxCalls, 2);
    EXPECT_EQ(e->Demuxer().GetType(), STREAM_FD);
    // The play thread's flush lets the loop run again on the next bytes.
    e->ResetBuffers(FlushMode::kQueues);
    EXPECT_TRUE(e->IsRunning());
    g_stopEngine = nullptr;
    callbacks->SetDemuxCallBack(nullptr, nullptr);
}

namespace {
// x264 with B-frames (Main profile, -bf 2, B-pyramid): a key frame every 12.
constexpr int kBW = 176, kBH = 144, kBFrames = 30, kBGop = 12;

const H264Stream& BFrameStream() {
    static const H264Stream s = MediaFactory::EncodeH264(kBW, kBH, kBFrames, 25, kBGop, 2);
    return s;
}

// FD frames of units [from, to), in coded order, then a header that closes
// the last one.
std::vector<uint8_t> FdFrames(const H264Stream& s, size_t from, size_t to) {
    FdFcStreamWriter writer;
    IFrameParams params;
    params.width = static_cast<uint32_t>(s.width);
    params.height = static_cast<uint32_t>(s.height);
    for (size_t i = from; i < to; ++i) {
        if (s.units[i].key)
            writer.IFrame(params, s.units[i].bytes);
        else
            writer.PFrame(s.units[i].bytes);
    }
    writer.Audio(Codec::kAlaw, 2, std::vector<uint8_t>(8, 0xD5));
    return writer.Bytes();
}

size_t SecondKey(const H264Stream& s) {
    for (size_t i = 1; i < s.units.size(); ++i)
        if (s.units[i].key)
            return i;
    return 0;
}

// An engine on the real module; with a clock every queued picture is
// presented as soon as it waits.
struct RealEngine {
    PlayEngine engine;
    bool noClock;
    explicit RealEngine(bool withoutClock) : noClock(withoutClock) {
        PlayEngineOpenParams p;
        p.nPort = kPort;
        p.pFrameSink = FrameLog::Get().SinkFor(p.nPort);
        p.bNoClock = noClock ? 1 : 0;
        engine.Open(&p);
        FrameLog::Get().Take();
    }
    ~RealEngine() { engine.Stop(); }
    void Present() {
        int waiting = 0;
        if (!noClock && engine.GetVideoQueueCount(&waiting))
            for (int i = 0; i < waiting; ++i)
                engine.Clock().Tick(1);
    }
    void Feed(const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 3000) {
            engine.InputData(bytes.data() + at, static_cast<int>(std::min<size_t>(3000, bytes.size() - at)));
            Present();
        }
    }
};

// The pictures of the calls, and how many calls came without one.
std::vector<std::vector<BYTE>> Pictures(const std::vector<FrameCall>& calls, int* empty) {
    std::vector<std::vector<BYTE>> out;
    *empty = 0;
    for (const FrameCall& c : OfType(calls, kFrameTypePicture)) {
        if (c.len == 0)
            ++*empty;
        else
            out.push_back(c.bytes);
    }
    return out;
}
}  // namespace

// Frames whose pictures the decoder holds back for the display order are
// neither failures nor frames without a picture: every picture comes once,
// in FFmpeg's order, the last ones when the engine is told that no frame
// follows. A flush drops the held ones: after it, the pictures start at the
// key frame decoded next.
TEST(EngineEndToEnd, BFramePicturesComeOnceInDisplayOrder) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream& s = BFrameStream();
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    const size_t key = SecondKey(s);
    ASSERT_GT(key, 0u);
    for (bool noClock : {true, false}) {
        SCOPED_TRACE(noClock ? "without clock" : "with clock");
        for (bool flush : {false, true}) {
            SCOPED_TRACE(flush ? "flushed before the second key frame" : "whole");
            RealEngine e(noClock);
            if (flush) {
                e.Feed(FdFrames(s, 0, key - 2));
                e.engine.ResetBuffers(FlushMode::kQueues);
                FrameLog::Get().Take();
            }
            e.Feed(FdFrames(s, flush ? key : 0, s.units.size()));
            e.engine.DeliverHeld();
            e.Present();
            int empty = 0;
            ExpectSamePictures(Pictures(FrameLog::Get().Take(), &empty), want, flush ? key : 0);
            EXPECT_EQ(empty, 0);
            EXPECT_FALSE(e.engine.HoldsPictures());
        }
    }
}

// A frame seek's still is the picture at its place in display order,
// counted from the key frame: a B-frame's, one held back past the target's
// own frame, and the last one, which only the drain gives.
TEST(EngineEndToEnd, TheStillOfAFrameSeekIsThePictureAtItsDisplayPlace) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream& s = BFrameStream();
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    const size_t key = SecondKey(s);
    for (size_t target : {key, key + 1, key + 2, key + 3, s.units.size() - 1}) {
        SCOPED_TRACE(target);
        RealEngine e(false);
        e.engine.EnableOutput(0);
        e.engine.SetStillTarget(static_cast<int>(target - key + 1));
        e.Feed(FdFrames(s, key, s.units.size()));
        EXPECT_EQ(e.engine.StillReached(), target + 2 < s.units.size());
        if (!e.engine.StillReached())
            e.engine.DeliverHeld();
        ASSERT_TRUE(e.engine.StillReached());
        int w = 0, h = 0;
        BYTE* still = e.engine.GetStillPicture(&w, &h);
        ASSERT_EQ(w, kBW);
        ASSERT_EQ(h, kBH);
        EXPECT_EQ(std::memcmp(still, want[target].data.data(), want[target].data.size()), 0);
        EXPECT_TRUE(OfType(FrameLog::Get().Take(), kFrameTypePicture).empty()) << "nothing shown while seeking";
    }
}

// A frame whose picture is held back was still taken whole: a 3GP copy
// holds every coded frame, the key frame that starts it too.
TEST(EngineEndToEnd, AThreeGpCopyOfABFrameStreamHoldsEveryCodedFrame) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream& s = BFrameStream();
    TempDir dir;
    const std::string path = dir.File("bframes.3gp");
    {
        RealEngine e(true);
        ASSERT_TRUE(e.engine.Start3gpConvert(path.c_str()));
        e.Feed(FdFrames(s, 0, s.units.size()));
        e.engine.DeliverHeld();
        e.engine.Stop();
        e.engine.CloseRecording();
    }
    MediaReadBack g;
    ASSERT_TRUE(MediaReadBack::Read(path, &g));
    ASSERT_EQ(g.packets.size(), s.units.size());
    for (size_t i = 0; i < g.packets.size(); ++i) {
        EXPECT_EQ(H264Units(g.packets[i].bytes, true), H264Units(s.units[i].bytes, false)) << i;
        // Presented in display order.
        EXPECT_EQ(g.packets[i].pts - g.packets[0].pts, g.packets[0].duration * s.units[i].display) << i;
    }
}

// A key frame of another size starts the decoder afresh: the pictures held
// back before it come first, in their own size.
TEST(EngineEndToEnd, HeldPicturesComeBeforeASizeChange) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream& a = BFrameStream();
    const H264Stream b = MediaFactory::EncodeH264(96, 64, 14, 25, kBGop, 2);
    const std::vector<SourcePicture> wantA = MediaFactory::DecodeH264(a.units);
    const std::vector<SourcePicture> wantB = MediaFactory::DecodeH264(b.units);
    RealEngine e(true);
    std::vector<uint8_t> bytes = FdFrames(a, 0, a.units.size());
    const std::vector<uint8_t> more = FdFrames(b, 0, b.units.size());
    bytes.insert(bytes.end(), more.begin(), more.end());
    e.Feed(bytes);
    e.engine.DeliverHeld();
    int empty = 0;
    const std::vector<std::vector<BYTE>> got = Pictures(FrameLog::Get().Take(), &empty);
    EXPECT_EQ(empty, 0);
    ASSERT_EQ(got.size(), wantA.size() + wantB.size());
    ExpectSamePictures({got.begin(), got.begin() + long(wantA.size())}, wantA);
    ExpectSamePictures({got.begin() + long(wantA.size()), got.end()}, wantB);
}
