// The positioning arithmetic from tables: seeks by frame, ratio and time with
// and without an index, at the edges of the file, and the ratio a position
// shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "play_position.h"

namespace {

using Target = PlayPosition::Target;
using Facts = PlayPosition::Facts;

// 75 frames at 25 a second, key frames every 25 from 0 s; 3 s long.
constexpr Facts kIndexed{true, 75, 3, false};
constexpr Facts kNoIndex{false, 0, 3, false};
constexpr Facts kStream{false, 0, 0, false};
constexpr Facts kF2{true, 75, 3, true};

Target Frame(uint32_t n) { return {Target::kFrame, n, 0.0f, 0}; }
Target Ratio(float r) { return {Target::kRatio, 0, r, 0}; }
Target FilePos(int64_t p) { return {Target::kFilePos, 0, 0.0f, p}; }
const Target kRefused{};

// The key frame at or before a time, as an index of key frames every second
// (frames 0, 25, 50 at 0, 1000, 2000 ms, file positions 1000 apart) gives it;
// rate is the index's frame rate.
PlayPosition::KeyFrameAt KeyFrames(uint32_t rate = 25, uint32_t firstMs = 0, int64_t spacing = 1000) {
    return [rate, firstMs, spacing](uint32_t ms, PlayPosition::KeyFrame* key) {
        const uint32_t k = ms < firstMs ? 0 : std::min<uint32_t>((ms - firstMs) / 1000, 2);
        key->frameNum = 25 * k;
        key->timeMs = firstMs + 1000 * k;
        key->filePos = spacing * k;
        key->frameRate = rate;
        return true;
    };
}

}  // namespace

TEST(PlayPosition, ByFrame) {
    struct Case {
        Facts facts;
        uint32_t frame;
        Target want;
    } cases[] = {
        {kIndexed, 0, Frame(0)},  {kIndexed, 74, Frame(74)},
        {kIndexed, 75, kRefused}, {kIndexed, 0xFFFFFFFFu, kRefused},  // -1 from the host
        {kNoIndex, 0, kRefused},  {kStream, 0, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(PlayPosition::ByFrame(c.facts, c.frame), c.want);
    }
}

TEST(PlayPosition, ByRatio) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Facts facts;
        float ratio;
        Target want;
    } cases[] = {
        {kIndexed, 0.0f, Frame(0)},    {kIndexed, 0.5f, Frame(37)},  // trunc(37.5)
        {kIndexed, 1.0f, Frame(74)},                                 // the end: the last frame
        {kIndexed, 1.001f, Frame(74)},                               // still frame 75 by truncation: the last
        {kIndexed, 1.02f, kRefused},   {kIndexed, -0.1f, kRefused},
        {kIndexed, nan, kRefused},     {kNoIndex, 0.25f, Ratio(0.25f)},
        {kNoIndex, 2.0f, Ratio(1.0f)},                                                 // bytes: above 1 is the end
        {kNoIndex, nan, kRefused},     {Facts{true, 0, 0, false}, 0.5f, Ratio(0.5f)},  // an empty index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(PlayPosition::ByRatio(c.facts, c.ratio), c.want);
    }
}

TEST(PlayPosition, ByTime) {
    struct Case {
        const char* what;
        Facts facts;
        uint32_t ms;
        PlayPosition::KeyFrameAt keys;
        Target want;
    } cases[] = {
        {"start", kIndexed, 0, KeyFrames(), Frame(0)},
        {"between key frames", kIndexed, 1480, KeyFrames(), Frame(25 + 480 / 40)},
        {"on a key frame", kIndexed, 2000, KeyFrames(), Frame(50)},
        {"the end", kIndexed, 3000, KeyFrames(), Frame(74)},
        {"past the end", kIndexed, 3001, KeyFrames(), kRefused},
        {"last frame rounded up to the total", kIndexed, 2999, KeyFrames(), Frame(74)},
        {"no key frame found", kIndexed, 500, [](uint32_t, PlayPosition::KeyFrame*) { return false; }, kRefused},
        {"before the first key frame", kIndexed, 100, KeyFrames(25, 400), kRefused},
        {"rate outside 1..100 taken as 25", kIndexed, 1480, KeyFrames(0), Frame(37)},
        {"rate 50", kIndexed, 1480, KeyFrames(50), Frame(25 + 480 / 20)},
        {"F2: the key frame's place", kF2, 1480, KeyFrames(), FilePos(1000)},
        {"F2 as indexed, no frames counted", Facts{true, 0, 3, true}, 1480, KeyFrames(), FilePos(1000)},
        {"F2 beyond 4 GiB", kF2, 2500, KeyFrames(25, 0, int64_t(3) << 31), FilePos(int64_t(3) << 32)},
        {"F2 at its end: no frame to go to", Facts{true, 0, 3, true}, 3000, KeyFrames(), kRefused},
        {"no index: a share of the length", kNoIndex, 1500, KeyFrames(), Ratio(0.5f)},
        {"a stream: only the start", kStream, 0, KeyFrames(), Ratio(0.0f)},
        {"a stream: nothing else", kStream, 1, KeyFrames(), kRefused},
        {"an empty index", Facts{true, 0, 3, false}, 1000, KeyFrames(), kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlayPosition::ByTime(c.facts, c.ms, c.keys), c.want);
    }
}

TEST(PlayPosition, RatioShown) {
    struct Case {
        Facts facts;
        int current;
        float pending, bytes, want;
    } cases[] = {
        {kIndexed, -1, -1.0f, 0.3f, 0.0f},       // nothing shown yet
        {kIndexed, 30, 0.9f, 0.3f, 30.0f / 75},  // the index wins over a pending ratio
        {kIndexed, 74, -1.0f, 0.3f, 74.0f / 75},
        {Facts{true, 0, 3, false}, 5, -1.0f, 0.3f, 0.0f},
        {kF2, 30, -1.0f, 0.3f, 0.3f},      // F2 goes by the bytes
        {kNoIndex, 30, 0.9f, 0.3f, 0.9f},  // the ratio asked for last
        {kNoIndex, 30, -1.0f, 0.3f, 0.3f},
        {Facts{true, 75, 0, false}, 30, -1.0f, 0.3f, 0.3f},  // an index without a length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_FLOAT_EQ(PlayPosition::Ratio(c.facts, c.current, c.pending, c.bytes), c.want);
    }
}
