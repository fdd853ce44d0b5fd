// Linked into every test program: after each test the library's port table
// is put back as the program found it, so that a whole program passes in
// any order as CTest's one-test processes do. What a host ends through the
// exports is ended through them (players stopped, inputs closed, sound and
// talk capture ended); what no export undoes is restored from the state
// taken before the first test: a port's output and message targets and
// callback set (which outlive a stop), its last error and settings, the
// CreateFile flags, the sound-sharing list and the talk recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "auto_lock.h"
#include "globals.h"
#include "qlplayer.h"

namespace {

class PortTableRestore : public testing::EmptyTestEventListener {
    struct PortSettings {
        int32_t lastError = 0;
        int32_t fluency = 0;
        int32_t picQuality = 0;
        uint32_t streamOpenMode = 0;
        DecodeKeyRecord key{};
        int inUse = 0;
    };

    void OnTestProgramStart(const testing::UnitTest&) override {
        m_ports.resize(QL_PORT_COUNT);
        AutoLock lock(g_csPortAlloc);
        for (int i = 0; i < QL_PORT_COUNT; ++i) {
            const Port& p = g_portManager.port[i];
            m_ports[i] = {p.lastError.load(),      p.fluency.load(), p.picQuality.load(),
                          p.streamOpenMode.load(), p.keyRecord,      g_portInUse[i]};
        }
        m_timerType1 = g_portManager.nTimerType1Count.load();
        m_drawHook = g_portManager.bDrawHook.load();
        m_exclusiveSound = g_portManager.nExclusiveSoundPort.load();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        PortManager& m = g_portManager;
        PortManager::FailAllocationForTest(0);
        for (int i = 0; i < QL_PORT_COUNT; ++i) {
            if (m.port[i].player)
                QL_PLAY_Stop(i);
        }
        // No player runs now, so no file-end thread starts; those running
        // may still call into the port.
        while (m.fileEndThreads.Running() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < QL_PORT_COUNT; ++i) {
            if (m.port[i].source) {
                QL_PLAY_CloseFile(i);
                QL_PLAY_CloseStream(i);
            }
            m.port[i].player.Reset();
            m.port[i].source.Reset();
            m.port[i].output.Reset();
            m.port[i].callbacks.Reset();
            m.port[i].fileEndMsg.Reset();
            m.port[i].encChangeMsg.Reset();
        }
        QL_PLAY_StopSound();
        for (int32_t port : m.SharedSoundPorts())
            m.RemoveSharedSoundPort(port);
        if (m.pAudioRecorder) {
            QL_PLAY_CloseAudioRecord();
            m.pAudioRecorder.Reset();
        }
        AutoLock lock(g_csPortAlloc);
        for (int i = 0; i < QL_PORT_COUNT; ++i) {
            Port& p = m.port[i];
            const PortSettings& s = m_ports[i];
            p.lastError = s.lastError;
            p.fluency = s.fluency;
            p.picQuality = s.picQuality;
            p.streamOpenMode = s.streamOpenMode;
            std::memcpy(&p.keyRecord, &s.key, sizeof p.keyRecord);
            g_portInUse[i] = s.inUse;
        }
        m.nExclusiveSoundPort = m_exclusiveSound;
        m.nTimerType1Count = m_timerType1;
        m.bDrawHook = m_drawHook;
    }

    std::vector<PortSettings> m_ports;
    int32_t m_timerType1 = 0;
    BOOL m_drawHook = 0;
    int32_t m_exclusiveSound = -1;
};

const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PortTableRestore);
    return true;
}();

}  // namespace
