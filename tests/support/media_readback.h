#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A media file as libavformat reads it back: its streams and every packet
// in file order, without decoding.
struct MediaReadBack {
    struct Stream {
        int type = -1;     // AVMediaType
        int codecId = 0;   // AVCodecID
        uint32_t tag = 0;  // the container's codec tag
        int width = 0;
        int height = 0;
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        int timeBaseNum = 0;
        int timeBaseDen = 0;
        int64_t frames = 0;  // as the container declares
    };
    struct Packet {
        int stream;
        bool key;
        int64_t pts;
        std::vector<uint8_t> bytes;
        int64_t duration = 0;  // in its stream's time base; 0 when not known
        int64_t dts = 0;
    };
    std::string format;  // the name of the demuxer libavformat chose
    std::vector<Stream> streams;
    std::vector<Packet> packets;

    // False when libavformat cannot open the file.
    static bool Read(const std::string& path, MediaReadBack* out);
    std::vector<const Packet*> Of(int stream) const;
    // The bytes of every packet of the stream, one after the other.
    std::vector<uint8_t> Joined(int stream) const;
    // Seconds from the stream's first packet to the end of its last.
    double Seconds(int stream) const;
};

// The units of an H.264 access unit, Annex B or 4-byte length-prefixed, as
// their bytes (header byte first), so both forms compare.
std::vector<std::vector<uint8_t>> H264Units(const std::vector<uint8_t>& au, bool lengthPrefixed);
