#pragma once

#include <cstdint>
#include <functional>

#include "qlplayer.h"

// The positioning arithmetic of a port, apart from the port: where a seek by
// frame, ratio or time goes and what ratio a position is, from what the
// file's key-frame index says. No state and no locks, so it can be checked
// from a table.
class PlayPosition {
public:
    // What the index says of the file at the moment of asking.
    struct Facts {
        bool indexed = false;         // the key-frame index is ready
        uint32_t totalFrames = 0;     // frames in the file, by the index
        uint32_t fileSeconds = 0;     // its length; 0 for a stream
        bool noFrameNumbers = false;  // F2: records carry no frame numbers
    };

    // Where a seek goes: refused, a frame (by the index), a ratio of the
    // file's bytes (no index) or a key frame's file position (F2).
    struct Target {
        enum Kind { kRefused, kFrame, kRatio, kFilePos };
        Kind kind = kRefused;
        uint32_t frame = 0;
        float ratio = 0.0f;
        int64_t filePos = 0;
        bool operator==(const Target&) const = default;
    };

    // A key frame as the index holds it; its position is 64-bit where the
    // exported record carries 32 bits.
    struct KeyFrame {
        uint32_t frameNum = 0;
        uint32_t timeMs = 0;     // from the file's begin time
        uint32_t frameRate = 0;  // the index's; 0 where the format has none
        int64_t filePos = 0;
    };
    // The key frame at or before a time in ms; false when there is none.
    using KeyFrameAt = std::function<bool(uint32_t nTimeMs, KeyFrame* pKey)>;

    // A frame number: only with an index, and inside the file.
    static Target ByFrame(const Facts& f, uint32_t nFrame);
    // A ratio 0..1 of the file (NaN and negative ratios go nowhere): the
    // frame at that share of the index's frames, else the share of the bytes
    // (above 1 taken as 1).
    static Target ByRatio(const Facts& f, float fPos);
    // A played time in ms, at most the file's length: the frame that far
    // past the key frame before it, at the index's rate (25 when the rate is
    // outside 1..100); without an index, the share of the length.
    static Target ByTime(const Facts& f, uint32_t nTimeMs, const KeyFrameAt& keyFrameAt);
    // The ratio a position shows: the current frame's share of the index's
    // frames (0 before any frame), else the ratio asked for last (when
    // pendingRatio >= 0) or the share of the bytes read.
    static float Ratio(const Facts& f, int nCurrentFrame, float fPendingRatio, float fByteRatio);
};
