#pragma once

#include <string>

#include "gdi.h"
#include "globals.h"
#include "render/display_fixture.h"
#include "support/wav_capture.h"
#include "wave_out_system.h"

// Windows, monitors and DirectDraw as in the display tests, and sound going
// into WAV files of a fresh folder. The display-device list counts as
// listed, as the fixture filled it.
class OutputFixture : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        g_bDevicesListed = 1;
    }

    void TearDown() override {
        EXPECT_EQ(LiveGdiObjects(), 0);
        DisplayFixture::TearDown();
    }

    std::string WavPath(int n = 1) const { return m_capture.Path(n); }

    WavFile ReadWav(int n = 1) const {
        WavFile f;
        EXPECT_TRUE(m_capture.Read(n, &f)) << WavPath(n);
        return f;
    }

    static bool WaitUntilPlayed() { return WavCapture::WaitUntilPlayed(); }

    WavCapture m_capture;
};
