#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Media made at test time: known pictures encoded to H.264 with libx264
// through libavcodec, and G.711 sound, so no binary media are committed.

// One picture in the library's contiguous 4:2:0 layout: Y (w x h), then U at
// w*h, then V at w*h*5/4, chroma (w/2) x (h/2).
struct SourcePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;

    const uint8_t* Y() const { return data.data(); }
    const uint8_t* U() const { return data.data() + static_cast<size_t>(width) * height; }
    const uint8_t* V() const { return data.data() + static_cast<size_t>(width) * height * 5 / 4; }
    size_t LumaSize() const { return static_cast<size_t>(width) * height; }
    size_t ChromaSize() const { return static_cast<size_t>(width / 2) * (height / 2); }
};

// The Annex B bytes of one frame (one access unit).
struct H264AccessUnit {
    std::vector<uint8_t> bytes;
    bool key = false;  // an IDR picture, preceded by its parameter sets
    int display = 0;   // its picture's place in display order
};

struct H264Stream {
    int width = 0;
    int height = 0;
    int fps = 0;
    int gop = 0;
    int bFrames = 0;
    // One per frame, in coded order: display order unless B-frames come
    // behind the pictures they are predicted from.
    std::vector<H264AccessUnit> units;
    std::vector<SourcePicture> pictures;  // the source pictures, in display order

    // How many pictures in display order the first n units give whole: up
    // to the first place they lack (a B-frame still to come).
    size_t SettledPictures(size_t n) const;
};

// What may differ from EncodeH264's setup.
struct H264Options {
    std::string profile;     // empty: Baseline, or Main with B-frames
    std::string x264Params;  // more libx264 parameters, such as "interlaced=1"
};

class MediaFactory {
public:
    // Picture number index of a deterministic moving test scene: smooth luma
    // with a moving bright square, U rising left to right, V falling top to
    // bottom (so swapped planes are told apart).
    static SourcePicture TestPicture(int width, int height, int index);

    // SPS and PPS repeated before every IDR, an IDR every gop frames, frame
    // rate fps. bFrames 0: Baseline profile, every frame's picture decodable
    // at once. bFrames above 0: Main profile with up to that many B-frames
    // between references, as x264 makes them by default (adaptive B-frames,
    // B-pyramid), so pictures come in another order than they are coded.
    // The options may name another profile and add x264 parameters. Width
    // and height must be even. Throws std::runtime_error when the encoder is
    // unavailable or fails.
    static H264Stream EncodeH264(int width, int height, int frames, int fps = 25, int gop = 25, int bFrames = 0,
                                 const H264Options& options = {});
    // libavcodec's own decode of the units in their order, with its default
    // settings and drained at the end: the pictures FFmpeg shows, in the
    // order it shows them. beforeDrain, when given, gets how many of them
    // came before the drain (what a stream that never ends shows).
    static std::vector<SourcePicture> DecodeH264(const std::vector<H264AccessUnit>& units,
                                                 size_t* beforeDrain = nullptr);

    // A scene as a fixed camera sees it: fine scenery, sensor noise in every
    // picture, a car crossing and someone pacing.
    static SourcePicture CameraPicture(int width, int height, int index);
    // The camera scene as network cameras send it: Main profile, a
    // constant bitRate (bits per second), parameter sets before every IDR;
    // B-frames as EncodeH264 makes them when asked. Throws as EncodeH264
    // does.
    static H264Stream EncodeCameraH264(int width, int height, int frames, int bitRate, int fps = 25, int gop = 25,
                                       int bFrames = 0);

    // G.711 codes for 16-bit PCM (libavcodec's encoders): alaw true for
    // A-law, false for µ-law.
    static std::vector<uint8_t> G711Encode(const std::vector<int16_t>& pcm, bool alaw);
    // libavcodec's own expansion of G.711 codes, as a reference.
    static std::vector<int16_t> G711Decode(const std::vector<uint8_t>& codes, bool alaw);

    // A sine tone of hz at sampleRate, samples long.
    static std::vector<int16_t> Tone(int sampleRate, double hz, size_t samples, int amplitude = 8000);

    // Peak signal-to-noise ratio of two 8-bit sample runs, in dB (99 when equal).
    static double Psnr(const uint8_t* a, const uint8_t* b, size_t n);
};
