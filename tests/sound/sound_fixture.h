#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "support/wav_capture.h"
#include "wave_out_system.h"

// Every device's sound in WAV files of a fresh folder.
class SoundFixture : public ::testing::Test {
protected:
    std::string WavPath(int n = 1) const { return m_capture.Path(n); }

    WavFile ReadWav(int n = 1) const {
        WavFile f;
        EXPECT_TRUE(m_capture.Read(n, &f)) << WavPath(n);
        return f;
    }

    // Distinct bytes, so order and gaps show.
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = uint8_t(seed + i * 7 + (i >> 8));
        return v;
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

    WavCapture m_capture;
};
