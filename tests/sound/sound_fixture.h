#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave_out_system.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

// The wave-out layer writing every device's sound into WAV files of a fresh
// folder; hooks and volume go back to their defaults afterwards.
class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WaveOutSystem::Instance().Reset();
        m_wavPath = m_dir.File("out.wav");
        setenv("QLPLAYER_AUDIO", ("wav:" + m_wavPath).c_str(), 1);
    }

    void TearDown() override {
        WaveOutSystem::Instance().Reset();
        setenv("QLPLAYER_AUDIO", "null", 1);
    }

    // The file of the nth device that wrote (1 = the first).
    std::string WavPath(int n = 1) const {
        return n == 1 ? m_wavPath : m_dir.File("out-" + std::to_string(n) + ".wav");
    }

    WavFile ReadWav(int n = 1) const {
        WavFile f;
        EXPECT_TRUE(WavFile::Read(WavPath(n), &f)) << WavPath(n);
        return f;
    }

    // Distinct bytes, so order and gaps show.
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = uint8_t(seed + i * 7 + (i >> 8));
        return v;
    }

    // Until the devices have played everything written to them (a close
    // cuts off what is still queued).
    static bool WaitUntilQueued(size_t n) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (WaveOutSystem::Instance().QueuedBlocks() != n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits generously for a result that must come. When it does not,
    // unblock (a close) releases the waiting thread, so the test fails
    // instead of hanging.
    template <typename T>
    static bool Ready(std::future<T>& f, const std::function<void()>& unblock = {}) {
        if (f.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return true;
        if (unblock)
            unblock();
        return false;
    }

    TempDir m_dir;
    std::string m_wavPath;
};
