/*
 * Keeps the open capture devices by handle, chooses what a new device records from, and holds the
 * failures a test has scheduled. Callers share one instance through Instance. Find gives out a
 * shared pointer, so a device stays alive through a call even if another thread removes its handle
 * meanwhile. MakeSource reads the environment afresh each time, so a changed setting affects only
 * devices opened later.
 */
#include "wave_in_system.h"

#include <cstdlib>

#include "alsa_wave_source.h"
#include "debug_output.h"
#include "silence_wave_source.h"
#include "wav_file_source.h"
#include "wave_in_device.h"
#include "wave_sink.h"

namespace {
constexpr uintptr_t kHandleTag = 0xA1;
constexpr const char* kDefaultAlsaDevice = "default";
}  // namespace

WaveInSystem& WaveInSystem::Instance() {
    static WaveInSystem system;
    return system;
}

WaveInSystem::WaveInSystem() : m_devices(kHandleTag) {}

WaveInSystem::~WaveInSystem() = default;

HWAVEIN WaveInSystem::Add(std::shared_ptr<WaveInDevice> device) { return m_devices.Add(std::move(device)); }

std::shared_ptr<WaveInDevice> WaveInSystem::Find(HWAVEIN hwi) const { return m_devices.Find(hwi); }

void WaveInSystem::Remove(HWAVEIN hwi) { m_devices.Remove(hwi); }

int WaveInSystem::LiveDevices() const { return m_devices.Count(); }

std::unique_ptr<WaveSource> WaveInSystem::MakeSource(const WAVEFORMATEX& format, MMRESULT* pError) {
    const WaveBackendChoice choice = WaveBackendChoice::Parse(std::getenv("QLPLAYER_AUDIO_IN"), "silence");
    std::unique_ptr<WaveSource> source;
    *pError = MMSYSERR_NOERROR;
    switch (choice.kind) {
    case WaveBackendChoice::Kind::Null:
        source = std::make_unique<SilenceWaveSource>(format);
        break;
    case WaveBackendChoice::Kind::Wav: {
        WavFileSource::Refusal why;
        // The refusal separates a file in another format from one that cannot be read; with
        // neither, the check after the switch sets the error.
        source = WavFileSource::Open(choice.argument, format, &why);
        if (why == WavFileSource::Refusal::Format)
            *pError = WAVERR_BADFORMAT;
        else if (why == WavFileSource::Refusal::Unreadable)
            *pError = MMSYSERR_NODRIVER;
        break;
    }
    case WaveBackendChoice::Kind::Alsa:
        source = AlsaWaveSource::Open(choice.argument, format);
        break;
    case WaveBackendChoice::Kind::Auto:
        source = AlsaWaveSource::Open(kDefaultAlsaDevice, format);
        // Only Auto falls back to silence: an ALSA device asked for explicitly that does not open
        // leaves source null and ends as MMSYSERR_NODRIVER.
        if (!source)
            source = std::make_unique<SilenceWaveSource>(format);
        break;
    case WaveBackendChoice::Kind::Unknown:
        OutputDebugText(("wave in: unknown QLPLAYER_AUDIO_IN backend \"" + choice.argument + "\"\n").c_str());
        break;
    }
    if (!source && *pError == MMSYSERR_NOERROR)
        *pError = MMSYSERR_NODRIVER;
    return source;
}

void WaveInSystem::FailStep(WaveInStep step, MMRESULT code, int times) { m_failures.Set(step, code, times); }

MMRESULT WaveInSystem::TakeFailure(WaveInStep step) { return m_failures.Take(step); }

// Undoes the test hooks only; devices in the table stay open.
void WaveInSystem::Reset() {
    m_failures.Clear();
    m_overReport = 0;
}
