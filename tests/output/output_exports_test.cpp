// The display, sound and parameter exports that act on a port's output:
// their port checks, results and error codes, and what they change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ddraw_render.h"
#include "module_folder.h"
#include "port_output_fixture.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "wait_until.h"
#include "window_api.h"

namespace {

class OutputExportsTest : public PortOutputFixture {};

constexpr LONG kFree = 55;  // a port whose objects were never made

TEST_F(OutputExportsTest, TheDisplayDeviceExportsAnswerFixedValues) {
    EXPECT_EQ(QL_PLAY_GetDDrawDeviceTotalNums(), 0u);
    EXPECT_EQ(QL_PLAY_SetDDrawDevice(1, 2), 0);
    EXPECT_EQ(QL_PLAY_GetCapsEx(0), 0u);
    EXPECT_EQ(QL_PLAY_SetDDrawDeviceEx(1, 0, 1), 0);
    EXPECT_EQ(QL_PLAY_InitDDraw(nullptr), 1);
    EXPECT_EQ(QL_PLAY_RealeseDDraw(), 1);
    EXPECT_EQ(QL_PLAY_GetDDrawDeviceInfo(0, nullptr, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(QL_PLAY_ThrowBFrameNum(1, 3), 1);
    EXPECT_EQ(QL_PLAY_InitDDrawDevice(), 1);
    EXPECT_TRUE(g_portManager.bDrawHook.load());
    QL_PLAY_ReleaseDDrawDevice();
    EXPECT_FALSE(g_portManager.bDrawHook.load());
}

TEST_F(OutputExportsTest, PortChecksAndErrors) {
    // Class A without the port's objects: 0 and QL_ERR_ORDER; outside 0..100: 0
    // and no error.
    const struct {
        const char* name;
        BOOL (*call)(LONG);
    } needing[] = {
        {"SetVolume", [](LONG p) { return QL_PLAY_SetVolume(p, 100); }},
        {"GetVolume", [](LONG p) { return BOOL(QL_PLAY_GetVolume(p)); }},
        {"AdjustWaveAudio", [](LONG p) { return QL_PLAY_AdjustWaveAudio(p, 10); }},
        {"RefreshPlay", [](LONG p) { return QL_PLAY_RefreshPlay(p); }},
        {"RefreshPlayEx", [](LONG p) { return QL_PLAY_RefreshPlayEx(p, 1); }},
        {"GetOverlayMode", [](LONG p) { return QL_PLAY_GetOverlayMode(p); }},
        {"GetColorKey", [](LONG p) { return BOOL(QL_PLAY_GetColorKey(p)); }},
        {"SetSvc", [](LONG p) { return QL_PLAY_SetSvc(p, 1, 0); }},
        {"SetParam 5",
         [](LONG p) {
             BYTE on = 1;
             return QL_PLAY_SetParam(p, 5, &on);
         }},
        {"SetParam 10",
         [](LONG p) {
             QL_SVC_PARAM s{1, nullptr};
             return QL_PLAY_SetParam(p, 10, &s);
         }},
    };
    for (const auto& n : needing) {
        SCOPED_TRACE(n.name);
        g_portManager.SetLastError(kFree, QL_ERR_NONE);
        EXPECT_EQ(n.call(kFree), 0);
        EXPECT_EQ(QL_PLAY_GetLastError(kFree), DWORD(QL_ERR_ORDER));
        EXPECT_EQ(n.call(-1), 0);
        EXPECT_EQ(n.call(101), 0);
    }
    EXPECT_FALSE(g_portManager.port[kFree].output);

    // Class B makes the port's objects, then checks the region.
    RECT rc{0, 0, 10, 10};
    EXPECT_EQ(QL_PLAY_SetDisplayRegion(kFree, 16, &rc, nullptr, 1), 0);
    EXPECT_TRUE(g_portManager.port[kFree].output);
    EXPECT_TRUE(g_portManager.port[kFree].player);
    // Ranges: outside them 0, QL_ERR_PARA_OVER only where the export records one.
    g_portManager.SetLastError(kFree, QL_ERR_NONE);
    EXPECT_EQ(QL_PLAY_AdjustWaveAudio(kFree, 101), 0);
    EXPECT_EQ(QL_PLAY_AdjustWaveAudio(kFree, -101), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(kFree), DWORD(QL_ERR_NONE));
    EXPECT_EQ(QL_PLAY_SetSvc(kFree, 3, 0), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(kFree), DWORD(QL_ERR_PARA_OVER));
    g_portManager.SetLastError(kFree, QL_ERR_NONE);
    QL_SVC_PARAM svc{3, nullptr};
    EXPECT_EQ(QL_PLAY_SetParam(kFree, QL_PARAM_SVC, &svc), 1);  // 1 whatever the mode
    EXPECT_EQ(QL_PLAY_GetLastError(kFree), DWORD(QL_ERR_PARA_OVER));
}

TEST_F(OutputExportsTest, SettingsReachTheOutput) {
    const LONG port = 3;
    HWND w = MakeWindow(64, 48);
    EXPECT_EQ(QL_PLAY_SetOverlayMode(port, TRUE, 0x0000FF00), 1);
    auto out = g_portManager.port[port].output.Get();
    ASSERT_TRUE(out);
    EXPECT_EQ(QL_PLAY_GetOverlayMode(port), 1);
    EXPECT_EQ(QL_PLAY_GetColorKey(port), 0x0000FF00u);
    EXPECT_EQ(QL_PLAY_SetOverlayMode(port, FALSE, 0x00FF0000), 1);
    EXPECT_EQ(QL_PLAY_GetOverlayMode(port), 0);
    EXPECT_EQ(QL_PLAY_GetColorKey(port), 0x0000FF00u);  // kept

    // The volume needs an open display; the export answers 1 either way.
    EXPECT_EQ(QL_PLAY_SetVolume(port, 0x1234), 1);
    EXPECT_EQ(QL_PLAY_GetVolume(port), 0x7FFF);
    ASSERT_TRUE(out->OpenDisplay(w));
    EXPECT_EQ(QL_PLAY_SetVolume(port, 0x1234), 1);
    EXPECT_EQ(QL_PLAY_GetVolume(port), 0x1234);

    EXPECT_EQ(QL_PLAY_AdjustWaveAudio(port, -100), 1);
    EXPECT_EQ(out->GetWaveAudioCoef(), -100);

    // Display parameters go to the main renderer.
    BYTE on = 1;
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_WAIT_VBLANK, &on), 1);
    auto* render = dynamic_cast<DDrawRender*>(out->MainOutput().Renderer());
    ASSERT_NE(render, nullptr);
    out->SetPictureSize(16, 16);
    YuvPicture pic(16, 16);
    pic.FillPattern(2);
    const uint64_t waits = DirectDrawSystem::Instance().VBlankWaits();
    ASSERT_TRUE(Show(*out, port, pic));
    EXPECT_EQ(DirectDrawSystem::Instance().VBlankWaits(), waits + 1);

    // Regions through the export: 1 also for a refused rectangle.
    HWND r = MakeWindow(32, 32);
    RECT tooBig{0, 0, 17, 16};
    EXPECT_EQ(QL_PLAY_SetDisplayRegion(port, 1, &tooBig, r, 1), 1);
    RECT fits{0, 0, 16, 16};
    EXPECT_EQ(QL_PLAY_SetDisplayRegion(port, 1, &fits, r, 1), 1);
    ASSERT_TRUE(Show(*out, port, pic));
    EXPECT_FALSE(IsBlack(r));
    EXPECT_EQ(QL_PLAY_RefreshPlayEx(port, 1), 1);  // also with nothing shown yet
}

// A paused port's region is drawn again from the picture it stopped at: the
// region window shows that part of what the main window shows.
TEST_F(OutputExportsTest, RefreshPlayExRedrawsTheRegionFromThePausedPicture) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    const SampleRecording rec = SampleRecording::MakeFd(SmallRecordingParams(100, false));
    TempDir dir;
    const std::string path = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const LONG port = 6;
    HWND main = MakeWindow(176, 144), region = MakeWindow(88, 72), other = MakeWindow(88, 72);
    ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
    // Every presentation, the paused picture's repeats included: those draw
    // the regions too.
    static std::atomic<int> presented;
    presented = 0;
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(
                  port, [](LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, void*) { ++presented; }, nullptr),
              1);
    ASSERT_EQ(QL_PLAY_Play(port, main), 1);
    ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetPlayedFrames(port) >= 5; }));
    ASSERT_EQ(QL_PLAY_Pause(port, 1), 1);
    // Let a picture being drawn at the pause land first: the window stays
    // as it is for longer than a picture's time.
    std::vector<uint32_t> shown;
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<uint32_t> now = Pixels(main);
        const bool settled = now == shown;
        shown = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return settled;
    }));
    // Right after a repeat has been drawn, so that the next comes a picture's
    // time later; whether one came meanwhile is known from the count.
    const int seen = presented.load();
    ASSERT_TRUE(WaitUntil([&] { return presented.load() != seen; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int before = presented.load();
    RECT topLeft{0, 0, 88, 72};
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(port, 1, &topLeft, region, 1), 1);
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(port, 2, &topLeft, other, 1), 1);
    const bool regionBlack = IsBlack(region);

    EXPECT_EQ(QL_PLAY_RefreshPlayEx(port, 1), 1);
    std::vector<uint32_t> quarter;
    for (int y = 0; y < 72; ++y)
        quarter.insert(quarter.end(), shown.begin() + y * 176, shown.begin() + y * 176 + 88);
    EXPECT_EQ(Pixels(region), quarter);
    const bool otherBlack = IsBlack(other);
    if (presented.load() == before) {
        // Nothing but the refresh drew: only the region asked for is drawn.
        EXPECT_TRUE(regionBlack);
        EXPECT_TRUE(otherBlack);
    }
    EXPECT_EQ(QL_PLAY_Stop(port), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
}

TEST_F(OutputExportsTest, KeysAndCallbacksThroughTheParameterExport) {
    const LONG port = 4;
    DecodeKeyRecord rec{};
    rec.nValue1 = 7;
    rec.nValue2 = 8;
    std::strcpy(rec.key, "0123456789abcdef");
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_DECODE_KEY, &rec), 1);  // no player needed
    EXPECT_EQ(g_portManager.port[port].keyRecord.nValue2, 8);
    EXPECT_STREQ(g_portManager.port[port].keyRecord.key, "0123456789abcdef");

    // Text: copied with its terminator, nothing of the old key left behind
    // it; a text longer than the field is cut to what it holds.
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_DECODE_KEY_TEXT, const_cast<char*>("xyz")), 1);
    EXPECT_STREQ(g_portManager.port[port].keyRecord.key, "xyz");
    EXPECT_EQ(g_portManager.port[port].keyRecord.key[4], '\0');
    std::string longText(3000, 'k');
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_DECODE_KEY_TEXT, longText.data()), 1);
    EXPECT_EQ(std::strlen(g_portManager.port[port].keyRecord.key), sizeof rec.key - 1);

    struct Seen {
        int password = 0;
    } seen;
    QL_CALLBACK_PARAM cb{reinterpret_cast<void*>(+[](LONG, LONG, void* user) { ++static_cast<Seen*>(user)->password; }),
                         &seen};
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_PASSWORD_CB, &cb), 1);
    auto callbacks = g_portManager.port[port].callbacks.Get();
    ASSERT_TRUE(callbacks);
    EXPECT_TRUE(callbacks->IsSet(CallBackSet::kNeedPassword));
    callbacks->InvokeNeedDecodePasswordCallBack(1);
    EXPECT_EQ(seen.password, 1);
    EXPECT_EQ(QL_PLAY_SetParam(port, QL_PARAM_EXTENSION_CB, &cb), 1);
    EXPECT_TRUE(callbacks->IsSet(CallBackSet::kExtensionInfo));

    // Null records: 0 and no error for types 11 to 14.
    for (int type : {11, 12, 13, 14}) {
        g_portManager.SetLastError(port, QL_ERR_NONE);
        EXPECT_EQ(QL_PLAY_SetParam(port, type, nullptr), 0) << type;
        EXPECT_EQ(QL_PLAY_GetLastError(port), DWORD(QL_ERR_NONE));
    }
    EXPECT_EQ(QL_PLAY_SetDecodePassword(port, "secret"), 1);  // without a player: nothing stored
    EXPECT_STRNE(g_portManager.port[port].keyRecord.key, "secret");
}

}  // namespace
