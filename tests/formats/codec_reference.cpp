/*
 * Gets reference results from the libav libraries: it encodes one key frame, reads picture sizes
 * out of H.264 or MPEG-4 bytes, and splits a file held in memory into packets while counting
 * decoded pictures. The calls share no state but libav's process-wide log level, which the encoder
 * and the file reader set. Encoder, parser and decoder setup errors throw through Fail, whereas an
 * unreadable file shows only as an unset opened flag in the result.
 */
#include "codec_reference.h"

#include <algorithm>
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
// libav's free functions take the address of a pointer and null it; here that is the deleter's own
// parameter, which is enough because unique_ptr drops its copy itself.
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
    // With every picture intra and no B-frames, the first packet out is a complete key frame.
    ctx->gop_size = 1;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (s.codec == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        if (!s.profile.empty())
            av_opt_set(ctx->priv_data, "profile", s.profile.c_str(), 0);
        // repeat-headers puts the parameter sets in the packet itself, so the returned bytes can
        // be parsed alone. The caller's key=value pairs follow after a colon, and a repeated key
        // overrides these.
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
    // The buffer is sized from format, width and height, so those must be set first.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        Fail("frame buffer");
    // A gradient, so the picture is not trivially flat.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ctx->pix_fmt);
    // Rows are filled to their full linesize, padding included, and values wrap at 256: plane 1, y
    // 2, x 5 gives 5 + 6 + 40 = 51. Chroma heights round up, so with 4:2:0 a height of 35 has 18
    // chroma rows.
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
        for (int y = 0; y < (plane == 0 ? s.height : AV_CEIL_RSHIFT(s.height, desc->log2_chroma_h)); ++y)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][static_cast<ptrdiff_t>(y) * frame->linesize[plane] + x] = static_cast<uint8_t>(
                    x + y * 3 + plane * 40);
    frame->pts = 0;
    Packet pkt(av_packet_alloc());
    std::vector<uint8_t> out;
    // The null frame starts the flush; without it an encoder with lookahead could keep the only
    // picture to itself.
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
        Fail(s.codec + " encode");
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        // Only the first packet is returned; later ones are drained and dropped.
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
    // The parser may read past the end of its input, so zeroed padding follows the data and is
    // left out of the count below.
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
        // The coded width turns positive once a sequence header has been parsed, and nothing
        // further is needed.
        if (parser->coded_width > 0)
            break;
    }
    // Width and height are after cropping, the coded sizes in whole macroblocks: 1080 lines are
    // typically coded as 1088.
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
    // av_new_packet also allocates the zeroed padding that decoders require after the data.
    if (av_new_packet(pkt.get(), static_cast<int>(bytes.size())) < 0)
        Fail("packet");
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    ReferenceSize r;
    Frame frame(av_frame_alloc());
    if (avcodec_send_packet(ctx.get(), pkt.get()) == 0) {
        // Flushing makes the decoder release a picture it holds back for reordering. If nothing
        // decodes, the result stays as constructed.
        avcodec_send_packet(ctx.get(), nullptr);
        if (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            r.width = r.codedWidth = frame->width;
            r.height = r.codedHeight = frame->height;
        }
    }
    return r;
}

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

namespace {
// Borrows the vector, which must outlive the reader. pos never exceeds the size, or the unsigned
// subtraction in ReadMemory would wrap.
struct MemoryInput {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const size_t left = in->bytes->size() - in->pos;
    // The end must be reported as AVERROR_EOF, not as a count of zero.
    if (left == 0)
        return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    std::memcpy(buf, in->bytes->data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t size = static_cast<int64_t>(in->bytes->size());
    // A size query moves nothing. It has to be tested before the mask below, which would turn it
    // into SEEK_SET.
    if (whence == AVSEEK_SIZE)
        return size;
    // The mask strips libav's extra flag bits. With 100 bytes, SEEK_END and -20 lead to 80;
    // seeking to exactly 100 is allowed and the next read reports the end.
    int64_t to = (whence & 3) == SEEK_CUR   ? static_cast<int64_t>(in->pos) + offset
                 : (whence & 3) == SEEK_END ? size + offset
                                            : offset;
    if (to < 0 || to > size)
        return -1;
    in->pos = static_cast<size_t>(to);
    return to;
}
}  // namespace

// Without parse, packets come out as the demuxer cut them and no decoder is opened, so no pictures
// are counted.
ReadStreams ReadWithLibavformat(const std::vector<uint8_t>& file, const char* format, bool parse) {
    // Unparsed H.264 pieces make the stream probe's decoder complain.
    av_log_set_level(parse ? AV_LOG_ERROR : AV_LOG_FATAL);
    ReadStreams out;
    MemoryInput in{&file};
    const int ioSize = 4096;
    auto* ioBuf = static_cast<uint8_t*>(av_malloc(ioSize));
    AVIOContext* io = avio_alloc_context(ioBuf, ioSize, 0, &in, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO | (parse ? 0 : AVFMT_FLAG_NOPARSE);
    // A failed open frees the context and nulls fmt, so the second call must not run then; the
    // close at the end accepts null.
    if (avformat_open_input(&fmt, nullptr, av_find_input_format(format), nullptr) == 0 &&
        avformat_find_stream_info(fmt, nullptr) >= 0) {
        out.opened = true;
        int videoIndex = -1;
        Ctx decoder;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters* par = fmt->streams[i]->codecpar;
            // The first video stream wins, while for audio the last one does.
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
                videoIndex = static_cast<int>(i);
                out.videoCodec = par->codec_id;
                out.width = par->width;
                out.height = par->height;
                const AVCodec* codec = parse ? avcodec_find_decoder(par->codec_id) : nullptr;
                if (codec) {
                    decoder.reset(avcodec_alloc_context3(codec));
                    avcodec_parameters_to_context(decoder.get(), par);
                    decoder->thread_count = 1;
                    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
                        decoder.reset();
                }
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                out.audioCodec = par->codec_id;
            }
        }
        Packet pkt(av_packet_alloc());
        Frame frame(av_frame_alloc());
        // Runs after every send, since a decoder with unread pictures may refuse more input.
        auto drain = [&] {
            while (decoder && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                ++out.decodedPictures;
                av_frame_unref(frame.get());
            }
        };
        while (av_read_frame(fmt, pkt.get()) >= 0) {
            const bool video = pkt->stream_index == videoIndex;
            // Packets of all streams are kept in reading order; those of a second video stream are
            // marked as not video.
            out.packets.push_back({video, {pkt->data, pkt->data + pkt->size}, (pkt->flags & AV_PKT_FLAG_KEY) != 0});
            if (video && decoder) {
                avcodec_send_packet(decoder.get(), pkt.get());
                drain();
            }
            av_packet_unref(pkt.get());
        }
        if (decoder) {
            // The null packet brings out the pictures still delayed in the decoder.
            avcodec_send_packet(decoder.get(), nullptr);
            drain();
        }
    }
    // With custom I/O, closing the input leaves io alone, so it is freed here, after its last
    // user. libavformat may have replaced the buffer, hence io->buffer and not ioBuf.
    avformat_close_input(&fmt);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return out;
}
