#pragma once

#include "platform/file64.h"
#include "platform/wave_sink.h"

// Writes a device's sound into a WAV file as fast as it comes. The file is
// made with the first bytes, so a device that plays nothing leaves none;
// its header is brought up to date after every block, so the file can be
// read at any time.
class WavFileSink : public WaveSink {
public:
    // The first device of the process that writes takes path itself; later
    // ones take path with "-2", "-3", ... before its extension.
    WavFileSink(const WAVEFORMATEX& format, std::string path);
    ~WavFileSink() override;
    bool Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) override;

    static constexpr size_t kHeaderSize = 44;

private:
    bool Begin();
    bool UpdateSizes();

    WAVEFORMATEX m_format;
    std::string m_path;
    File64 m_file;
    bool m_failed = false;
    uint64_t m_dataBytes = 0;
};
