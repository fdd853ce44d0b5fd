#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mpeg4/mpeg4_api.h"
#include "support/media_factory.h"

// MPEG-4 part 2 video made at test time with libavcodec's encoders: each unit
// is one coded picture, a key unit starting with the sequence headers (VOS,
// VO, VOL) before its I-VOP.
using Mpeg4Stream = H264Stream;

struct Mpeg4EncodeOptions {
    int gop = 25;     // a key frame every gop pictures
    int qscale = 2;   // the fixed quantiser when bitRate is 0 (2: close to the source)
    int bitRate = 0;  // bits a second under the encoder's rate control, when > 0
    int bFrames = 0;  // B-frames between references: units then come in coded order
    // libxvid with Xvid's own defaults, else libavcodec's mpeg4. With
    // B-frames libxvid packs each behind its reference, a not-coded frame in
    // its place, and the last pictures give no unit.
    bool xvid = false;
    int grain = 0;  // amplitude of a fixed noise on the luma, as camera sensors show
    // xvidcore's own encoder as Xvid's tools run it (closed groups, B-frame
    // quantiser ratio 150 and offset 100, its rate control at bitRate or a
    // fixed quantiser), bFrames as its max_bframes, drained at the end so
    // that every picture has its unit. packed: DivX-style packed B-frames
    // (then perhaps one unit more, a not-coded frame at the end, or one
    // less: xvidcore's drain of a packed stream may lose its last picture).
    bool xvidcore = false;
    bool packed = false;
};

// The test scene of MediaFactory::TestPicture (plus the grain asked), as
// pictures[i] in display order. Width and height must be even. Throws
// std::runtime_error when the encoder is unavailable or fails.
Mpeg4Stream EncodeMpeg4(int width, int height, int frames, const Mpeg4EncodeOptions& options);

// Simple profile, no B-frames, a fixed quantiser.
inline Mpeg4Stream EncodeMpeg4(int width, int height, int frames, int gop = 25, int qscale = 2) {
    Mpeg4EncodeOptions o;
    o.gop = gop;
    o.qscale = qscale;
    return EncodeMpeg4(width, height, frames, o);
}

// The entries of the MPEG-4 module at path, its one-time start run as the
// library runs it; null entries when the file or an entry is missing.
struct Mpeg4ModuleEntries {
    explicit Mpeg4ModuleEntries(const std::string& path);
    ~Mpeg4ModuleEntries();
    Mpeg4ModuleEntries(const Mpeg4ModuleEntries&) = delete;
    Mpeg4ModuleEntries& operator=(const Mpeg4ModuleEntries&) = delete;
    bool Ok() const { return init && decore && encore; }

    void* handle = nullptr;
    XvidInitFn init = nullptr;
    XvidDecoreFn decore = nullptr;
    XvidEncoreFn encore = nullptr;
};

// Every picture libxvidcore alone gives for the units, in its display-order
// mode (no low delay, every call of each unit, its flush at the end): the
// reference for streams with B-frames, in the order a player shows them.
std::vector<SourcePicture> XvidcoreDisplayOrder(const Mpeg4Stream& s);

// libxvidcore alone, one thread, as an application drives it (low delay, the
// whole unit consumed call by call): the reference the MPEG-4 module's
// pictures are checked and timed against.
class XvidcoreDecoder {
public:
    XvidcoreDecoder();  // throws std::runtime_error
    ~XvidcoreDecoder();
    XvidcoreDecoder(const XvidcoreDecoder&) = delete;
    XvidcoreDecoder& operator=(const XvidcoreDecoder&) = delete;

    // Decodes bytes (readable for kPadding bytes past len) into the planes
    // given, which must hold the stream's size; flags: xvidcore's
    // XVID_DEBLOCKY / XVID_DEBLOCKUV / XVID_DISCONTINUITY. True when a
    // picture came out.
    static constexpr size_t kPadding = 64;
    bool Decode(const uint8_t* bytes, size_t len, uint8_t* y, uint8_t* u, uint8_t* v, int strideY, int strideUV,
                int flags = 0, int brightness = 0);
    // The same into the contiguous 4:2:0 layout of the stream's size, which
    // out takes: a padded copy of unit is made first.
    bool Decode(const std::vector<uint8_t>& unit, std::vector<uint8_t>& out, int flags = 0, int brightness = 0);

    // The size of the last sequence header; 0 before one.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    void* m_handle = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_padded;
};
