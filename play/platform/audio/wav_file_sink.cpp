/*
 * Writes PCM blocks to a WAV file that is created by the first block that has bytes. Begin writes
 * the header with both sizes still zero, and UpdateSizes patches them after it and after each
 * block. Any failure sets m_failed for good, and later blocks are then refused without touching
 * the file.
 */
#include "wav_file_sink.h"

#include <cstring>

#include "debug_output.h"

namespace {
// WAV numbers are stored lowest byte first, whatever the machine's own order.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
// A RIFF chunk's size is 32 bits: a longer recording keeps the largest size.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(v); }
}  // namespace

WavFileSink::WavFileSink(const WAVEFORMATEX& format, std::string path, PathTaker takePath)
    : m_format(format), m_path(std::move(path)), m_takePath(std::move(takePath)) {}

WavFileSink::~WavFileSink() = default;

bool WavFileSink::Begin() {
    std::string path = m_takePath ? m_takePath(m_path) : m_path;
    if (!m_file.Open(path, File64::Mode::CreateWrite)) {
        OutputDebugText(("wave out: cannot write " + path + "\n").c_str());
        return false;
    }
    uint8_t h[kHeaderSize] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, WAVE_FORMAT_PCM);
    Put16(h + 22, m_format.nChannels);
    Put32(h + 24, m_format.nSamplesPerSec);
    Put32(h + 28, m_format.nAvgBytesPerSec);
    Put16(h + 32, m_format.nBlockAlign);
    Put16(h + 34, m_format.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    return m_file.Write(h, sizeof h) && UpdateSizes();
}

// Leaves the file position where it found it, so that the next block is appended after the data
// and not over the header.
bool WavFileSink::UpdateSizes() {
    uint8_t v[4];
    const int64_t end = m_file.Tell();
    // The RIFF size leaves out its own first 8 bytes: 1000 data bytes give 1036 here and 1000 in
    // the data chunk's size.
    Put32(v, Clamp32(kHeaderSize - 8 + m_dataBytes));
    if (!m_file.Seek(4) || !m_file.Write(v, 4))
        return false;
    Put32(v, Clamp32(m_dataBytes));
    if (!m_file.Seek(40) || !m_file.Write(v, 4))
        return false;
    return m_file.Seek(end);
}

bool WavFileSink::Play(const uint8_t* pData, size_t nLen, WavePlayGate&) {
    // An empty block creates no file.
    if (m_failed || nLen == 0)
        return !m_failed;
    if (!m_file.IsOpen() && !Begin()) {
        m_failed = true;
        return false;
    }
    if (!m_file.Write(pData, nLen)) {
        m_failed = true;
        return false;
    }
    m_dataBytes += nLen;
    if (!UpdateSizes())
        m_failed = true;
    return !m_failed;
}
