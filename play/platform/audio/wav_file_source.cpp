/*
 * Opens a PCM WAV file as a paced source and hands its samples out in order. ReadLayout walks the
 * chunks to find the format and the sample range, and Open refuses a file whose format differs
 * from the device's. After that m_pos and m_end bound the reading: Produce reads at m_pos, and
 * Commit moves it once the bytes are handed out.
 */
#include "wav_file_source.h"

#include <algorithm>
#include <cstring>

#include "debug_output.h"

namespace {
// WAV numbers are stored lowest byte first; building them from bytes works on any machine and at
// any alignment.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// The PCM format of the file's "fmt " chunk and where its "data" chunk's
// samples lie; false for anything else.
bool ReadLayout(const File64& f, WAVEFORMATEX* fmt, int64_t* pData, int64_t* pEnd) {
    uint8_t h[12];
    if (f.ReadAt(0, h, sizeof h) != int64_t(sizeof h) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    const int64_t size = f.Size();
    bool haveFormat = false;
    int64_t pos = 12;
    // A chunk needs its 8 header bytes (name and length) inside the file; fewer left over end the
    // search.
    while (pos + 8 <= size) {
        uint8_t c[8];
        if (f.ReadAt(pos, c, sizeof c) != int64_t(sizeof c))
            return false;
        const int64_t len = Get32(c + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            uint8_t b[16];
            // A longer format chunk is accepted; only its first 16 bytes are read.
            if (len < 16 || f.ReadAt(body, b, sizeof b) != int64_t(sizeof b))
                return false;
            *fmt = WAVEFORMATEX{WORD(Get16(b)),
                                WORD(Get16(b + 2)),
                                Get32(b + 4),
                                Get32(b + 8),
                                WORD(Get16(b + 12)),
                                WORD(Get16(b + 14)),
                                0};
            haveFormat = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            // The format must come before the samples, as the search stops at the first data
            // chunk.
            if (!haveFormat)
                return false;
            *pData = body;
            // A file cut short (or one whose size was never written) ends
            // where its bytes end.
            *pEnd = std::min(body + len, size);
            return true;
        }
        // Chunks start at even offsets: one at 12 with length 17 has its body at 20, ends at 37,
        // and the next starts at 38.
        pos = body + len + (len & 1);
    }
    return false;
}
}  // namespace

std::unique_ptr<WavFileSource> WavFileSource::Open(const std::string& path, const WAVEFORMATEX& format, Refusal* pWhy) {
    *pWhy = Refusal::None;
    std::unique_ptr<WavFileSource> s(new WavFileSource(format));
    if (!s->m_file.Open(path, File64::Mode::Read)) {
        OutputDebugText(("wave in: cannot read " + path + "\n").c_str());
        *pWhy = Refusal::Unreadable;
        return nullptr;
    }
    WAVEFORMATEX f{};
    if (!ReadLayout(s->m_file, &f, &s->m_pos, &s->m_end)) {
        OutputDebugText(("wave in: " + path + " is no PCM WAV file\n").c_str());
        *pWhy = Refusal::Unreadable;
        return nullptr;
    }
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels != format.nChannels ||
        f.nSamplesPerSec != format.nSamplesPerSec || f.wBitsPerSample != format.wBitsPerSample) {
        OutputDebugText(("wave in: " + path + " is not in the format asked for\n").c_str());
        *pWhy = Refusal::Format;
        return nullptr;
    }
    // Whole sample frames only.
    const int64_t frame = std::max<int64_t>(format.nBlockAlign, 1);
    // With frames of 4 bytes, 10 bytes of samples are cut to 8.
    s->m_end = s->m_pos + (s->m_end - s->m_pos) / frame * frame;
    return s;
}

// Does not move m_pos, so a step that is cut off before its Commit is read again from the same
// place.
size_t WavFileSource::Produce(uint8_t* p, size_t n) {
    const size_t left = size_t(std::max<int64_t>(m_end - m_pos, 0));
    const int64_t got = m_file.ReadAt(m_pos, p, std::min(n, left));
    // A failed read counts as no bytes, which makes Record end the block there.
    return got > 0 ? size_t(got) : 0;
}
