// The host reconfigures a port's output while pictures are drawn: regions
// come and go, the main rectangle, display type and second window change, and
// redraws run beside the drawing thread, each output drawing whole pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "port_output_fixture.h"

namespace {

class PortOutputConcurrencyTest : public PortOutputFixture {};

// Whether every pixel is c.
bool AllOf(const std::vector<uint32_t>& px, uint32_t c) {
    return !px.empty() && std::all_of(px.begin(), px.end(), [c](uint32_t p) { return p == c; });
}

TEST_F(PortOutputConcurrencyTest, SettingsChangeWhilePicturesAreDrawn) {
    const int port = 5;
    auto out = Output(port);
    HWND main = MakeWindow(64, 48), region = MakeWindow(32, 24), second = MakeWindow(32, 24);
    ASSERT_TRUE(out->OpenDisplay(main));
    ASSERT_TRUE(out->OpenSound());
    out->SetPictureSize(64, 48);
    Player(port)->SetSvc(2, second);
    // The drawing thread shows one flat picture, the host's redraws another:
    // each window shows one of their colours, whole.
    const size_t bytes = 64 * 48 * 3 / 2 * 5 / 4;
    std::vector<uint8_t> shownPicture(bytes, 90), redrawPicture(bytes, 200);
    BYTE* y = shownPicture.data();
    ASSERT_TRUE(out->ShowPicture(port, y, y + 64 * 48, y + 64 * 48 * 5 / 4, 1, int(bytes)));
    const uint32_t shownColour = Pixels(main)[0];
    ASSERT_TRUE(out->Refresh(redrawPicture.data()));
    const uint32_t redrawColour = Pixels(main)[0];
    ASSERT_NE(shownColour, redrawColour);

    std::atomic<bool> stop{false};
    std::atomic<int> shown{0};
    std::thread drawer([&] {
        std::vector<uint8_t> sound(320, 0x10);
        while (!stop) {
            out->ShowPicture(port, y, y + 64 * 48, y + 64 * 48 * 5 / 4, 1, int(bytes));
            out->PlayAudio(port, sound.data(), int(sound.size()), 8, 8000, 1);
            ++shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const RECT parts[] = {{0, 0, 32, 24}, {16, 12, 64, 48}, {0, 0, 64, 48}};
    int redrawsSeen = 0, torn = 0;
    for (int i = 0; i < 200 || shown < 50; ++i) {
        const RECT& rc = parts[i % 3];
        out->SetDisplayRegion(1, region, &rc, i % 4 != 3 ? 1 : 0);
        out->SetDisplayRegion(0, nullptr, &rc, i % 2);
        out->SetDisplayType(i % 5 == 0 ? 2 : 1);
        if (i % 7 == 0)
            out->SetSecondWnd(i % 14 == 0 ? nullptr : second);
        out->SetVolume(DWORD(i * 300));
        out->SetWaveAudioCoef(i % 3 - 1);
        out->RefreshRegion(1, redrawPicture.data());
        out->Refresh(redrawPicture.data());
        const std::vector<uint32_t> px = Pixels(main);
        redrawsSeen += px[px.size() / 2] == redrawColour ? 1 : 0;
        torn += std::all_of(px.begin(), px.end(), [&](uint32_t p) { return p == shownColour || p == redrawColour; })
                    ? 0
                    : 1;
    }
    stop = true;
    drawer.join();
    // The redraws drew beside the drawing thread.
    EXPECT_GT(redrawsSeen, 0);
    EXPECT_EQ(torn, 0);
    // Settled, every output still draws whole pictures.
    ASSERT_TRUE(out->SetDisplayRegion(1, region, &parts[2], 1));
    out->SetSecondWnd(second);
    EXPECT_TRUE(out->ShowPicture(port, y, y + 64 * 48, y + 64 * 48 * 5 / 4, 1, int(bytes)));
    EXPECT_TRUE(AllOf(Pixels(main), shownColour));
    EXPECT_TRUE(AllOf(Pixels(region), shownColour));
    EXPECT_TRUE(out->RefreshRegion(1, redrawPicture.data()));
    EXPECT_TRUE(AllOf(Pixels(region), redrawColour));
    out->Close();
}

}  // namespace
