#include "support/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {
uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}
}  // namespace

bool WavFile::Read(const std::string& path, WavFile* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        Get(b, 20, 2) != 1 || std::memcmp(b.data() + 36, "data", 4) != 0)
        return false;
    out->riffSize = Get(b, 4, 4);
    out->channels = int(Get(b, 22, 2));
    out->sampleRate = int(Get(b, 24, 4));
    out->bits = int(Get(b, 34, 2));
    const size_t size = Get(b, 40, 4);
    if (44 + size > b.size())
        return false;
    out->data.assign(b.begin() + 44, b.begin() + 44 + size);
    return true;
}

std::vector<int16_t> WavFile::Samples16() const {
    std::vector<int16_t> s(data.size() / 2);
    std::memcpy(s.data(), data.data(), s.size() * 2);
    return s;
}

std::string WavFile::Bytes() const {
    std::string b(44, '\0');
    auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    const uint32_t align = uint32_t(channels * bits / 8);
    std::memcpy(b.data(), "RIFF", 4);
    put(4, uint32_t(36 + data.size()), 4);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, uint32_t(channels), 2);
    put(24, uint32_t(sampleRate), 4);
    put(28, uint32_t(sampleRate) * align, 4);
    put(32, align, 2);
    put(34, uint32_t(bits), 2);
    std::memcpy(b.data() + 36, "data", 4);
    put(40, uint32_t(data.size()), 4);
    return b + std::string(data.begin(), data.end());
}
