/*
 * Makes MPEG-4 test streams from a deterministic scene and decodes such streams with xvidcore.
 * Encoding goes either straight to xvidcore or through libavcodec; both ways feed pictures in
 * display order, drain the encoder for what it held back, and return the source pictures beside
 * the coded units. Decoding is either unit by unit, with a picture given back at once, or over a
 * whole stream in the order xvidcore shows it. xvid_global has to run before an encoder or decoder
 * is created, so each path sees to that first. A separate loader looks up a module's entries at
 * run time.
 */
#include "support/mpeg4_media.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <xvid.h>

namespace {
// Owns the three libavcodec objects, so they are freed when Fail throws as well. The free
// functions accept pointers that are still null, which covers a setup that stopped halfway.
struct Av {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    ~Av() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("EncodeMpeg4: " + what); }

// Takes packets until the encoder wants more input or, after the drain, has reached its end; both
// end the loop alike. One picture sent may yield no packet while the encoder holds it for
// B-frames.
void TakePackets(Av& av, Mpeg4Stream& out) {
    while (avcodec_receive_packet(av.ctx, av.pkt) == 0) {
        out.units.push_back(
            {std::vector<uint8_t>(av.pkt->data, av.pkt->data + av.pkt->size), (av.pkt->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(av.pkt);
    }
}

// A fixed pattern of noise, the same for every picture of a size, as a
// sensor's fixed-pattern noise; each picture also moves it by its index so
// that predicted pictures carry residuals.
void AddGrain(SourcePicture& pic, int amplitude, int index) {
    // The seed depends on the index alone, so a picture's grain is the same in every run but
    // differs from its neighbours'.
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(index) * 2654435761u;
    uint8_t* y = pic.data.data();
    for (size_t i = 0; i < pic.LumaSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. With amplitude 3, a byte of 200 gives 200 % 7 - 3 = 1, and the range is -3 to
        // 3.
        const int noise = static_cast<int>((state >> 24) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
        // Clamped so that bright or dark samples don't wrap: 254 + 3 stays 255 instead of becoming
        // 1.
        y[i] = static_cast<uint8_t>(std::clamp(y[i] + noise, 0, 255));
    }
}

SourcePicture ScenePicture(int width, int height, int index, int grain) {
    SourcePicture pic = MediaFactory::TestPicture(width, height, index);
    if (grain > 0)
        AddGrain(pic, grain, index);
    return pic;
}

Mpeg4Stream EncodeXvidcore(int width, int height, int frames, const Mpeg4EncodeOptions& o) {
    xvid_gbl_init_t init{};
    // xvidcore checks the version field of the structures it is handed, so each one below is
    // stamped before its call.
    init.version = XVID_VERSION;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0)
        Fail("xvid_global");
    // Single-pass rate control, attached only when a bit rate is asked for. The plugin entry
    // points at this structure, so both must still exist when the encoder is created.
    xvid_plugin_single_t single{};
    single.version = XVID_VERSION;
    single.bitrate = o.bitRate;
    xvid_enc_plugin_t plugin{xvid_plugin_single, &single};
    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.width = width;
    create.height = height;
    // Each picture lasts fincr / fbase = 1/25 s, which has to agree with the fps reported in the
    // result.
    create.fincr = 1;
    create.fbase = 25;
    if (o.bitRate > 0) {
        create.num_plugins = 1;
        create.plugins = &plugin;
    }
    create.max_bframes = o.bFrames;
    // B-frames get a coarser quantizer than their references: the references' mean times 1.5, plus
    // 1. References at 4 give 7.
    create.bquant_ratio = 150;
    create.bquant_offset = 100;
    create.max_key_interval = o.gop;
    // A closed GOP keeps B-frames from being predicted across a key picture. Packed puts a
    // reference and the B-frame after it into one chunk.
    create.global = XVID_GLOBAL_CLOSED_GOP | (o.packed ? XVID_GLOBAL_PACKED : 0);
    // One entry each for I, P and B pictures.
    for (int i = 0; i < 3; ++i) {
        create.min_quant[i] = 2;
        create.max_quant[i] = 31;
    }
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || !create.handle)
        Fail("xvidcore create");
    Mpeg4Stream out;
    out.width = width;
    out.height = height;
    out.fps = 25;
    out.gop = o.gop;
    out.bFrames = o.bFrames;
    // Four times the raw 4:2:0 size, plus 64 KiB for headers and tiny pictures: 176 x 144 gives
    // 217600 bytes. It is reused by each call, so units are copied out of it.
    std::vector<uint8_t> bitstream(size_t(width) * height * 6 + 65536);
    // One call a picture, then calls without one until the encoder has given
    // back every picture it held for its B-frames.
    for (int i = 0; i < 2 * frames + 16; ++i) {
        xvid_enc_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT | XVID_VOP_HQACPRED;
        frame.motion = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                       XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
        frame.type = XVID_TYPE_AUTO;
        // 0 leaves the quantizer to the rate control plugin; otherwise the fixed one applies.
        frame.quant = o.bitRate > 0 ? 0 : o.qscale;
        frame.bitstream = bitstream.data();
        frame.length = int(bitstream.size());
        // Declared outside the branch because frame.input keeps bare pointers into its data until
        // the encode call returns.
        SourcePicture pic;
        if (i < frames) {
            pic = ScenePicture(width, height, i, o.grain);
            frame.input.csp = XVID_CSP_PLANAR;
            frame.input.plane[0] = const_cast<uint8_t*>(pic.Y());
            frame.input.plane[1] = const_cast<uint8_t*>(pic.U());
            frame.input.plane[2] = const_cast<uint8_t*>(pic.V());
            frame.input.stride[0] = width;
            frame.input.stride[1] = frame.input.stride[2] = width / 2;
        } else {
            frame.input.csp = XVID_CSP_NULL;
        }
        xvid_enc_stats_t stats{};
        stats.version = XVID_VERSION;
        const int n = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, &stats);
        // An error while pictures are still going in is a real failure, and the handle has no
        // owner to free it, so it is destroyed before the throw. Later, a negative result is taken
        // as the end of the drain.
        if (n < 0 && i < frames) {
            xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
            Fail("xvidcore encode");
        }
        if (n < 0 && i >= frames)
            break;  // drained
        // 0 means the encoder kept the picture for later, so there is no unit to store.
        if (n > 0)
            out.units.push_back({std::vector<uint8_t>(bitstream.begin(), bitstream.begin() + n),
                                 (frame.out_flags & XVID_KEYFRAME) != 0});
        if (i < frames)
            out.pictures.push_back(std::move(pic));
    }
    xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
    for (size_t i = 0; i < out.units.size(); ++i)
        out.units[i].display = int(i);
    return out;
}
}  // namespace

Mpeg4Stream EncodeMpeg4(int width, int height, int frames, const Mpeg4EncodeOptions& o) {
    // 4:2:0 chroma halves both sides. The or of the sizes is odd as soon as one of them is: 176 |
    // 145 = 177.
    if (width <= 0 || height <= 0 || (width | height) & 1 || o.gop <= 0 || o.bFrames < 0 || o.grain < 0)
        Fail("even positive sizes and a GOP are needed");
    if (o.xvidcore) {
        Mpeg4Stream s = EncodeXvidcore(width, height, frames, o);
        // Packed, the encoder's drain may send the last reference alone, its
        // B-frames and a not-coded frame behind it, or lose the last picture.
        const size_t most = std::max(s.units.size(), s.pictures.size());
        // Larger minus smaller keeps the unsigned difference from wrapping. Ten units for eleven
        // pictures pass only when packed with B-frames.
        const size_t least = std::min(s.units.size(), s.pictures.size());
        if (most - least > (o.packed && o.bFrames > 0 ? 1u : 0u))
            Fail("xvidcore gave " + std::to_string(s.units.size()) + " units for " + std::to_string(s.pictures.size()) +
                 " pictures");
        return s;
    }
    // libxvid has to be asked for by name, since a search by codec ID returns whichever MPEG-4
    // encoder is registered first.
    const AVCodec* codec = o.xvid ? avcodec_find_encoder_by_name("libxvid") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        Fail(o.xvid ? "no libxvid encoder" : "no mpeg4 encoder");
    Av av;
    av.ctx = avcodec_alloc_context3(codec);
    av.frame = av_frame_alloc();
    av.pkt = av_packet_alloc();
    if (!av.ctx || !av.frame || !av.pkt)
        Fail("out of memory");
    av.ctx->width = width;
    av.ctx->height = height;
    av.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    av.ctx->time_base = AVRational{1, 25};
    av.ctx->gop_size = o.gop;
    av.ctx->max_b_frames = o.bFrames;
    av.ctx->thread_count = 1;
    if (o.bitRate > 0) {
        av.ctx->bit_rate = o.bitRate;
    } else {
        // Fixed quantizer: libavcodec wants it in lambda units, 118 to a step, so qscale 4 becomes
        // 472. The flag makes the encoder heed it, and each frame carries the same value below.
        av.ctx->flags |= AV_CODEC_FLAG_QSCALE;
        av.ctx->global_quality = FF_QP2LAMBDA * o.qscale;
    }
    if (avcodec_open2(av.ctx, codec, nullptr) < 0)
        Fail("open");
    av.frame->format = AV_PIX_FMT_YUV420P;
    av.frame->width = width;
    av.frame->height = height;
    if (av_frame_get_buffer(av.frame, 0) < 0)
        Fail("frame buffer");

    Mpeg4Stream out;
    out.width = width;
    out.height = height;
    out.fps = 25;
    out.gop = o.gop;
    for (int i = 0; i < frames; ++i) {
        SourcePicture pic = ScenePicture(width, height, i, o.grain);
        // The encoder may still refer to the buffer of an earlier picture. This call then gives
        // the frame a new one, without which the copy below would overwrite a picture waiting to
        // be coded.
        if (av_frame_make_writable(av.frame) < 0)
            Fail("frame writable");
        const uint8_t* planes[3] = {pic.Y(), pic.U(), pic.V()};
        for (int p = 0; p < 3; ++p) {
            // Copied row by row because the frame's rows may be padded to a linesize wider than
            // the picture, while the source planes have no gaps.
            const int w = p ? width / 2 : width, h = p ? height / 2 : height;
            for (int r = 0; r < h; ++r)
                std::memcpy(av.frame->data[p] + static_cast<ptrdiff_t>(r) * av.frame->linesize[p],
                            planes[p] + static_cast<size_t>(r) * w, static_cast<size_t>(w));
        }
        av.frame->pts = i;
        if (o.bitRate <= 0)
            av.frame->quality = av.ctx->global_quality;
        if (avcodec_send_frame(av.ctx, av.frame) < 0)
            Fail("encode");
        TakePackets(av, out);
        out.pictures.push_back(std::move(pic));
    }
    // A null frame starts the drain, which releases the pictures still held for B-frames.
    avcodec_send_frame(av.ctx, nullptr);
    TakePackets(av, out);
    // libxvid packs each B-frame behind its reference (a not-coded frame then
    // holds its place) and keeps the last ones at the end.
    if (o.xvid ? out.units.size() > out.pictures.size() || out.units.empty() : out.units.size() != out.pictures.size())
        Fail("frames lost");
    return out;
}

// ---- the module's entries -------------------------------------------

Mpeg4ModuleEntries::Mpeg4ModuleEntries(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
    // module's names from serving other libraries loaded afterwards.
    handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    // dlsym gives null for a name the module lacks, so an entry has to be tested before it is
    // called, as init is below.
    init = reinterpret_cast<XvidInitFn>(dlsym(handle, "xvid_init_dll"));
    decore = reinterpret_cast<XvidDecoreFn>(dlsym(handle, "xvid_decore_dll"));
    encore = reinterpret_cast<XvidEncoreFn>(dlsym(handle, "xvid_encore_dll"));
    uint32_t zero = 0;
    if (init)
        init(nullptr, MPEG4_INIT, &zero, nullptr);
}

Mpeg4ModuleEntries::~Mpeg4ModuleEntries() {
    // The entry pointers lead into the module and must not be called after this.
    if (handle)
        dlclose(handle);
}

// ---- libxvidcore alone -----------------------------------------------

XvidcoreDecoder::XvidcoreDecoder() {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0)
        throw std::runtime_error("xvid_global");
    // No size is set here: the decoder learns it from the stream's VOL header, and DecodeCalls
    // passes it on.
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || !create.handle)
        throw std::runtime_error("xvid_decore create");
    m_handle = create.handle;
}

XvidcoreDecoder::~XvidcoreDecoder() { xvid_decore(m_handle, XVID_DEC_DESTROY, nullptr, nullptr); }

namespace {
// One unit call by call; target names the planes of the next call, or false
// while there is nowhere to put a picture.
bool DecodeCalls(void* handle, int& width, int& height, const uint8_t* bytes, size_t len, int flags, int brightness,
                 const std::function<bool(xvid_image_t&)>& target) {
    // A unit can take several calls, since a VOL header ends one by itself. If it uses 30 of 500
    // bytes, the size is stored and the next call gets the other 470, with target now able to lay
    // out its planes. The first picture ends the work, and bytes behind it are not decoded.
    int left = static_cast<int>(len);
    const uint8_t* at = bytes;
    while (left > 0) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        // Low delay has each picture given out by its own call, where the decoder would otherwise
        // hold references back for reordering.
        frame.general = XVID_LOWDELAY | flags;
        // A discontinuity applies to the start of the unit only; repeated, it would also break the
        // calls that continue it.
        flags &= ~XVID_DISCONTINUITY;
        frame.bitstream = const_cast<uint8_t*>(at);
        frame.length = left;
        frame.brightness = brightness;
        if (!target(frame.output))
            frame.output.csp = XVID_CSP_NULL;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(handle, XVID_DEC_DECODE, &frame, &stats);
        if (used < 0)
            throw std::runtime_error("xvid_decore decode");
        // The VOL type is negative and picture types are positive, so a call that found neither
        // falls through and the loop goes on.
        if (stats.type == XVID_TYPE_VOL) {
            width = stats.data.vol.width;
            height = stats.data.vol.height;
        } else if (stats.type > 0) {
            return true;
        }
        // Without progress the same bytes would be tried forever.
        if (used == 0)
            break;
        at += used;
        // The decoder may count bytes beyond the unit's end, and min stops left at 0 then.
        left -= std::min(used, left);
    }
    return false;
}
}  // namespace

bool XvidcoreDecoder::Decode(const uint8_t* bytes, size_t len, uint8_t* y, uint8_t* u, uint8_t* v, int strideY,
                             int strideUV, int flags, int brightness) {
    // These planes are offered from the first call, before the size is known here, so the caller
    // must have made them large enough for the stream.
    return DecodeCalls(m_handle, m_width, m_height, bytes, len, flags, brightness, [&](xvid_image_t& out) {
        out.csp = XVID_CSP_PLANAR;
        out.plane[0] = y;
        out.plane[1] = u;
        out.plane[2] = v;
        out.stride[0] = strideY;
        out.stride[1] = out.stride[2] = strideUV;
        return true;
    });
}

bool XvidcoreDecoder::Decode(const std::vector<uint8_t>& unit, std::vector<uint8_t>& out, int flags, int brightness) {
    // xvidcore's bit reader looks ahead of its position, so the unit is copied in front of zero
    // bytes it may read. The length passed on is still the unit's own.
    m_padded.assign(unit.size() + kPadding, 0);
    std::copy(unit.begin(), unit.end(), m_padded.begin());
    return DecodeCalls(m_handle, m_width, m_height, m_padded.data(), unit.size(), flags, brightness,
                       [&](xvid_image_t& image) {
                           // Until a VOL header has been seen there is no size to allocate, and
                           // out stays as it was. DecodeCalls updates the members by reference, so
                           // the next call of this lambda sees them.
                           if (m_width <= 0 || m_height <= 0)
                               return false;
                           // For 176 x 144 the area is 25344: 38016 bytes in all, U at 25344 and V
                           // at 31680.
                           const size_t area = static_cast<size_t>(m_width) * m_height;
                           out.assign(area * 3 / 2, 0);
                           image.csp = XVID_CSP_PLANAR;
                           image.plane[0] = out.data();
                           image.plane[1] = out.data() + area;
                           image.plane[2] = out.data() + area * 5 / 4;
                           image.stride[0] = m_width;
                           image.stride[1] = image.stride[2] = m_width / 2;
                           return true;
                       });
}

std::vector<SourcePicture> XvidcoreDisplayOrder(const Mpeg4Stream& s) {
    // Serves only for its constructor's xvid_global call; the decoding uses a handle of its own,
    // with no state from earlier units.
    XvidcoreDecoder keep;  // xvidcore started
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || !create.handle)
        throw std::runtime_error("xvid_decore create");
    std::vector<SourcePicture> out;
    SourcePicture pic;
    pic.width = s.width;
    pic.height = s.height;
    const size_t area = size_t(s.width) * size_t(s.height);
    // Unlike DecodeCalls, this leaves low delay off, so a reference comes out only once the
    // B-frames shown before it have. The picture given back may thus belong to an earlier unit
    // than the bytes passed in.
    auto call = [&](const uint8_t* at, int len) {
        pic.data.assign(area * 3 / 2, 0);
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = const_cast<uint8_t*>(at);
        frame.length = len;
        frame.output.csp = XVID_CSP_PLANAR;
        frame.output.plane[0] = pic.data.data();
        frame.output.plane[1] = pic.data.data() + area;
        frame.output.plane[2] = pic.data.data() + area * 5 / 4;
        frame.output.stride[0] = s.width;
        frame.output.stride[1] = frame.output.stride[2] = s.width / 2;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
        // pic is overwritten by the next call, so a copy is stored, and only when a picture came
        // out.
        if (stats.type > 0 && stats.type != XVID_TYPE_VOL)
            out.push_back(pic);
        return used;
    };
    std::vector<uint8_t> padded;
    for (const H264AccessUnit& u : s.units) {
        padded.assign(u.bytes.size() + XvidcoreDecoder::kPadding, 0);
        std::copy(u.bytes.begin(), u.bytes.end(), padded.begin());
        // Goes on through the whole unit, as a packed one holds several pictures. When the first
        // call uses 600 of 900 bytes, left is 300 and the next starts at offset 600.
        for (int left = int(u.bytes.size()), used = 0; left > 0; left -= used) {
            used = call(padded.data() + (u.bytes.size() - size_t(left)), left);
            if (used <= 0)
                break;
        }
    }
    // A negative length tells xvidcore that the stream is over, and it gives out the reference it
    // still holds. Without this the last picture would be missing.
    call(nullptr, -1);
    xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    return out;
}
