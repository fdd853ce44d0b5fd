/*
 * Turns a seek by frame, ratio or time into one target, and a position back into a ratio, from the
 * facts passed in alone. Seeks that come down to a frame number end in ByFrame, whose range check
 * has the last word. A default Target is the refusal.
 */
#include "play_position.h"

#include <algorithm>
#include <cmath>

namespace {
using Target = PlayPosition::Target;

Target FrameTarget(uint32_t n) { return {Target::kFrame, n, 0.0f, 0}; }
Target RatioTarget(float r) { return {Target::kRatio, 0, r, 0}; }
}  // namespace

Target PlayPosition::ByFrame(const Facts& f, uint32_t nFrame) {
    if (!f.indexed || nFrame >= f.totalFrames)
        return {};
    return FrameTarget(nFrame);
}

Target PlayPosition::ByRatio(const Facts& f, float fPos) {
    // Negated so that NaN, which fails the comparison, is refused as well.
    if (!(fPos >= 0.0f))
        return {};
    if (f.indexed && f.totalFrames != 0) {
        const double n = std::trunc(static_cast<double>(f.totalFrames) * fPos);
        // Checked before the cast, as a double beyond uint32_t has no defined conversion. With 100
        // frames, 1.0 gives 100 and is taken back to 99; 1.5 gives 150 and is refused.
        if (n > f.totalFrames)
            return {};
        const uint32_t frame = static_cast<uint32_t>(n);
        return ByFrame(f, frame == f.totalFrames ? f.totalFrames - 1 : frame);
    }
    return RatioTarget(std::min(fPos, 1.0f));
}

Target PlayPosition::ByTime(const Facts& f, uint32_t nTimeMs, const KeyFrameAt& keyFrameAt) {
    const uint64_t fileMs = uint64_t{f.fileSeconds} * 1000u;
    if (nTimeMs > fileMs)
        return {};
    if (!f.indexed) {
        // A length of 0 (a stream) admits only 0, the start.
        return RatioTarget(fileMs ? static_cast<float>(static_cast<double>(nTimeMs) / static_cast<double>(fileMs))
                                  : 0.0f);
    }
    // F2 files count no frames (their total is 0): they are placed by their
    // records below.
    if (f.totalFrames == 0 && !f.noFrameNumbers)
        return {};
    if (nTimeMs >= fileMs)
        return ByFrame(f, f.totalFrames - 1);
    KeyFrame key;
    key.frameRate = 25;
    if (!keyFrameAt || !keyFrameAt(nTimeMs, &key))
        return {};
    if (f.noFrameNumbers)
        return {Target::kFilePos, 0, 0.0f, key.filePos};
    // A time before the first key frame has no key frame at or before it.
    if (nTimeMs < key.timeMs)
        return {};
    const uint32_t rate = key.frameRate < 1 || key.frameRate > 100 ? 25 : key.frameRate;
    // At rate 25 a frame lasts 40 ms: 130 ms past key frame 100 gives 100 + 3 = 103. The step is
    // in whole ms (33 at rate 30), so a long gap can count too far.
    uint32_t target = key.frameNum + (nTimeMs - key.timeMs) / (1000u / rate);
    if (target == f.totalFrames)
        target = f.totalFrames - 1;
    return ByFrame(f, target);
}

float PlayPosition::Ratio(const Facts& f, int nCurrentFrame, float fPendingRatio, float fByteRatio) {
    if (f.indexed && f.fileSeconds != 0 && !f.noFrameNumbers) {
        // Catches a zero total ahead of the division.
        if (f.totalFrames == 0 || nCurrentFrame < 0)
            return 0.0f;
        return static_cast<float>(static_cast<double>(nCurrentFrame) / f.totalFrames);
    }
    return fPendingRatio >= 0.0f ? fPendingRatio : fByteRatio;
}
