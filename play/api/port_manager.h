#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crit_sec.h"
#include "file_end_threads.h"
#include "port.h"
#include "qlplayer.h"

class AudioRecorder;

// The one process-wide table of the 101 ports: each port's objects, lock,
// settings, key record and last error, and the process-wide sound-sharing
// state, capability word, version and talk recorder.
class PortManager {
public:
    static constexpr int kPorts = QL_PORT_COUNT;

    // Reads the settings beside the library file found at ownPath (the
    // library's own path when empty).
    explicit PortManager(const std::string& ownPath = std::string());
    ~PortManager();
    PortManager(const PortManager&) = delete;
    PortManager& operator=(const PortManager&) = delete;

    static bool ValidPort(int nPort) { return nPort >= 0 && nPort < kPorts; }

    // Whether the port's data source, output, two message targets and
    // player all exist (making the missing ones); false on failure (error 6
    // when an allocation failed).
    bool EnsurePort(int nPort);
    // The port's callback set, made once when it has none yet (racing first
    // setters share one set); null when it cannot be made.
    std::shared_ptr<CallBackSet> EnsureCallBackSet(int nPort);
    int32_t GetLastError(int nPort) const { return ValidPort(nPort) ? port[nPort].lastError.load() : 0; }
    void SetLastError(int nPort, int32_t code) {
        if (ValidPort(nPort))
            port[nPort].lastError = code;
    }
    uint32_t GetCaps() const { return nCaps; }
    uint32_t GetSdkVersion() const { return nSdkVersion; }
    uint32_t GetFileHeadLength() const { return 128; }

    // Shared-sound list, guarded by its own small lock.
    bool IsSharedSoundEmpty() const;
    bool HasSharedSoundPort(int nPort) const;
    void AddSharedSoundPort(int nPort);
    void RemoveSharedSoundPort(int nPort);
    std::vector<int32_t> SharedSoundPorts() const;

    // Before the library's globals go away: stops every player, closes every
    // source (which waits for its index thread), waits for file-end threads
    // and closes the talk recorder, then gives the freed heap back.
    // Idempotent.
    void StopAllForUnload();

    // Once no port plays, the heap's free pages go back to the system: what
    // the last ports used must not stay resident.
    void ReleaseMemoryWhenIdle();

    // Test hook: the nth allocation that EnsurePort makes from now on
    // (1 = the next) fails as if memory had run out; 0 switches it off.
    static void FailAllocationForTest(int nth);

    // --- fields; exports reach them directly ---
    std::atomic<int32_t> nExclusiveSoundPort{-1};
    std::atomic<int32_t> nTimerType1Count{16};
    uint32_t nCaps = 0x7F;
    uint32_t nSdkVersion = QL_SDK_VERSION;
    std::atomic<BOOL> bDrawHook{0};
    Port port[kPorts];
    SharedSlot<AudioRecorder> pAudioRecorder;
    FileEndThreads fileEndThreads;

    const std::string& SettingsPath() const { return m_settingsPath; }

private:
    void ReleasePort(int nPort);

    mutable std::mutex m_sharedSoundLock;
    std::vector<int32_t> vecSharedSoundPorts;
    std::string m_settingsPath;
    std::atomic<bool> m_stopped{false};
};
