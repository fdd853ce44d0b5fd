#pragma once

#include <functional>
#include <string>

#include "file64.h"
#include "wave_sink.h"

// Writes a device's sound into a WAV file as fast as it comes. The file is
// made with the first bytes, so a device that plays nothing leaves none;
// its header is brought up to date after every block, so the file can be
// read at any time.
class WavFileSink : public WaveSink {
public:
    // The file's name comes from takePath(path) when the first bytes come
    // (the device system numbers the devices that write to one path).
    using PathTaker = std::function<std::string(const std::string& path)>;
    WavFileSink(const WAVEFORMATEX& format, std::string path, PathTaker takePath);
    ~WavFileSink() override;
    bool Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) override;

    static constexpr size_t kHeaderSize = 44;

private:
    bool Begin();
    bool UpdateSizes();

    WAVEFORMATEX m_format;
    std::string m_path;
    PathTaker m_takePath;
    File64 m_file;
    bool m_failed = false;
    uint64_t m_dataBytes = 0;
};
