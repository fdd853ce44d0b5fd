#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/globals.h"
#include "platform/gdi.h"
#include "platform/wave_out_system.h"
#include "render/display_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

// Windows, monitors and DirectDraw as in the display tests, and sound going
// into WAV files of a fresh folder. The display-device list counts as
// listed, as the fixture filled it.
class OutputFixture : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        g_bDevicesListed = 1;
        WaveOutSystem::Instance().Reset();
        m_wavPath = m_dir.File("out.wav");
        setenv("QLPLAYER_AUDIO", ("wav:" + m_wavPath).c_str(), 1);
    }

    void TearDown() override {
        EXPECT_EQ(LiveGdiObjects(), 0);
        WaveOutSystem::Instance().Reset();
        setenv("QLPLAYER_AUDIO", "null", 1);
        DisplayFixture::TearDown();
    }

    std::string WavPath(int n = 1) const {
        return n == 1 ? m_wavPath : m_dir.File("out-" + std::to_string(n) + ".wav");
    }

    WavFile ReadWav(int n = 1) const {
        WavFile f;
        EXPECT_TRUE(WavFile::Read(WavPath(n), &f)) << WavPath(n);
        return f;
    }

    // Until the devices have played what was written to them.
    static bool WaitUntilPlayed() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (WaveOutSystem::Instance().QueuedBlocks() != 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempDir m_dir;
    std::string m_wavPath;
};
