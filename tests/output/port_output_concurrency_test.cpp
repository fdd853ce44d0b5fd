// The host reconfigures a port's output while pictures are drawn: regions
// come and go, the main rectangle, display type and second window change, and
// redraws run beside the drawing thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "port_output_fixture.h"

namespace {

class PortOutputConcurrencyTest : public PortOutputFixture {};

TEST_F(PortOutputConcurrencyTest, SettingsChangeWhilePicturesAreDrawn) {
    const int port = 5;
    auto out = Output(port);
    HWND main = MakeWindow(64, 48), region = MakeWindow(32, 24), second = MakeWindow(32, 24);
    ASSERT_EQ(out->OpenDisplay(main), 0);
    ASSERT_EQ(out->OpenSound(), 1);
    out->SetPictureSize(64, 48);
    Player(port)->SetSvc(2, second);
    std::atomic<bool> stop{false};
    std::atomic<int> shown{0};
    std::thread drawer([&] {
        std::vector<uint8_t> buf(64 * 48 * 3 / 2 * 5 / 4, 90);
        std::vector<uint8_t> sound(320, 0x10);
        while (!stop) {
            BYTE* y = buf.data();
            out->ShowPicture(port, y, y + 64 * 48, y + 64 * 48 * 5 / 4, 1, int(buf.size()));
            out->PlayAudio(port, sound.data(), int(sound.size()), 8, 8000, 1);
            ++shown;
        }
    });
    const RECT parts[] = {{0, 0, 32, 24}, {16, 12, 64, 48}, {0, 0, 64, 48}};
    for (int i = 0; i < 200 || shown < 50; ++i) {
        const RECT& rc = parts[i % 3];
        out->SetDisplayRegion(1, region, &rc, i % 4 != 3 ? 1 : 0);
        out->SetDisplayRegion(0, nullptr, &rc, i % 2);
        out->SetDisplayType(i % 5 == 0 ? 2 : 1);
        if (i % 7 == 0)
            out->SetSecondWnd(i % 14 == 0 ? nullptr : second);
        out->SetVolume(DWORD(i * 300));
        out->SetWaveAudioCoef(i % 3 - 1);
        out->RefreshRegion(1, nullptr);
        out->Refresh();
    }
    stop = true;
    drawer.join();
    EXPECT_GE(shown.load(), 50);
    EXPECT_EQ(out->Close(), 0);
}

}  // namespace
