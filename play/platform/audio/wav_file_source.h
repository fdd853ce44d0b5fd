#pragma once

#include <memory>
#include <string>

#include "file64.h"
#include "wave_source.h"

// A WAV file played as the microphone, from its first sample, at real
// speed. The file's format must be the device's: no conversion is made.
// At the file's end the last block carries what is left and the source
// ends (the device then fills no more blocks).
class WavFileSource : public PacedWaveSource {
public:
    // Why Open gave no source.
    enum class Refusal { None, Unreadable, Format };
    // Null with *pWhy set when the file cannot be read or its format is not
    // the device's.
    static std::unique_ptr<WavFileSource> Open(const std::string& path, const WAVEFORMATEX& format, Refusal* pWhy);
    bool Ended() const override { return m_pos >= m_end; }

protected:
    size_t Produce(uint8_t* p, size_t n) override;
    void Commit(size_t n) override { m_pos += int64_t(n); }

private:
    explicit WavFileSource(const WAVEFORMATEX& format) : PacedWaveSource(format) {}

    File64 m_file;
    int64_t m_pos = 0;  // the next sample's offset in the file
    int64_t m_end = 0;  // the end of the sample data
};
