// A recording played through the exports into a headless window: its
// pictures appear in the window, in order and close to the source, and its
// decoded sound is written, exactly, to a WAV file.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "direct_draw_system.h"
#include "globals.h"
#include "module_folder.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "support/wav_capture.h"
#include "support/xrgb_reference.h"
#include "wait_until.h"

namespace {

// What the window showed each time a picture was drawn into it.
struct Screen {
    HWND window = nullptr;
    std::mutex mutex;
    std::vector<std::vector<uint32_t>> shots;
    std::atomic<int> fileEnds{0};

    static void QL_CALL OnDraw(LONG, HDC, void* user) {
        auto* s = static_cast<Screen*>(user);
        LONG w = 0, h = 0;
        QLW_ReadPixels(s->window, nullptr, 0, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        QLW_ReadPixels(s->window, px.data(), DWORD(px.size() * 4), &w, &h);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->shots.push_back(std::move(px));
    }
    static void QL_CALL OnFileEnd(LONG, void* user) { ++static_cast<Screen*>(user)->fileEnds; }
    size_t Shots() {
        std::lock_guard<std::mutex> lock(mutex);
        return shots.size();
    }
};

double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return MediaFactory::Psnr(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                              a.size() * 4);
}

TEST(WatchAndHear, AnFdRecordingIsSeenInTheWindowAndHeardInTheWavFile) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    WavCapture capture;
    DirectDrawSystem::Instance().Reset();
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 40;
    p.alaw = true;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    TempDir dir;
    const std::string path = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));

    const LONG port = 2;
    Screen screen;
    screen.window = QLW_CreateWindow(p.width, p.height, FALSE, FALSE);
    ASSERT_NE(screen.window, nullptr);
    HWND region = QLW_CreateWindow(p.width / 2, p.height / 2, FALSE, FALSE);
    ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
    RECT topLeft{0, 0, p.width / 2, p.height / 2};
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(port, 1, &topLeft, region, 1), 1);
    ASSERT_EQ(QL_PLAY_RigisterDrawFun(port, &Screen::OnDraw, &screen), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(port, &Screen::OnFileEnd, &screen), 1);
    // Sound on before the display opens: the system volume stays full, so
    // the device gets the decoded samples as they are.
    ASSERT_EQ(QL_PLAY_PlaySound(port), 1);
    ASSERT_EQ(QL_PLAY_Play(port, screen.window), 1);

    EXPECT_TRUE(WaitUntil([&] { return screen.fileEnds.load() > 0; }));
    EXPECT_TRUE(WaitUntil([&] { return screen.Shots() >= size_t(p.frames); }));
    EXPECT_TRUE(WavCapture::WaitUntilPlayed());
    EXPECT_EQ(QL_PLAY_Stop(port), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
    EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), 0);

    // Every picture, in order.
    ASSERT_EQ(screen.shots.size(), size_t(p.frames));
    for (int i = 0; i < p.frames; ++i) {
        const SourcePicture& src = rec.video.pictures[size_t(i)];
        const double psnr = Psnr(screen.shots[size_t(i)], XrgbReference(src.Y(), src.U(), src.V(), p.width, p.height));
        EXPECT_GT(psnr, 30.0) << "picture " << i;
    }
    // The region shows the top-left quarter of the last picture.
    const SourcePicture& last = rec.video.pictures.back();
    const std::vector<uint32_t> full = XrgbReference(last.Y(), last.U(), last.V(), p.width, p.height);
    std::vector<uint32_t> quarter, shown(full.size() / 4);
    for (int y = 0; y < p.height / 2; ++y)
        quarter.insert(quarter.end(), full.begin() + y * p.width, full.begin() + y * p.width + p.width / 2);
    ASSERT_EQ(QLW_ReadPixels(region, shown.data(), DWORD(shown.size() * 4), nullptr, nullptr), 1);
    EXPECT_GT(Psnr(shown, quarter), 30.0);

    // The sound, decoded from the G.711 codes the file carries.
    const std::vector<int16_t> expected = MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, p.alaw), p.alaw);
    WavFile wav;
    ASSERT_TRUE(capture.Read(1, &wav));
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.sampleRate, SampleRecording::kSampleRate);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.Samples16(), expected);
    QLW_DestroyWindow(screen.window);
    QLW_DestroyWindow(region);
}

}  // namespace
