// libdllmpeg4.so over libxvidcore: the decoder and the encoder entries.
//
// The caller's picture has the creation size. A stream that fits in it (its
// coded size, from its last sequence header, no larger either way) is decoded
// straight into that layout, the rest painted black; a larger one is cropped
// from xvidcore's own picture, so nothing is written past the caller's
// buffer. Input is copied behind a zeroed tail, since xvidcore's bit reader
// reads whole words ahead of the last byte it uses.
//
// A stream whose sequence header says it reorders (B-frames) is decoded in
// xvidcore's display-order mode: each reference picture comes out when the
// next one is decoded, the last at a flush. A packed frame (a P- and a
// B-picture together, a not-coded frame in the next one's place) gives two
// pictures; the bytes behind the first wait for the next call, so every call
// gives at most one.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <xvid.h>

#include "mpeg4/mpeg4_api.h"
#include "planar_copy.h"

namespace {
constexpr size_t kInputPadding = 64;
// Sequence headers of larger pictures are refused.
constexpr int kMaxCodedSide = 4096;
// Bytes left behind a picture are kept up to this much; more would only
// come of a stream packing ever more pictures into its frames.
constexpr size_t kMaxPending = size_t(4) << 20;
constexpr uint8_t kVopStart = 0xB6;
constexpr int kBVop = 2;  // vop_coding_type of a B-picture

std::once_flag g_initOnce;
int g_initResult = MPEG4_ERR_FAIL;

int InitOnce(unsigned cpuFlags) {
    std::call_once(g_initOnce, [cpuFlags] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        init.cpu_flags = cpuFlags;
        g_initResult = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0 ? MPEG4_ERR_FAIL : MPEG4_OK;
    });
    return g_initResult;
}

// The bytes of one call behind the kept ones, then kInputPadding zero bytes.
bool PadInput(std::vector<uint8_t>& buf, size_t kept, const void* data, int32_t len) {
    try {
        buf.resize(kept + static_cast<size_t>(len) + kInputPadding);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (len > 0)
        std::memcpy(buf.data() + kept, data, static_cast<size_t>(len));
    std::memset(buf.data() + kept + len, 0, kInputPadding);
    return true;
}

// The position of the first start code 00 00 01 `code` (any code when
// code is 0) in p[0, n), or -1.
long FindStartCode(const uint8_t* p, size_t n, uint8_t code = 0) {
    for (size_t i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (code == 0 || p[i + 3] == code))
            return static_cast<long>(i);
    return -1;
}

// Bits of a header, most significant first; zero past its end.
class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    unsigned Get(int bits) {
        unsigned v = 0;
        for (; bits > 0; --bits, ++m_pos) {
            const size_t byte = m_pos >> 3;
            v = (v << 1) | (byte < m_n ? (m_p[byte] >> (7 - (m_pos & 7))) & 1u : 0u);
        }
        return v;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

// Whether the video object layer header in p[0, n) says its pictures are
// reordered (vol_control_parameters with low_delay 0); one without the
// control parameters is taken as showing each picture as decoded.
bool VolReorders(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 < n; ++i) {
        const long at = FindStartCode(p + i, n - i);
        if (at < 0)
            return false;
        i += static_cast<size_t>(at);
        if ((p[i + 3] & 0xF0) != 0x20)
            continue;
        BitReader bits(p + i + 4, n - i - 4);
        bits.Get(1 + 8);        // random_accessible_vol, video_object_type_indication
        if (bits.Get(1))        // is_object_layer_identifier
            bits.Get(4 + 3);    // verid, priority
        if (bits.Get(4) == 15)  // aspect_ratio_info: extended
            bits.Get(8 + 8);
        if (!bits.Get(1))  // vol_control_parameters
            return false;
        bits.Get(2);  // chroma_format
        return bits.Get(1) == 0;
    }
    return false;
}

// ---- decoder ---------------------------------------------------------

struct DecInstance {
    void* xvid = nullptr;
    int outWidth = 0;  // the caller's layout
    int outHeight = 0;
    // The stream's, from its last sequence header; 0 before one, or after
    // one of a size refused: nothing is shown then.
    int codedWidth = 0;
    int codedHeight = 0;
    std::vector<uint8_t> input;
    bool discontinuity = false;
    int brightness = 0;
    // A picture has come out since the instance began, the stream broke or
    // its size changed: xvidcore then writes its output planes only for calls
    // that give a picture.
    bool settled = false;
    // Each picture comes out as it is decoded: no sequence header said the
    // stream reorders, and no B-picture has come.
    bool lowDelay = true;
    // xvidcore holds a reference picture back, for the flush at the latest.
    bool holding = false;
    // Bytes at the front of input left behind the last picture.
    size_t pending = 0;
};

// Where the next xvidcore call puts a picture: nowhere, the caller's layout,
// or xvidcore's own planes, copied from there into the layout.
enum class Target { kNowhere, kCaller, kOwn };

// Before the first picture of a stream with B-frames (after the instance
// began or a break) xvidcore fills its output with a picture of its own while
// it reports none, and a lone 0x7F byte repeats the last picture the same
// way: such calls keep to xvidcore's planes, which leaves the caller's picture
// untouched when no picture comes.
Target TargetOf(const DecInstance* d, int left) {
    if (d->codedWidth == 0)
        return Target::kNowhere;
    const bool fits = d->codedWidth <= d->outWidth && d->codedHeight <= d->outHeight;
    return fits && d->settled && left > 1 ? Target::kCaller : Target::kOwn;
}

void SetOutput(const DecInstance* d, Target target, uint8_t* caller, xvid_image_t& out) {
    switch (target) {
    case Target::kNowhere:
        out.csp = XVID_CSP_NULL;
        return;
    case Target::kOwn:
        // xvidcore writes its planes' addresses and strides here, but only
        // over a plane given with a stride wide enough, which it never
        // writes to in this mode.
        out.csp = XVID_CSP_INTERNAL;
        out.plane[0] = caller;
        out.stride[0] = d->codedWidth;
        return;
    case Target::kCaller: {
        const PlanarPlanes planes = PlanesOf(caller, d->outWidth, d->outHeight);
        out.csp = XVID_CSP_PLANAR;
        out.plane[0] = planes.pY;
        out.plane[1] = planes.pU;
        out.plane[2] = planes.pV;
        out.stride[0] = d->outWidth;
        out.stride[1] = out.stride[2] = d->outWidth / 2;
        return;
    }
    }
}

// A sequence header of a size refused leaves nothing shown: xvidcore has
// taken the size all the same, and its pictures might not fit the caller's
// layout.
bool TakeCodedSize(DecInstance* d, int w, int h) {
    d->settled = false;
    const bool taken = w > 0 && h > 0 && w <= kMaxCodedSide && h <= kMaxCodedSide;
    d->codedWidth = taken ? w : 0;
    d->codedHeight = taken ? h : 0;
    return taken;
}

int DecCreate(XvidDecCreateParam* p) {
    if (!p)
        return MPEG4_ERR_FAIL;
    p->hInstance = nullptr;
    if (p->nWidth <= 0 || p->nHeight <= 0)
        return MPEG4_ERR_FAIL;
    if (InitOnce(0) != MPEG4_OK)
        return MPEG4_ERR_FAIL;
    DecInstance* d = new (std::nothrow) DecInstance;
    if (!d)
        return MPEG4_ERR_MEMORY;
    d->outWidth = p->nWidth;
    d->outHeight = p->nHeight;
    // xvidcore is given no size: given one, it would decode every stream in
    // that size whatever its sequence header says. The coded size comes from
    // the stream, the output layout stays the creation size.
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    create.num_threads = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || !create.handle) {
        delete d;
        return MPEG4_ERR_FAIL;
    }
    d->xvid = create.handle;
    p->hInstance = d;
    return MPEG4_OK;
}

int GeneralFlags(DecInstance* d, const XvidDecFrameParam* p) {
    int general = 0;
    if (p->nPostFlags & MPEG4_PP_DEBLOCK_Y)
        general |= XVID_DEBLOCKY;
    if (p->nPostFlags & MPEG4_PP_DEBLOCK_UV)
        general |= XVID_DEBLOCKUV;
    if (d->discontinuity) {
        general |= XVID_DISCONTINUITY;
        d->settled = false;
    }
    d->discontinuity = false;
    return general;
}

// What one run of xvidcore calls over the queued bytes gave.
struct Outcome {
    int error = MPEG4_OK;
    Target picture = Target::kNowhere;
    xvid_image_t own{};
    bool tookReference = false;  // an I-, P- or S-picture was decoded
};

// Decodes the n bytes at the front of d->input, call by call, until a
// picture comes out; what a stream that reorders leaves behind it waits.
Outcome DecodeQueued(DecInstance* d, int general, uint8_t* caller, size_t n) {
    Outcome o;
    const uint8_t* data = d->input.data();
    int left = static_cast<int>(n);
    bool stuck = false;
    d->pending = 0;
    // A frame may carry sequence headers before its picture: xvidcore stops
    // after each one, and the coded size follows what it announces.
    while (left > 0 && o.picture == Target::kNowhere) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.general = general | (d->lowDelay ? XVID_LOWDELAY : 0);
        // Once: at each call with it xvidcore forgets the pictures before.
        general &= ~XVID_DISCONTINUITY;
        frame.bitstream = const_cast<uint8_t*>(data);
        frame.length = left;
        const Target target = TargetOf(d, left);
        SetOutput(d, target, caller, frame.output);
        frame.brightness = d->brightness;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(d->xvid, XVID_DEC_DECODE, &frame, &stats);
        if (used < 0) {
            d->settled = false;
            o.error = MPEG4_ERR_FAIL;
            return o;
        }
        const size_t took = static_cast<size_t>(std::min(used, left));
        if (stats.type == XVID_TYPE_VOL) {
            const int w = stats.data.vol.width, h = stats.data.vol.height;
            if ((w != d->codedWidth || h != d->codedHeight) && !TakeCodedSize(d, w, h)) {
                o.error = MPEG4_ERR_MEMORY;
                return o;
            }
            if (VolReorders(data, took))
                d->lowDelay = false;
        } else {
            const long vop = FindStartCode(data, took, kVopStart);
            if (vop >= 0 && static_cast<size_t>(vop) + 4 < took) {
                if ((data[vop + 4] >> 6) == kBVop)
                    d->lowDelay = false;
                else
                    o.tookReference = true;
            }
            if (stats.type > 0 && (target != Target::kOwn || frame.output.plane[0] != caller)) {
                o.picture = target;
                o.own = frame.output;
            }
        }
        if (used == 0) {
            stuck = true;
            break;
        }
        data += took;
        left -= static_cast<int>(took);
    }
    // Behind a picture of a stream that reorders: the next picture's bytes,
    // unless xvidcore takes none of them (they would never go).
    if (left > 0 && !stuck && !d->lowDelay && FindStartCode(data, static_cast<size_t>(left), kVopStart) >= 0) {
        std::memmove(d->input.data(), data, static_cast<size_t>(left));
        d->pending = static_cast<size_t>(left);
    }
    if (o.tookReference && !d->lowDelay)
        d->holding = true;
    return o;
}

// The picture of a run into the caller's layout.
int Deliver(DecInstance* d, const Outcome& o, uint8_t* caller) {
    if (o.picture == Target::kCaller) {
        PadPlanar420(caller, d->outWidth, d->outHeight, d->codedWidth, d->codedHeight);
        d->settled = true;
        return MPEG4_OK;
    }
    const PlanarSource src{d->codedWidth,
                           d->codedHeight,
                           o.own.stride[0],
                           o.own.stride[1],
                           static_cast<const uint8_t*>(o.own.plane[0]),
                           static_cast<const uint8_t*>(o.own.plane[1]),
                           static_cast<const uint8_t*>(o.own.plane[2])};
    if (!CopyPlanar420(src, caller, PlanarSize(d->outWidth, d->outHeight), d->outWidth, d->outHeight))
        return MPEG4_ERR_FAIL;
    d->settled = true;
    return MPEG4_OK;
}

bool ValidFrameParam(const XvidDecFrameParam* p) {
    return p && p->nColorSpace == MPEG4_CSP_I420 && p->pOutput && p->nLength >= 0 && (p->nLength == 0 || p->pBitstream);
}

int DecDecode(DecInstance* d, XvidDecFrameParam* p) {
    if (!ValidFrameParam(p))
        return MPEG4_ERR_FAIL;
    // After a break nothing of before it comes out.
    if (d->discontinuity || d->pending + static_cast<size_t>(p->nLength) > kMaxPending) {
        d->pending = 0;
        d->holding = false;
    }
    if (!PadInput(d->input, d->pending, p->pBitstream, p->nLength))
        return MPEG4_ERR_MEMORY;
    const int general = GeneralFlags(d, p);
    uint8_t* const caller = static_cast<uint8_t*>(p->pOutput);
    const Outcome o = DecodeQueued(d, general, caller, d->pending + static_cast<size_t>(p->nLength));
    if (o.error != MPEG4_OK)
        return o.error;
    if (o.picture == Target::kNowhere)
        return o.tookReference && !d->lowDelay ? MPEG4_DELAYED : MPEG4_NO_PICTURE;
    return Deliver(d, o, caller);
}

// Once no frame follows: the bytes still waiting, then xvidcore's held
// reference picture. With no output, both are forgotten.
int DecFlush(DecInstance* d, XvidDecFrameParam* p) {
    if (!p)
        return MPEG4_ERR_FAIL;
    if (!p->pOutput) {
        d->pending = 0;
        // The next frame must not bring out the picture held back.
        if (d->holding)
            d->discontinuity = true;
        d->holding = false;
        return MPEG4_OK;
    }
    if (p->nColorSpace != MPEG4_CSP_I420)
        return MPEG4_ERR_FAIL;
    // After a break nothing of before it comes out; the break itself waits
    // for the next frame.
    if (d->discontinuity)
        return MPEG4_NO_PICTURE;
    uint8_t* const caller = static_cast<uint8_t*>(p->pOutput);
    const int general = GeneralFlags(d, p);
    if (d->pending > 0) {
        const Outcome o = DecodeQueued(d, general, caller, d->pending);
        if (o.error != MPEG4_OK)
            return o.error;
        if (o.picture != Target::kNowhere)
            return Deliver(d, o, caller);
    }
    if (!d->holding || d->codedWidth == 0)
        return MPEG4_NO_PICTURE;
    d->holding = false;
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.general = general;
    frame.bitstream = nullptr;
    frame.length = -1;  // xvidcore's flush
    const Target target = TargetOf(d, 2);
    SetOutput(d, target, caller, frame.output);
    frame.brightness = d->brightness;
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    if (xvid_decore(d->xvid, XVID_DEC_DECODE, &frame, &stats) < 0 || stats.type <= 0 ||
        (target == Target::kOwn && frame.output.plane[0] == caller))
        return MPEG4_NO_PICTURE;
    Outcome o;
    o.picture = target;
    o.own = frame.output;
    return Deliver(d, o, caller);
}

int DecControl(DecInstance* d, const XvidControlParam* p) {
    if (!p)
        return MPEG4_ERR_FAIL;
    switch (p->nMode) {
    case MPEG4_CTL_DISCONTINUITY:
        d->discontinuity = true;
        return MPEG4_OK;
    case MPEG4_CTL_BRIGHTNESS:
        d->brightness = std::clamp(p->nValue, -128, 127);
        return MPEG4_OK;
    default:
        return MPEG4_ERR_FAIL;
    }
}

void DecDestroy(DecInstance* d) {
    xvid_decore(d->xvid, XVID_DEC_DESTROY, nullptr, nullptr);
    delete d;
}

// ---- encoder ---------------------------------------------------------

struct EncInstance {
    void* xvid = nullptr;
    int width = 0;
    int height = 0;
    xvid_plugin_single_t single{};
    xvid_enc_plugin_t plugin{};
    std::vector<uint8_t> bitstream;  // room for the largest frame xvidcore may write
    bool forceKey = false;
};

int ClampQuant(int q) { return std::clamp(q, 1, 31); }

int MotionPreset(int effort) {
    static const int kPresets[] = {
        0,
        XVID_ME_ADVANCEDDIAMOND16,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE8,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE8 |
            XVID_ME_CHROMA_PVOP,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE8 |
            XVID_ME_CHROMA_PVOP | XVID_ME_EXTSEARCH16,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE8 |
            XVID_ME_CHROMA_PVOP | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8,
    };
    return kPresets[std::clamp(effort, 0, 6)];
}

int EncCreate(XvidEncCreateParam* p) {
    if (!p)
        return MPEG4_ERR_FAIL;
    p->hInstance = nullptr;
    if (p->nWidth <= 0 || p->nHeight <= 0 || (p->nWidth & 1) || (p->nHeight & 1))
        return MPEG4_ERR_FAIL;
    if (InitOnce(0) != MPEG4_OK)
        return MPEG4_ERR_FAIL;
    EncInstance* e = new (std::nothrow) EncInstance;
    if (!e)
        return MPEG4_ERR_MEMORY;
    e->width = p->nWidth;
    e->height = p->nHeight;
    try {
        e->bitstream.resize(static_cast<size_t>(p->nWidth) * p->nHeight * 6 + 65536);
    } catch (const std::bad_alloc&) {
        delete e;
        return MPEG4_ERR_MEMORY;
    }
    e->single.version = XVID_VERSION;
    e->single.bitrate = std::max(p->nBitRate, 1);
    e->single.reaction_delay_factor = p->nReactionDelay;
    e->single.averaging_period = p->nAveragingPeriod;
    e->single.buffer = p->nBuffer;
    e->plugin.func = xvid_plugin_single;
    e->plugin.param = &e->single;

    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.profile = XVID_PROFILE_AS_L4;
    create.width = p->nWidth;
    create.height = p->nHeight;
    create.num_plugins = 1;
    create.plugins = &e->plugin;
    create.max_bframes = 0;  // one coded frame out for every picture in, at once
    create.fincr = std::max(p->nFrameIncrement, 1);
    create.fbase = std::max(p->nFrameBase, 1);
    create.max_key_interval = std::max(p->nMaxKeyInterval, 1);
    for (int i = 0; i < 3; ++i) {
        create.min_quant[i] = ClampQuant(p->nMinQuantizer);
        create.max_quant[i] = std::max(ClampQuant(p->nMaxQuantizer), create.min_quant[i]);
    }
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle) {
        delete e;
        return MPEG4_ERR_FAIL;
    }
    e->xvid = create.handle;
    p->hInstance = e;
    return MPEG4_OK;
}

int EncEncode(EncInstance* e, XvidEncFrameParam* p, XvidEncStats* out) {
    if (!p)
        return MPEG4_ERR_FAIL;
    const int capacity = p->nLength == -1 ? MPEG4_ENC_DEFAULT_CAPACITY : p->nLength;
    p->nLength = -1;
    if (p->nColorSpace != MPEG4_CSP_I420 || !p->pImage || !p->pBitstream || capacity < 0)
        return MPEG4_ERR_FAIL;

    const size_t area = static_cast<size_t>(e->width) * e->height;
    uint8_t* image = static_cast<uint8_t*>(const_cast<void*>(p->pImage));
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    if (p->nGeneral & MPEG4_ENC_MPEGQUANT) {
        frame.vol_flags |= XVID_VOL_MPEGQUANT;
        frame.quant_intra_matrix = const_cast<uint8_t*>(p->pQuantIntra);
        frame.quant_inter_matrix = const_cast<uint8_t*>(p->pQuantInter);
    }
    if (p->nGeneral & MPEG4_ENC_HALFPEL)
        frame.vop_flags |= XVID_VOP_HALFPEL;
    if (p->nGeneral & MPEG4_ENC_INTER4V)
        frame.vop_flags |= XVID_VOP_INTER4V;
    frame.motion = MotionPreset(p->nMotion);
    frame.input.csp = XVID_CSP_PLANAR;
    frame.input.plane[0] = image;
    frame.input.plane[1] = image + area;
    frame.input.plane[2] = image + area * 5 / 4;
    frame.input.stride[0] = e->width;
    frame.input.stride[1] = e->width / 2;
    frame.input.stride[2] = e->width / 2;
    frame.type = p->nIntra == 1 || e->forceKey ? XVID_TYPE_IVOP : p->nIntra == 0 ? XVID_TYPE_PVOP : XVID_TYPE_AUTO;
    frame.quant = p->nQuant > 0 ? ClampQuant(p->nQuant) : 0;
    frame.bitstream = e->bitstream.data();
    frame.length = static_cast<int>(e->bitstream.size());
    xvid_enc_stats_t stats{};
    stats.version = XVID_VERSION;
    const int written = xvid_encore(e->xvid, XVID_ENC_ENCODE, &frame, &stats);
    if (written < 0)
        return MPEG4_ERR_FAIL;
    if (written > capacity) {
        // The decoder of this stream would miss the frame: start afresh.
        e->forceKey = true;
        return MPEG4_ERR_SIZE;
    }
    e->forceKey = false;
    std::memcpy(p->pBitstream, e->bitstream.data(), static_cast<size_t>(written));
    p->nLength = written;
    p->nIntra = (frame.out_flags & XVID_KEYFRAME) ? 1 : 0;
    if (out) {
        out->nQuant = stats.quant;
        out->nHeaderLength = stats.hlength;
        out->nIntraBlocks = stats.kblks;
        out->nInterBlocks = stats.mblks;
        out->nSkippedBlocks = stats.ublks;
    }
    return MPEG4_OK;
}

void EncDestroy(EncInstance* e) {
    xvid_encore(e->xvid, XVID_ENC_DESTROY, nullptr, nullptr);
    delete e;
}
}  // namespace

extern "C" {

int32_t xvid_init_dll(void*, int32_t nOp, void* pParam1, void*) {
    if (nOp != MPEG4_INIT)
        return MPEG4_ERR_FAIL;
    const unsigned cpu = pParam1 ? *static_cast<const uint32_t*>(pParam1) : 0;
    return InitOnce(cpu);
}

int32_t xvid_decore_dll(void* hInstance, int32_t nOp, void* pParam1, void*) {
    DecInstance* d = static_cast<DecInstance*>(hInstance);
    switch (nOp) {
    case MPEG4_DEC_CREATE:
        return DecCreate(static_cast<XvidDecCreateParam*>(pParam1));
    case MPEG4_DEC_DECODE:
        return d ? DecDecode(d, static_cast<XvidDecFrameParam*>(pParam1)) : MPEG4_ERR_FAIL;
    case MPEG4_DEC_DESTROY:
        if (!d)
            return MPEG4_ERR_FAIL;
        DecDestroy(d);
        return MPEG4_OK;
    case MPEG4_DEC_CONTROL:
        return d ? DecControl(d, static_cast<const XvidControlParam*>(pParam1)) : MPEG4_ERR_FAIL;
    case MPEG4_DEC_FLUSH:
        return d ? DecFlush(d, static_cast<XvidDecFrameParam*>(pParam1)) : MPEG4_ERR_FAIL;
    default:
        return MPEG4_ERR_FAIL;
    }
}

int32_t xvid_encore_dll(void* hInstance, int32_t nOp, void* pParam1, void* pParam2) {
    EncInstance* e = static_cast<EncInstance*>(hInstance);
    switch (nOp) {
    case MPEG4_ENC_CREATE:
        return EncCreate(static_cast<XvidEncCreateParam*>(pParam1));
    case MPEG4_ENC_ENCODE:
        return e ? EncEncode(e, static_cast<XvidEncFrameParam*>(pParam1), static_cast<XvidEncStats*>(pParam2))
                 : MPEG4_ERR_FAIL;
    case MPEG4_ENC_DESTROY:
        if (!e)
            return MPEG4_ERR_FAIL;
        EncDestroy(e);
        return MPEG4_OK;
    default:
        return MPEG4_ERR_FAIL;
    }
}

}  // extern "C"
