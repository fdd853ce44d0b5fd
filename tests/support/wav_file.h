#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PCM WAV file as the wave-out backend writes it.
struct WavFile {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    uint32_t riffSize = 0;
    std::vector<uint8_t> data;

    // False when the file is missing or is no PCM WAV file.
    static bool Read(const std::string& path, WavFile* out);
    std::vector<int16_t> Samples16() const;
    // The file's bytes: a 44-byte header before the data.
    std::string Bytes() const;
};
