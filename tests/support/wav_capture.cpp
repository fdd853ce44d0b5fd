#include "support/wav_capture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "wave_out_system.h"

WavCapture::WavCapture() {
    WaveOutSystem::Instance().Reset();
    setenv("QLPLAYER_AUDIO", ("wav:" + Path(1)).c_str(), 1);
}

WavCapture::~WavCapture() {
    WaveOutSystem::Instance().Reset();
    setenv("QLPLAYER_AUDIO", "null", 1);
}

std::string WavCapture::Path(int n) const {
    return n == 1 ? m_dir.File("out.wav") : m_dir.File("out-" + std::to_string(n) + ".wav");
}

bool WavCapture::WaitUntilPlayed() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WaveOutSystem::Instance().QueuedBlocks() != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
