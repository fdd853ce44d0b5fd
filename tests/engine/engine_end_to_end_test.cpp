// Bytes in, pictures and sound out: FD frames of real H.264 and G.711 go
// through InputData (demultiplexer, real decoder module) to the frame
// callback.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "stream_demuxer.h"
#include "stream_type.h"
#include "module_folder.h"
#include "support/fd_fc_stream_writer.h"
#include "support/media_factory.h"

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
        writer.Audio(14, 2, r.sound.back());
    }
    // A last frame header, so the frame before it is known to be complete.
    writer.Audio(14, 2, std::vector<uint8_t>(8, 0xD5));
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
        p.pfnFrameCallBack = &FrameLog::OnFrame;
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
