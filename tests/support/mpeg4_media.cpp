#include "support/mpeg4_media.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {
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

void TakePackets(Av& av, Mpeg4Stream& out) {
    while (avcodec_receive_packet(av.ctx, av.pkt) == 0) {
        out.units.push_back({std::vector<uint8_t>(av.pkt->data, av.pkt->data + av.pkt->size),
                             (av.pkt->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(av.pkt);
    }
}
}  // namespace

Mpeg4Stream EncodeMpeg4(int width, int height, int frames, int gop, int qscale) {
    if (width <= 0 || height <= 0 || (width | height) & 1 || gop <= 0)
        Fail("even positive sizes and a GOP are needed");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        Fail("no mpeg4 encoder");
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
    av.ctx->gop_size = gop;
    av.ctx->max_b_frames = 0;
    av.ctx->thread_count = 1;
    av.ctx->flags |= AV_CODEC_FLAG_QSCALE;
    av.ctx->global_quality = FF_QP2LAMBDA * qscale;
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
    out.gop = gop;
    for (int i = 0; i < frames; ++i) {
        SourcePicture pic = MediaFactory::TestPicture(width, height, i);
        if (av_frame_make_writable(av.frame) < 0)
            Fail("frame writable");
        const uint8_t* planes[3] = {pic.Y(), pic.U(), pic.V()};
        for (int p = 0; p < 3; ++p) {
            const int w = p ? width / 2 : width, h = p ? height / 2 : height;
            for (int r = 0; r < h; ++r)
                std::memcpy(av.frame->data[p] + static_cast<ptrdiff_t>(r) * av.frame->linesize[p],
                            planes[p] + static_cast<size_t>(r) * w, static_cast<size_t>(w));
        }
        av.frame->pts = i;
        av.frame->quality = av.ctx->global_quality;
        if (avcodec_send_frame(av.ctx, av.frame) < 0)
            Fail("encode");
        TakePackets(av, out);
        out.pictures.push_back(std::move(pic));
    }
    avcodec_send_frame(av.ctx, nullptr);
    TakePackets(av, out);
    if (out.units.size() != out.pictures.size())
        Fail("frames lost");
    return out;
}
