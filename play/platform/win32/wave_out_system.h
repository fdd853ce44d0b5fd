#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device_table.h"
#include "step_failures.h"
#include "wave_out.h"
#include "wave_sink.h"

class WaveOutDevice;

// The steps of the wave-out layer that a test can make fail.
enum class WaveStep { Query, Open, Prepare, Write, Unprepare, Close, GetVolume, SetVolume, Count };

// What every wave-out device shares: the open devices by handle, the choice
// of backend, the wave mapper's volume (full at first) and the test hooks.
//
// QLPLAYER_AUDIO, read at each open: "null" plays to nowhere at real speed;
// "wav:PATH" writes each device's sound to a WAV file (the first to PATH,
// later ones to PATH with "-2", "-3", ... before the extension); "alsa" or
// "alsa:DEVICE" plays through ALSA (its "default" device unless named).
// Unset or empty: ALSA's default device. A backend that does not open (an
// ALSA device missing or busy, an unknown name) falls back to null, with one
// line on the debug output.
//
// ALSA asks the dynamic loader at every open, and a play thread that does
// so while the library unloads waits forever for the unloading thread, which
// holds the loader while it waits for that play thread. So whether an ALSA
// device opens is tried once, on a host's thread where possible, and a device
// that did not is never asked again; once the unload has begun no device
// is asked at all (the sound goes to null).
class WaveOutSystem {
public:
    static WaveOutSystem& Instance();

    WaveOutSystem();
    ~WaveOutSystem();
    WaveOutSystem(const WaveOutSystem&) = delete;
    WaveOutSystem& operator=(const WaveOutSystem&) = delete;

    HWAVEOUT Add(std::shared_ptr<WaveOutDevice> device);
    std::shared_ptr<WaveOutDevice> Find(HWAVEOUT hwo) const;
    void Remove(HWAVEOUT hwo);
    int LiveDevices() const;
    // Blocks written to the open devices and not yet done.
    size_t QueuedBlocks() const;

    // The chosen backend, or null's when that cannot play the format;
    // *pError is MMSYSERR_NOERROR.
    std::unique_ptr<WaveSink> MakeSink(const WAVEFORMATEX& format, MMRESULT* pError);
    // Tries now, unless that was done, whether the ALSA device the setting
    // chooses opens. For the host's threads, before play threads need it.
    void SettleAlsaDevice();
    // The file the next device writing to path takes.
    std::string TakeWavPath(const std::string& path);

    DWORD Volume() const { return m_volume.load(); }
    void SetVolume(DWORD volume) { m_volume = volume; }

    // Test hooks. The next `times` calls of the step (every call when times
    // is negative) fail with the code.
    void FailStep(WaveStep step, MMRESULT code, int times = 1);
    MMRESULT TakeFailure(WaveStep step);
    // While held, devices finish no block: what is written stays queued.
    void Hold(bool held);
    bool Held() const { return m_held.load(); }
    // No failures, no hold, full volume, no ALSA device tried.
    void Reset();

private:
    // Whether the device opens, tried at the first asking only.
    bool AlsaDeviceOpens(const std::string& device);

    mutable std::mutex m_mutex;  // the maps below
    std::map<std::string, int> m_wavUses;
    std::map<std::string, bool> m_alsaOpens;
    StepFailures<WaveStep, MMRESULT> m_failures;
    std::atomic<DWORD> m_volume{0xFFFFFFFFu};
    std::atomic<bool> m_held{false};
    DeviceTable<WaveOutDevice, HWAVEOUT> m_devices;  // last: open devices end before the rest goes
};
