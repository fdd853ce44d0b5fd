// libdllmpeg4.so over libxvidcore: the decoder and the encoder entries.
//
// Decoding goes through a scratch picture of the coded size, which follows
// every sequence header, and only then into the caller's picture in the
// creation size, so a stream whose size differs from the configured one is
// cropped or padded and never written past the caller's buffer. Input is
// copied behind a zeroed tail, since xvidcore's bit reader reads whole words
// ahead of the last byte it uses.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <xvid.h>

#include "planar_copy.h"
#include "mpeg4/mpeg4_api.h"

namespace {
constexpr size_t kInputPadding = 64;
// Larger sequence headers are refused rather than given a scratch picture.
constexpr int kMaxCodedSide = 4096;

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

int Align16(int v) { return (v + 15) & ~15; }

// The bytes of one call, behind kInputPadding zero bytes.
bool PadInput(std::vector<uint8_t>& buf, const void* data, int32_t len) {
    try {
        buf.resize(static_cast<size_t>(len) + kInputPadding);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (len > 0)
        std::memcpy(buf.data(), data, static_cast<size_t>(len));
    std::memset(buf.data() + len, 0, kInputPadding);
    return true;
}

// ---- decoder ---------------------------------------------------------

struct DecInstance {
    void* xvid = nullptr;
    int outWidth = 0;   // the caller's layout
    int outHeight = 0;
    int codedWidth = 0;  // the stream's, from its last sequence header
    int codedHeight = 0;
    int stride = 0;      // of the scratch luma; chroma has half
    std::vector<uint8_t> scratch;  // empty until the first sequence header
    std::vector<uint8_t> input;
    bool discontinuity = false;
    int brightness = 0;
};

// Refused, the scratch is dropped: xvidcore has taken the size all the same,
// and its pictures would not fit the old scratch. Nothing is shown then until
// a sequence header of a size taken.
bool SizeScratch(DecInstance* d, int w, int h) {
    d->scratch.clear();
    d->codedWidth = d->codedHeight = d->stride = 0;
    if (w <= 0 || h <= 0 || w > kMaxCodedSide || h > kMaxCodedSide)
        return false;
    // Macroblock-aligned, so whatever xvidcore writes of edge blocks fits.
    const int stride = Align16(w);
    const size_t rows = static_cast<size_t>(Align16(h));
    const size_t luma = static_cast<size_t>(stride) * rows;
    try {
        d->scratch.assign(luma + luma / 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A fresh scratch is black until the first picture lands in it.
    std::memset(d->scratch.data(), 16, luma);
    std::memset(d->scratch.data() + luma, 128, luma / 2);
    d->codedWidth = w;
    d->codedHeight = h;
    d->stride = stride;
    return true;
}

uint8_t* ScratchU(DecInstance* d) {
    return d->scratch.data() + static_cast<size_t>(d->stride) * Align16(d->codedHeight);
}
uint8_t* ScratchV(DecInstance* d) {
    return ScratchU(d) + static_cast<size_t>(d->stride / 2) * (Align16(d->codedHeight) / 2);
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

int DecDecode(DecInstance* d, XvidDecFrameParam* p) {
    if (!p || p->nColorSpace != MPEG4_CSP_I420 || !p->pOutput || p->nLength < 0 ||
        (p->nLength > 0 && !p->pBitstream))
        return MPEG4_ERR_FAIL;
    if (!PadInput(d->input, p->pBitstream, p->nLength))
        return MPEG4_ERR_MEMORY;

    int general = XVID_LOWDELAY;
    if (p->nPostFlags & MPEG4_PP_DEBLOCK_Y)
        general |= XVID_DEBLOCKY;
    if (p->nPostFlags & MPEG4_PP_DEBLOCK_UV)
        general |= XVID_DEBLOCKUV;
    if (d->discontinuity)
        general |= XVID_DISCONTINUITY;
    d->discontinuity = false;

    const uint8_t* data = d->input.data();
    int left = p->nLength;
    bool picture = false;
    // A frame may carry sequence headers before its picture: xvidcore stops
    // after each one, and the scratch follows the size it announces.
    while (left > 0 && !picture) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.general = general;
        frame.bitstream = const_cast<uint8_t*>(data);
        frame.length = left;
        if (d->scratch.empty()) {
            // No sequence header yet: nothing can be shown.
            frame.output.csp = XVID_CSP_NULL;
        } else {
            frame.output.csp = XVID_CSP_PLANAR;
            frame.output.plane[0] = d->scratch.data();
            frame.output.plane[1] = ScratchU(d);
            frame.output.plane[2] = ScratchV(d);
            frame.output.stride[0] = d->stride;
            frame.output.stride[1] = d->stride / 2;
            frame.output.stride[2] = d->stride / 2;
        }
        frame.brightness = d->brightness;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(d->xvid, XVID_DEC_DECODE, &frame, &stats);
        if (used < 0)
            return MPEG4_ERR_FAIL;
        if (stats.type == XVID_TYPE_VOL) {
            const int w = stats.data.vol.width, h = stats.data.vol.height;
            if ((w != d->codedWidth || h != d->codedHeight) && !SizeScratch(d, w, h))
                return MPEG4_ERR_MEMORY;
        } else if (stats.type > 0) {
            picture = !d->scratch.empty();
        }
        if (used == 0)
            break;
        data += used;
        left -= std::min(used, left);
    }
    if (!picture)
        return MPEG4_NO_PICTURE;
    PlanarSource src{d->codedWidth, d->codedHeight, d->stride, d->stride / 2,
                     d->scratch.data(), ScratchU(d), ScratchV(d)};
    const size_t size = PlanarSize(d->outWidth, d->outHeight);
    return CopyPlanar420(src, static_cast<uint8_t*>(p->pOutput), size, d->outWidth, d->outHeight) ? MPEG4_OK
                                                                                                  : MPEG4_ERR_FAIL;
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
    frame.type = p->nIntra == 1 || e->forceKey ? XVID_TYPE_IVOP
                 : p->nIntra == 0             ? XVID_TYPE_PVOP
                                              : XVID_TYPE_AUTO;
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
