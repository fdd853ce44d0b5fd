#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device_table.h"
#include "step_failures.h"
#include "wave_in.h"

class WaveInDevice;
class WaveSource;

// The steps of the wave-in layer that a test can make fail.
enum class WaveInStep { Query, Open, Prepare, AddBuffer, Start, Stop, Reset, Unprepare, Close, Count };

// What every wave-in device shares: the open devices by handle, the choice
// of backend and the test hooks.
//
// QLPLAYER_AUDIO_IN, read at each open: "silence" records silence at real
// speed; "wav:PATH" plays the WAV file at PATH as the microphone, from its
// start for each device, at real speed (its format must be the device's);
// "alsa" or "alsa:DEVICE" records through ALSA (its "default" device unless
// named). Unset or empty: ALSA's default capture device when it opens, else
// silence. Any other value opens no device.
class WaveInSystem {
public:
    static WaveInSystem& Instance();

    WaveInSystem();
    ~WaveInSystem();
    WaveInSystem(const WaveInSystem&) = delete;
    WaveInSystem& operator=(const WaveInSystem&) = delete;

    HWAVEIN Add(std::shared_ptr<WaveInDevice> device);
    std::shared_ptr<WaveInDevice> Find(HWAVEIN hwi) const;
    void Remove(HWAVEIN hwi);
    int LiveDevices() const;

    // Null with *pError set when the chosen backend cannot record the format.
    std::unique_ptr<WaveSource> MakeSource(const WAVEFORMATEX& format, MMRESULT* pError);

    // Test hooks: the next `times` calls of the step (every call when times
    // is negative) fail with the code.
    void FailStep(WaveInStep step, MMRESULT code, int times = 1);
    MMRESULT TakeFailure(WaveInStep step);
    // Test hook: devices opened from now on report `extra` bytes more in
    // every block than they recorded.
    void OverReportForTest(DWORD extra) { m_overReport = extra; }
    DWORD OverReport() const { return m_overReport; }
    void Reset();

private:
    StepFailures<WaveInStep, MMRESULT> m_failures;
    std::atomic<DWORD> m_overReport{0};
    DeviceTable<WaveInDevice, HWAVEIN> m_devices;  // last: open devices end before the rest goes
};
