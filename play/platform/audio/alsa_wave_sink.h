#pragma once

#include <memory>
#include <string>

#include "wave_sink.h"

typedef struct _snd_pcm snd_pcm_t;

// ALSA reports to standard error by default; the library's diagnostics go
// through its own output. Called before the first ALSA call.
void QuietAlsaErrors();

// Plays through an ALSA playback device. The device's ring takes the sound
// in real time, so a block is played once ALSA has taken its last frame.
class AlsaWaveSink : public WaveSink {
public:
    // Null when the device cannot be opened for the format, *pWhy saying why.
    static std::unique_ptr<AlsaWaveSink> Open(const std::string& device, const WAVEFORMATEX& format, std::string* pWhy);
    // Whether the playback device opens at all (it is closed again at once).
    static bool DeviceOpens(const std::string& device);
    ~AlsaWaveSink() override;
    bool Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) override;
    void Drop() override;

private:
    AlsaWaveSink(snd_pcm_t* pcm, const WAVEFORMATEX& format) : m_pcm(pcm), m_format(format) {}

    snd_pcm_t* m_pcm;
    WAVEFORMATEX m_format;
};
