/*
 * Makes test media with libavcodec: synthetic pictures encoded by libx264, G.711 sound and tones,
 * plus decoders and a PSNR measure to check results against. Both H.264 entry points configure a
 * context from OpenX264 and pass it to Encode with a picture function; Encode opens it, feeds the
 * pictures in display order and keeps them beside the access units. Failed setup or encoding
 * throws, and the smart pointers free the libav objects on that path too.
 */
#include "support/media_factory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {
// The libav free functions take the address of a pointer and set it to null; here that is the
// deleter's own copy, which unique_ptr no longer needs.
struct CodecCtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecCtx = std::unique_ptr<AVCodecContext, CodecCtxFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// With err left at 0 the message stands alone; otherwise the libav error text follows it.
[[noreturn]] void Fail(const std::string& what, int err = 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    if (err)
        av_strerror(err, text, sizeof text);
    throw std::runtime_error(what + (err ? std::string(": ") + text : std::string()));
}

// Takes packets until the encoder has none ready, which may be at once while it holds pictures
// back. Packets come in decoding order, and pts is the picture's index in display order, because
// Encode numbers the frames from 0.
void Drain(AVCodecContext* ctx, AVPacket* pkt, H264Stream& out) {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        H264AccessUnit unit;
        unit.bytes.assign(pkt->data, pkt->data + pkt->size);
        unit.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        unit.display = static_cast<int>(pkt->pts);
        out.units.push_back(std::move(unit));
        av_packet_unref(pkt);
    }
}

// Always mono, 8,000 Hz and 16-bit samples on the PCM side, for encoder and decoder alike.
CodecCtx OpenG711(bool alaw, bool encoder) {
    AVCodecID id = alaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
    const AVCodec* codec = encoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (!codec)
        Fail("no G.711 codec");
    CodecCtx ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0)
        Fail("G.711 open", r);
    return ctx;
}

// Parameter sets before every IDR, key frames only where the GOP says.
constexpr const char* kX264Params = "repeat-headers=1:scenecut=0:aud=0";

CodecCtx OpenX264(int width, int height, int fps, int gop) {
    // The bitwise OR is odd if either size is odd. 4:2:0 chroma planes have half the width and
    // height, so both must be even.
    if (width <= 0 || height <= 0 || (width | height) & 1 || fps <= 0 || gop <= 0)
        throw std::invalid_argument("H.264 encoding: even positive sizes, a frame rate and a GOP are needed");
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        Fail("libx264 is not available");
    // The context is returned unopened, so that callers can still set B-frames, rate control and
    // private options; Encode opens it.
    CodecCtx ctx(avcodec_alloc_context3(codec));
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->gop_size = gop;
    // Equal minimum and maximum key frame distances, with scene cuts off, fix the key frames: a
    // GOP of 25 puts them at pictures 0, 25, 50 and so on.
    ctx->keyint_min = gop;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(ctx->priv_data, "x264-params", kX264Params, 0);
    return ctx;
}

// Opens the encoder as set up and encodes frames pictures of the scene.
H264Stream Encode(AVCodecContext* ctx, int frames, int gop,
                  SourcePicture (*picture)(int width, int height, int index)) {
    // Options must be set before this call, since x264 reads them while opening.
    if (int r = avcodec_open2(ctx, ctx->codec, nullptr); r < 0)
        Fail("libx264 open", r);
    const int width = ctx->width, height = ctx->height;
    H264Stream out;
    out.width = width;
    out.height = height;
    out.fps = ctx->framerate.num;
    out.gop = gop;
    out.bFrames = ctx->max_b_frames;
    Frame frame(av_frame_alloc());
    Packet pkt(av_packet_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (int r = av_frame_get_buffer(frame.get(), 0); r < 0)
        Fail("frame buffer", r);
    for (int i = 0; i < frames; ++i) {
        SourcePicture pic = picture(width, height, i);
        // The encoder may still hold a reference to the last picture's buffer. This gives the
        // frame a buffer of its own in that case; without it the copy below could alter a picture
        // not yet encoded.
        if (int r = av_frame_make_writable(frame.get()); r < 0)
            Fail("frame writable", r);
        const uint8_t* planes[3] = {pic.Y(), pic.U(), pic.V()};
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? width / 2 : width;
            const int h = plane ? height / 2 : height;
            // Copied row by row because libav may pad its rows: linesize can exceed the picture
            // width, while the source planes are packed.
            for (int r = 0; r < h; ++r)
                std::memcpy(frame->data[plane] + static_cast<ptrdiff_t>(r) * frame->linesize[plane],
                            planes[plane] + static_cast<size_t>(r) * w, static_cast<size_t>(w));
        }
        // Ties each packet to its source picture, also when B-frames change the order of the
        // packets.
        frame->pts = i;
        if (int r = avcodec_send_frame(ctx, frame.get()); r < 0)
            Fail("libx264 encode", r);
        Drain(ctx, pkt.get(), out);
        out.pictures.push_back(std::move(pic));
    }
    // A null frame starts the flush; the encoder then gives up the pictures it was still holding.
    avcodec_send_frame(ctx, nullptr);
    Drain(ctx, pkt.get(), out);
    // One unit per picture is what lets a unit's display number serve as an index into pictures.
    if (out.units.size() != out.pictures.size())
        Fail("libx264 gave " + std::to_string(out.units.size()) + " frames for " + std::to_string(frames));
    return out;
}

}  // namespace

// A smooth gradient with a bright box that moves 5 pixels right and 3 down per picture, wrapping
// at the edges. At 704 x 576 the box is 96 wide, so picture 200 has it at x = 1000 % 608 = 392 and
// y = 600 % 480 = 120. The gradient stays below 200, so the box at 220 stands out everywhere.
SourcePicture MediaFactory::TestPicture(int width, int height, int index) {
    SourcePicture p;
    p.width = width;
    p.height = height;
    p.data.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
    uint8_t* y = p.data.data();
    const int box = std::max(4, std::min(width, height) / 6);
    const int bx = (index * 5) % std::max(1, width - box);
    const int by = (index * 3) % std::max(1, height - box);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            int v = 40 + (c * 100) / std::max(1, width) + (r * 60) / std::max(1, height);
            if (c >= bx && c < bx + box && r >= by && r < by + box)
                v = 220;
            y[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(v);
        }
    }
    const int cw = width / 2, ch = height / 2;
    uint8_t* u = p.data.data() + p.LumaSize();
    // U takes a quarter as many bytes as the luma, so V starts five quarters of the luma size in.
    uint8_t* v = p.data.data() + p.LumaSize() * 5 / 4;
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            u[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(80 + (c * 80) / std::max(1, cw));
            v[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(180 - (r * 80) / std::max(1, ch));
        }
    }
    return p;
}

SourcePicture MediaFactory::CameraPicture(int width, int height, int index) {
    SourcePicture p;
    p.width = width;
    p.height = height;
    p.data.resize(static_cast<size_t>(width) * height * 3 / 2);
    // The same noise sequence for a given picture, whatever was made before.
    uint32_t seed = 0x9e3779b9u * static_cast<uint32_t>(index + 1);
    // Every call advances the shared seed, so the order of the loops and calls below is part of
    // the result: one call more or fewer changes all the samples after it.
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 29) - 3;  // -3..4
    };
    uint8_t* y = p.data.data();
    const int box = std::max(8, std::min(width, height) / 5);
    const int span = std::max(1, width + box);
    // Runs from -box, just out of view, to width - 1. At 704 x 576 the box is 115 and the span
    // 819, so at 7 pixels a picture the crossing repeats every 117 pictures.
    const int bx = (index * 7) % span - box;  // a car crossing, again and again
    const int by = height / 2;
    // Steps 2 pixels a picture, out and back over 50 pictures: the offset is 48 at picture 24, 50
    // at 25, 48 at 26 and 0 again at 50.
    const int px = width / 3 + (index % 50 < 25 ? index % 25 : 25 - index % 25) * 2;  // someone pacing
    const int py = height / 4;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Fixed scenery: bricks, paving and foliage, fine enough to cost bits.
            int v = 60 + ((c / 16 + r / 8) % 2) * 40 + ((c * 7 + r * 13) % 23) + ((c ^ r) & 15);
            if (c >= bx && c < bx + box && r >= by && r < by + box / 2)
                v = 200 - ((c - bx) % 9) * 6;
            if (c >= px && c < px + box / 4 && r >= py && r < py + box)
                v = 30 + (r - py) % 11;
            v += noise();
            y[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    const int cw = width / 2, ch = height / 2;
    uint8_t* u = p.data.data() + p.LumaSize();
    uint8_t* v = p.data.data() + p.LumaSize() * 5 / 4;
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            // No clamp is needed: with noise, U stays within 107 to 130 and V within 127 to 146.
            u[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(110 + (c * 3 + r) % 17 + noise());
            v[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(130 + (c + r * 5) % 13 + noise());
        }
    }
    return p;
}

// Up to bFrames B-frames between references; zero latency would take them
// away, and Baseline has none.
void AllowBFrames(AVCodecContext* ctx, int bFrames) {
    if (bFrames < 0)
        throw std::invalid_argument("H.264 encoding: a B-frame count of 0 or more is needed");
    ctx->max_b_frames = bFrames;
}

H264Stream MediaFactory::EncodeH264(int width, int height, int frames, int fps, int gop, int bFrames,
                                    const H264Options& options) {
    CodecCtx ctx = OpenX264(width, height, fps, gop);
    AllowBFrames(ctx.get(), bFrames);
    // Without B-frames the encoder is tuned to hold nothing back, so a packet follows each
    // picture.
    if (bFrames == 0)
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // A profile given by the caller wins. Otherwise B-frames decide, since baseline would not
    // allow them.
    const std::string profile = !options.profile.empty() ? options.profile : bFrames == 0 ? "baseline" : "main";
    av_opt_set(ctx->priv_data, "profile", profile.c_str(), 0);
    av_opt_set(ctx->priv_data, "crf", "16", 0);
    // Setting the option again replaces the earlier string, so the base parameters are repeated in
    // front. With "cabac=0" the encoder gets "repeat-headers=1:scenecut=0:aud=0:cabac=0".
    if (!options.x264Params.empty())
        av_opt_set(ctx->priv_data, "x264-params", (kX264Params + std::string(":") + options.x264Params).c_str(), 0);
    return Encode(ctx.get(), frames, gop, TestPicture);
}

H264Stream MediaFactory::EncodeCameraH264(int width, int height, int frames, int bitRate, int fps, int gop,
                                          int bFrames) {
    if (bitRate <= 0)
        throw std::invalid_argument("EncodeCameraH264: a positive bit rate is needed");
    CodecCtx ctx = OpenX264(width, height, fps, gop);
    AllowBFrames(ctx.get(), bFrames);
    // Constant bit rate over about a second, as cameras send.
    ctx->bit_rate = bitRate;
    ctx->rc_max_rate = bitRate;
    ctx->rc_buffer_size = bitRate;
    // Main profile even without B-frames, and no zero-latency tune, so the encoder may return
    // packets late; the flush in Encode collects them.
    av_opt_set(ctx->priv_data, "profile", "main", 0);
    return Encode(ctx.get(), frames, gop, CameraPicture);
}

// Counts the pictures, from the first in display order, that the first n units cover without a
// gap. With display numbers 0, 3, 1, 2 the answer is 1 after two units, 2 after three and 4 after
// all four. Display numbers must be below the number of units, as Encode makes them; an n past the
// end counts all units.
size_t H264Stream::SettledPictures(size_t n) const {
    std::vector<bool> seen(units.size());
    for (size_t i = 0; i < n && i < units.size(); ++i)
        seen[static_cast<size_t>(units[i].display)] = true;
    size_t settled = 0;
    while (settled < seen.size() && seen[settled])
        ++settled;
    return settled;
}

std::vector<SourcePicture> MediaFactory::DecodeH264(const std::vector<H264AccessUnit>& units, size_t* beforeDrain) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        Fail("no H.264 decoder");
    CodecCtx ctx(avcodec_alloc_context3(codec));
    ctx->thread_count = 1;  // the same pictures as with threads, in a fixed order of work
    if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0)
        Fail("H.264 decoder open", r);
    std::vector<SourcePicture> out;
    Packet pkt(av_packet_alloc());
    Frame frame(av_frame_alloc());
    // Empties the decoder after each packet, so it has room for the next one. Rows are copied
    // without libav's padding into packed planes, in the layout the source pictures use, so the
    // two can be compared byte by byte. This expects 8-bit 4:2:0 output.
    auto take = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            SourcePicture p;
            p.width = frame->width;
            p.height = frame->height;
            p.data.resize(static_cast<size_t>(p.width) * p.height * 3 / 2);
            uint8_t* to[3] = {p.data.data(), p.data.data() + p.LumaSize(), p.data.data() + p.LumaSize() * 5 / 4};
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane ? p.width / 2 : p.width;
                const int h = plane ? p.height / 2 : p.height;
                for (int r = 0; r < h; ++r)
                    std::memcpy(to[plane] + static_cast<size_t>(r) * w,
                                frame->data[plane] + static_cast<ptrdiff_t>(r) * frame->linesize[plane],
                                static_cast<size_t>(w));
            }
            out.push_back(std::move(p));
            av_frame_unref(frame.get());
        }
    };
    for (const H264AccessUnit& unit : units) {
        // av_new_packet also allocates the zeroed padding that libav decoders need behind the
        // data; pointing the packet at the unit's own bytes would lack it.
        if (int r = av_new_packet(pkt.get(), static_cast<int>(unit.bytes.size())); r < 0)
            Fail("packet", r);
        std::memcpy(pkt->data, unit.bytes.data(), unit.bytes.size());
        avcodec_send_packet(ctx.get(), pkt.get());
        av_packet_unref(pkt.get());
        take();
    }
    // Taken before the flush, so it counts the pictures that came out while units were still
    // arriving, without those the decoder held for reordering.
    if (beforeDrain)
        *beforeDrain = out.size();
    avcodec_send_packet(ctx.get(), nullptr);
    take();
    return out;
}

std::vector<uint8_t> MediaFactory::G711Encode(const std::vector<int16_t>& pcm, bool alaw) {
    std::vector<uint8_t> out;
    if (pcm.empty())
        return out;
    CodecCtx ctx = OpenG711(alaw, true);
    Frame frame(av_frame_alloc());
    Packet pkt(av_packet_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 8000;
    av_channel_layout_default(&frame->ch_layout, 1);
    // Format, channel layout and sample count must all be set before av_frame_get_buffer, which
    // sizes the buffer from them. The whole input goes in as one frame, and each sample becomes
    // one byte.
    frame->nb_samples = static_cast<int>(pcm.size());
    if (int r = av_frame_get_buffer(frame.get(), 0); r < 0)
        Fail("audio frame buffer", r);
    std::memcpy(frame->data[0], pcm.data(), pcm.size() * sizeof(int16_t));
    if (int r = avcodec_send_frame(ctx.get(), frame.get()); r < 0)
        Fail("G.711 encode", r);
    // G.711 has no delay, so the output is complete without a flush.
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        out.insert(out.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    return out;
}

std::vector<int16_t> MediaFactory::G711Decode(const std::vector<uint8_t>& codes, bool alaw) {
    std::vector<int16_t> out;
    if (codes.empty())
        return out;
    CodecCtx ctx = OpenG711(alaw, false);
    Packet pkt(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (int r = av_new_packet(pkt.get(), static_cast<int>(codes.size())); r < 0)
        Fail("packet", r);
    std::memcpy(pkt->data, codes.data(), codes.size());
    if (int r = avcodec_send_packet(ctx.get(), pkt.get()); r < 0)
        Fail("G.711 decode", r);
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
        const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
        // With one channel, nb_samples is also the number of values: 160 codes give 160 samples.
        out.insert(out.end(), s, s + frame->nb_samples);
        av_frame_unref(frame.get());
    }
    return out;
}

// Starts at phase 0, so the first sample is 0. At 8,000 Hz a 1,000 Hz tone repeats every 8 samples
// and peaks at sample 2. The amplitude must fit 16 bits, at most 32,767.
std::vector<int16_t> MediaFactory::Tone(int sampleRate, double hz, size_t samples, int amplitude) {
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sampleRate)));
    return out;
}

double MediaFactory::Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    // 99 dB stands for "identical" here and below, where a zero sum would mean dividing by zero.
    if (n == 0)
        return 99.0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    // The mean squared error is sum / n, put under the squared peak of 255. If every byte is off
    // by 1 the result is about 48.1 dB, and off by 5 about 34.2 dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}
