#pragma once

#include <cstdint>
#include <string>
#include <vector>

// libavcodec as the reference for the header probes: encoders make real
// headers, its parser and decoders say what size they carry.

struct EncoderSetup {
    std::string codec;  // libavcodec encoder name
    int width = 0;
    int height = 0;
    std::string pixelFormat = "yuv420p";
    std::string profile;     // libx264 profile, empty for the default
    std::string x264Params;  // extra libx264 parameters
};

// The first packet (a key frame with its headers) of one encoded picture.
// Throws std::runtime_error when the encoder is missing or fails.
std::vector<uint8_t> EncodeKeyFrame(const EncoderSetup& setup);

struct ReferenceSize {
    int width = 0;  // as shown (cropped)
    int height = 0;
    int codedWidth = 0;  // in whole macroblocks
    int codedHeight = 0;
};

// libavcodec's H.264 parser over one access unit (Annex B).
ReferenceSize H264ParserSize(const std::vector<uint8_t>& unit);
// libavcodec's MPEG-4 decoder over one key frame: the size of its picture,
// 0 x 0 when it gives none.
ReferenceSize Mpeg4DecodedSize(const std::vector<uint8_t>& frame);

// What libavformat reads from a file in memory: its packets, and the
// pictures its decoders make of the video.
struct ReadPacket {
    bool video = false;
    std::vector<uint8_t> data;
    bool key = false;
};
struct ReadStreams {
    bool opened = false;
    int videoCodec = 0;  // AVCodecID
    int audioCodec = 0;
    int width = 0;
    int height = 0;
    std::vector<ReadPacket> packets;
    int decodedPictures = 0;  // pictures the video decoder gave for the packets
};
// format: the demuxer's short name ("mpeg", "avi"). With parse false no
// parser stands between demuxer and packets, so each packet holds what the
// container framed (one PES payload, one chunk).
ReadStreams ReadWithLibavformat(const std::vector<uint8_t>& file, const char* format, bool parse = true);
