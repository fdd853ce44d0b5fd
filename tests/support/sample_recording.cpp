/*
 * Makes the sample recording in FD form: MakeFd checks the parameters, encodes the scene, makes a
 * tone of matching length and writes each coded picture followed by its share of the sound. The
 * helpers for times, block size and tone also serve the other containers, which keeps clock and
 * sound the same in all of them.
 */
#include "support/sample_recording.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <stdexcept>

std::time_t SampleRecording::UnixTimeAfter(const SampleRecordingParams& p, int offset) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    // Seconds may run past 59, as mktime carries them over: 23:59:50 with an offset of 15 becomes
    // 00:00:05 of the next day.
    tm.tm_sec = p.second + offset;
    // Lets the library decide on daylight saving; the 0 left by tm{} would claim standard time and
    // move summer dates by an hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Going through time_t and back gives PackTime fields that are already carried over.
uint32_t SampleRecording::TimeAfter(const SampleRecordingParams& p, int offset) {
    const std::time_t t = UnixTimeAfter(p, offset);
    std::tm local{};
    localtime_r(&t, &local);
    return PackTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// One byte for each 16x16 block, row by row, with a 2x2 patch that moves one cell per k and is
// clipped at the right and bottom edges. At 64x48 (4 by 3 cells) k = 5 sets cell 5 to 200 and
// cells 6, 9 and 10 to 120.
std::vector<uint8_t> SampleRecording::MotionGrid(const SampleRecordingParams& p, int k) {
    const int across = p.width / 16, rows = p.height / 16;
    std::vector<uint8_t> grid(static_cast<size_t>(across * rows), 0);
    // A side below 16 leaves no cells, and the remainders below would divide by zero.
    if (grid.empty())
        return grid;
    const int x = k % across, y = (k / across) % rows;
    for (int dy = 0; dy < 2 && y + dy < rows; ++dy)
        for (int dx = 0; dx < 2 && x + dx < across; ++dx)
            grid[static_cast<size_t>(y + dy) * across + x + dx] = static_cast<uint8_t>(dx || dy ? 120 : 200);
    return grid;
}

void SampleRecording::CheckParams(const SampleRecordingParams& p) {
    if (p.width <= 0 || p.height <= 0 || p.width % 8 || p.height % 8 || p.width > 2040 || p.height > 2040)
        throw std::invalid_argument("FD pictures are multiples of 8 up to 2040 on each side");
    if (p.fps < 1 || p.fps > 30 || p.frames < 1 || p.gop < 1)
        throw std::invalid_argument("FD carries 1..30 frames a second; frames and GOP must be positive");
}

// The fraction is dropped: 8,000 samples a second at 30 fps make blocks of 266. With sound on, fps
// must not be 0.
size_t SampleRecording::BlockSamples(const SampleRecordingParams& p) {
    return p.audio ? static_cast<size_t>(kSampleRate / p.fps) : 0;
}

std::vector<int16_t> SampleRecording::Tone(const SampleRecordingParams& p) {
    if (!p.audio)
        return {};
    return MediaFactory::Tone(kSampleRate, p.toneHz, BlockSamples(p) * static_cast<size_t>(p.frames));
}

SampleRecording SampleRecording::MakeFd(const SampleRecordingParams& p) {
    CheckParams(p);
    SampleRecording rec;
    rec.params = p;
    rec.video = p.bitRate > 0
                    ? MediaFactory::EncodeCameraH264(p.width, p.height, p.frames, p.bitRate, p.fps, p.gop, p.bFrames)
                    : MediaFactory::EncodeH264(p.width, p.height, p.frames, p.fps, p.gop, p.bFrames);
    rec.audioBlockSamples = BlockSamples(p);
    rec.pcm = Tone(p);
    std::vector<uint8_t> codes;
    if (p.audio)
        codes = MediaFactory::G711Encode(rec.pcm, p.alaw);
    FdFcStreamWriter writer(FrameFormat::kFd);
    int keys = 0;
    for (int i = 0; i < p.frames; ++i) {
        const H264AccessUnit& unit = rec.video.units[static_cast<size_t>(i)];
        if (unit.key) {
            IFrameParams ip;
            ip.width = static_cast<uint32_t>(p.width);
            ip.height = static_cast<uint32_t>(p.height);
            ip.frameRate = static_cast<uint8_t>(p.fps);
            ip.time = TimeAfter(p, i / p.fps);
            writer.IFrame(ip, unit.bytes);
            // The patch moves by key frames, not pictures, and its grid directly follows the
            // I-frame it belongs to.
            if (p.motionGrids)
                writer.MotionGrid(MotionGrid(p, keys));
            ++keys;
        } else {
            writer.PFrame(unit.bytes);
        }
        if (p.audio) {
            size_t from = static_cast<size_t>(i) * rec.audioBlockSamples;
            size_t n = std::min(rec.audioBlockSamples, codes.size() - std::min(codes.size(), from));
            writer.Audio(p.alaw ? Codec::kAlaw : Codec::kUlaw, 0, std::span<const uint8_t>(codes.data() + from, n));
        }
    }
    rec.bytes = writer.Bytes();
    rec.frames = writer.Frames();
    return rec;
}
