/*
 * Collects captured talk blocks under a lock and gives each test a microphone file with known
 * bytes. A test names its backend through QLPLAYER_AUDIO_IN, passes a TalkLog as the callback's
 * user pointer, and can compare the logged bytes with m_samples. TMPDIR names the test's own
 * folder until TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "callbacks/wait_until.h"
#include "qlplayer.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "wave_in_system.h"

// What reaches a talk capture callback, block by block.
struct TalkLog {
    struct Block {
        std::vector<uint8_t> bytes;
        void* user;
    };
    std::mutex mutex;
    std::vector<Block> blocks;

    static void QL_CALL OnBlock(BYTE* p, DWORD n, void* user) {
        auto* log = static_cast<TalkLog*>(user);
        std::lock_guard<std::mutex> lock(log->mutex);
        // Copies the n bytes, so the log needs nothing from p after the return.
        log->blocks.push_back({{p, p + n}, user});
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (auto& b : blocks)
            n += b.bytes.size();
        return n;
    }
    std::vector<Block> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        // The move empties blocks, so Count and Bytes restart at 0.
        return std::move(blocks);
    }
};

// The side file and the microphone in a fresh folder; the backend named
// per test.
class TalkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate getenv's pointer.
        m_oldTmp = old ? old : "";
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
        WaveInSystem::Instance().Reset();
    }
    void TearDown() override {
        QL_PLAY_CloseAudioRecord();
        WaveInSystem::Instance().Reset();
        if (m_oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        // UseBackend sets this for the whole process; left set, it would reach the next test.
        unsetenv("QLPLAYER_AUDIO_IN");
    }
    static void UseBackend(const std::string& backend) { setenv("QLPLAYER_AUDIO_IN", backend.c_str(), 1); }

    // A mono 16-bit microphone file of distinct samples.
    std::string Microphone(size_t nBytes, int rate = 8000) {
        WavFile w;
        w.channels = 1;
        w.sampleRate = rate;
        w.bits = 16;
        w.data.resize(nBytes);
        // i * 7 alone repeats every 256 bytes, so each further 512 bytes add 13: byte 0 is 1, byte
        // 512 is 14.
        for (size_t i = 0; i < nBytes; ++i)
            w.data[i] = uint8_t(i * 7 + (i >> 9) * 13 + 1);
        m_samples = w.data;
        return m_dir.Write("mic.wav", w.Bytes());
    }

    TempDir m_dir;
    std::string m_oldTmp;
    std::vector<uint8_t> m_samples;
};
