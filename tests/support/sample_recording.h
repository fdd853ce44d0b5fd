#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "support/fd_fc_stream_writer.h"
#include "support/media_factory.h"

// A complete recording made at run time: the moving test scene encoded to
// H.264 and, when asked, a G.711 tone, written as one FD frame stream (an FD
// recording is its frames back to back). Tests play it and compare what they
// get with the sources kept here; qlmux writes it to a file.
struct SampleRecordingParams {
    int width = 352;  // even, a multiple of 8, at most 2040
    int height = 288;
    int frames = 50;
    int fps = 25;  // 1..30, as the FD header carries it
    int gop = 25;
    // 0: the test scene at a high constant quality; else the camera scene
    // at this many bits per second.
    int bitRate = 0;
    // above 0: Main profile with B-frames (MediaFactory::EncodeH264); MPEG-4
    // (in KQAV and ED): Xvid with this many B-frames (EncodeMpeg4 xvidcore)
    int bFrames = 0;
    bool audio = true;
    bool alaw = true;  // A-law, else µ-law
    double toneHz = 440.0;
    // FD: a motion-detection grid record behind each I-frame, as recorders
    // write (FC frames carry none).
    bool motionGrids = false;
    // Local time of the first picture; each I-frame carries its own second.
    int year = 2024, month = 5, day = 17, hour = 12, minute = 30, second = 0;
};

// A small recording: 176 x 144 (no crop), one key frame a second.
inline SampleRecordingParams SmallRecordingParams(int frames, bool audio) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    p.audio = audio;
    return p;
}

struct SampleRecording {
    static constexpr int kSampleRate = 8000;

    // Throws std::runtime_error when the encoder is unavailable, and
    // std::invalid_argument for sizes or rates FD cannot carry.
    static SampleRecording MakeFd(const SampleRecordingParams& params);
    // Throws std::invalid_argument for sizes, rates or lengths FD headers
    // cannot carry (MakeFd's checks).
    static void CheckParams(const SampleRecordingParams& params);
    // The tone of the recording: audioBlockSamples behind each picture.
    static size_t BlockSamples(const SampleRecordingParams& params);
    static std::vector<int16_t> Tone(const SampleRecordingParams& params);

    // The start time of the recording plus offset seconds, as calendar time
    // and packed as the frame headers carry it (local time).
    static std::time_t UnixTimeAfter(const SampleRecordingParams& params, int offset);
    static uint32_t TimeAfter(const SampleRecordingParams& params, int offset);
    // The motion grid behind key frame k (counted from 0): one level per
    // 16 x 16 cell, row by row; a block of motion that walks across the
    // picture, one cell further at each key frame.
    static std::vector<uint8_t> MotionGrid(const SampleRecordingParams& params, int k);

    SampleRecordingParams params;
    H264Stream video;            // the source pictures and their access units
    std::vector<int16_t> pcm;    // the tone, as encoded
    std::vector<uint8_t> bytes;  // the FD frames
    std::vector<WrittenFrame> frames;
    size_t audioBlockSamples = 0;  // samples of the sound frame behind each picture
};
