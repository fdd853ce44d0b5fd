#pragma once

#include <memory>
#include <string>

#include "wave_source.h"

typedef struct _snd_pcm snd_pcm_t;

// Records from an ALSA capture device.
class AlsaWaveSource : public WaveSource {
public:
    // Null when the device does not open or refuses the format.
    static std::unique_ptr<AlsaWaveSource> Open(const std::string& device, const WAVEFORMATEX& format);
    ~AlsaWaveSource() override;
    void Begin() override;
    size_t Record(uint8_t* p, size_t nLen, WavePlayGate& gate) override;
    void Drop() override;

private:
    AlsaWaveSource(snd_pcm_t* pcm, const WAVEFORMATEX& format) : m_pcm(pcm), m_format(format) {}

    snd_pcm_t* m_pcm;
    const WAVEFORMATEX m_format;
};
