#pragma once

// Shared pieces of the player tests: a recording written to a file, a log of
// what reaches a port's callbacks, and a counter of the play thread's passes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/callback_set.h"
#include "core/globals.h"
#include "core/kq_play.h"
#include "input/data_source.h"
#include "module_folder.h"
#include "qlplayer.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "wait_until.h"

namespace player_test {

inline std::string WriteFile(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// What reaches one port's decode, display and file-end callbacks.
struct PortLog {
    struct Picture {
        int width, height;
        std::vector<uint8_t> bytes;
    };
    std::mutex mutex;
    std::vector<Picture> pictures;  // decode callback
    std::vector<uint8_t> sound;     // decode callback, 16-bit PCM
    std::atomic<int> soundBlocks{0};
    std::atomic<int> displayed{0};
    std::atomic<int> fileEnds{0};

    size_t PictureCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }

    static void QL_CALL OnDecode(LONG, BYTE* pBuf, LONG nSize, DecFrameInfo* info, LONG, void* user) {
        auto* log = static_cast<PortLog*>(user);
        std::lock_guard<std::mutex> lock(log->mutex);
        if (info->nType == QL_T_YV12) {
            size_t n = static_cast<size_t>(info->nWidth) * info->nHeight * 3 / 2;
            log->pictures.push_back({info->nWidth, info->nHeight, std::vector<uint8_t>(pBuf, pBuf + n)});
            EXPECT_GE(static_cast<size_t>(nSize), n);
        } else {
            log->sound.insert(log->sound.end(), pBuf, pBuf + nSize);
            ++log->soundBlocks;
        }
    }
    static void QL_CALL OnDisplay(LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, void* user) {
        ++static_cast<PortLog*>(user)->displayed;
    }
    static void QL_CALL OnFileEnd(LONG, void* user) { ++static_cast<PortLog*>(user)->fileEnds; }
};

// Counts the play thread's passes: the source-buffer callback fires on
// every pass while it re-arms itself, so "n more passes" is a condition to
// wait for rather than a time.
class PassCounter {
public:
    explicit PassCounter(int nPort) : m_port(nPort) {
        EXPECT_EQ(QL_PLAY_SetSourceBufCallBack(nPort, 0xFFFFFFFF, &PassCounter::OnPass, this, nullptr), 1);
    }
    // True once the play thread made n more passes.
    bool WaitPasses(int n) {
        int target = m_passes.load() + n;
        return WaitUntil([&] { return m_passes.load() >= target; });
    }
    int Passes() const { return m_passes.load(); }

private:
    static void QL_CALL OnPass(LONG nPort, DWORD, void* user, void*) {
        ++static_cast<PassCounter*>(user)->m_passes;
        QL_PLAY_ResetSourceBufFlag(nPort);
    }
    int m_port;
    std::atomic<int> m_passes{0};
};

inline std::shared_ptr<KQPlay> Player(int nPort) { return g_portManager.pKQPlay[nPort].Get(); }

// A small recording: 176 x 144 (no crop), one key frame a second.
inline SampleRecordingParams SmallParams(int frames, bool audio = true) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    p.audio = audio;
    return p;
}

}  // namespace player_test
