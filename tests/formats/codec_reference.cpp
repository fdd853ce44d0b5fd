#include "codec_reference.h"

#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {
struct CtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserFree {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using Ctx = std::unique_ptr<AVCodecContext, CtxFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }
}  // namespace

std::vector<uint8_t> EncodeKeyFrame(const EncoderSetup& s) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics
    const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
    if (!codec)
        Fail(s.codec + " is not available");
    Ctx ctx(avcodec_alloc_context3(codec));
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = av_get_pix_fmt(s.pixelFormat.c_str());
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->gop_size = 1;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (s.codec == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        if (!s.profile.empty())
            av_opt_set(ctx->priv_data, "profile", s.profile.c_str(), 0);
        std::string params = "repeat-headers=1:aud=0";
        if (!s.x264Params.empty())
            params += ":" + s.x264Params;
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        Fail(s.codec + " refused the setup");
    Frame frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = s.width;
    frame->height = s.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        Fail("frame buffer");
    // A gradient, so the picture is not trivially flat.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ctx->pix_fmt);
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
        for (int y = 0; y < (plane == 0 ? s.height : AV_CEIL_RSHIFT(s.height, desc->log2_chroma_h)); ++y)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][static_cast<ptrdiff_t>(y) * frame->linesize[plane] + x] =
                    static_cast<uint8_t>(x + y * 3 + plane * 40);
    frame->pts = 0;
    Packet pkt(av_packet_alloc());
    std::vector<uint8_t> out;
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
        Fail(s.codec + " encode");
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        if (out.empty())
            out.assign(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    if (out.empty())
        Fail(s.codec + " gave no packet");
    return out;
}

ReferenceSize H264ParserSize(const std::vector<uint8_t>& unit) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    Ctx ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(AV_CODEC_ID_H264));
    if (!parser)
        Fail("no H.264 parser");
    // The unit twice, so that the parser sees where the first one ends.
    std::vector<uint8_t> bytes = unit;
    bytes.insert(bytes.end(), unit.begin(), unit.end());
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* p = bytes.data();
    int left = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    ReferenceSize r;
    while (left > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, p, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used <= 0)
            break;
        p += used;
        left -= used;
        if (parser->coded_width > 0)
            break;
    }
    r.width = parser->width;
    r.height = parser->height;
    r.codedWidth = parser->coded_width;
    r.codedHeight = parser->coded_height;
    return r;
}

ReferenceSize Mpeg4DecodedSize(const std::vector<uint8_t>& bytes) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    Ctx ctx(avcodec_alloc_context3(codec));
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        Fail("mpeg4 decoder");
    Packet pkt(av_packet_alloc());
    if (av_new_packet(pkt.get(), static_cast<int>(bytes.size())) < 0)
        Fail("packet");
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    ReferenceSize r;
    Frame frame(av_frame_alloc());
    if (avcodec_send_packet(ctx.get(), pkt.get()) == 0) {
        avcodec_send_packet(ctx.get(), nullptr);
        if (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            r.width = r.codedWidth = frame->width;
            r.height = r.codedHeight = frame->height;
        }
    }
    return r;
}
