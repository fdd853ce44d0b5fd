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
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8) ||
        Get(b, 20, 2) != 1 || std::memcmp(b.data() + 36, "data", 4))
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
