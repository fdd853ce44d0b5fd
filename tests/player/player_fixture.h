#pragma once

// Shared pieces of the player tests: a recording written to a file, a log of
// what reaches a port's callbacks, and a counter of the play thread's passes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "callback_set.h"
#include "data_source.h"
#include "globals.h"
#include "kq_play.h"
#include "module_folder.h"
#include "qlplayer.h"
#include "support/callback_log.h"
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

using PortLog = CallbackLog;

// Counts the play thread's passes: the source-buffer callback fires on
// every pass while it re-arms itself, so "n more passes" is a condition to
// wait for rather than a time.
class PassCounter {
public:
    explicit PassCounter(int nPort) {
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
    std::atomic<int> m_passes{0};
};

// A recording written to a file, with the real H.264 module in reach.
struct RecordingOnDisk {
    explicit RecordingOnDisk(const SampleRecordingParams& p)
        : rec(SampleRecording::MakeFd(p)), path(WriteFile(dir, "rec.fd", rec.bytes)) {}
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    SampleRecording rec;
    std::string path;
};

inline std::shared_ptr<KQPlay> Player(int nPort) { return g_portManager.port[nPort].player.Get(); }

// A stopped port as the next test on it expects: its file closed and none
// of the callbacks that point at this test's logs.
inline void LetPortGo(int nPort) {
    QL_PLAY_SetDisplayCallBack(nPort, nullptr, nullptr);
    QL_PLAY_SetFileEndCallBack(nPort, nullptr, nullptr);
    QL_PLAY_SetFileRefCallBack(nPort, nullptr, nullptr);
    EXPECT_EQ(QL_PLAY_CloseFile(nPort), 1);
}

inline SampleRecordingParams SmallParams(int frames, bool audio = true) { return SmallRecordingParams(frames, audio); }

}  // namespace player_test
