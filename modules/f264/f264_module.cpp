// libf264.so over libavcodec's H.264 decoder.
//
// Each instance decodes on the caller's thread only (no frame or slice
// threads) and in low-delay mode, so that a complete frame of a stream
// without reordering gives its picture on the same call; a stream with
// B-frames keeps libavcodec's reordering window and its display order. The
// input is copied into a buffer with the zeroed tail that libavcodec's
// bitstream readers may touch.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "f264/f264_api.h"

namespace {
std::atomic<const AVCodec*> g_codec{nullptr};

const AVCodec* H264Codec() {
    const AVCodec* codec = g_codec.load(std::memory_order_acquire);
    if (!codec) {
        // avcodec_find_decoder only reads libavcodec's constant tables, so
        // concurrent or repeated lookups are harmless.
        codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        g_codec.store(codec, std::memory_order_release);
    }
    return codec;
}

// FFmpeg's log output is one process-wide callback. Lines about our own
// decoder contexts go where the library wants its diagnostics; every other
// line (a host that decodes with FFmpeg itself) goes where FFmpeg sends it.
class LogRoute {
public:
    static LogRoute& Get() {
        static LogRoute* route = new LogRoute;  // outlives every decoder thread
        return *route;
    }
    void SetSink(F264LogFn fn) {
        m_sink.store(fn);
        std::call_once(m_installed, [] { av_log_set_callback(&LogRoute::OnLine); });
    }
    void Add(const void* ctx) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ours.insert(ctx);
    }
    void Remove(const void* ctx) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_ours.find(ctx);
        if (it != m_ours.end())
            m_ours.erase(it);
    }

private:
    bool Ours(const void* ctx) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ctx && m_ours.count(ctx) != 0;
    }
    static void OnLine(void* avcl, int level, const char* fmt, va_list vl) {
        LogRoute& r = Get();
        if (!r.Ours(avcl)) {
            av_log_default_callback(avcl, level, fmt, vl);
            return;
        }
        if (level > av_log_get_level())
            return;
        // A line may come in pieces: hand it on whole (cut at the buffer's
        // size). The pieces wait in plain thread-locals: one with a
        // destructor would be registered with the dynamic loader on the
        // decoding thread and dropped there again when the thread ends,
        // both under the loader's lock, which a thread unloading the player
        // holds while it waits for the decoding thread to end.
        thread_local char pending[2048];
        thread_local size_t pendingLen = 0;
        thread_local int printPrefix = 1;
        char piece[1024];
        av_log_format_line2(avcl, level, fmt, vl, piece, sizeof piece, &printPrefix);
        const size_t n = std::min(std::strlen(piece), sizeof pending - 1 - pendingLen);
        std::memcpy(pending + pendingLen, piece, n);
        pendingLen += n;
        const bool full = pendingLen == sizeof pending - 1;
        if (pendingLen == 0 || (pending[pendingLen - 1] != '\n' && !full))
            return;
        if (pending[pendingLen - 1] == '\n')
            --pendingLen;
        pending[pendingLen] = '\0';
        if (F264LogFn sink = r.m_sink.load())
            sink(pending);
        pendingLen = 0;
    }

    std::atomic<F264LogFn> m_sink{nullptr};
    std::once_flag m_installed;
    std::mutex m_mutex;
    std::multiset<const void*> m_ours;  // a freed address may come back at once
};

struct Instance {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;  // the picture handed out last
    std::deque<AVFrame*> ready;  // decoded, not handed out yet
    AVBufferRef* input = nullptr;
    int32_t pictures = 0;
    // Coded pictures libavcodec took and pictures it gave back since it was
    // opened or flushed: what it holds for reordering is the difference.
    int64_t taken = 0;
    int64_t given = 0;
};

void DropReady(Instance* inst) {
    for (AVFrame*& f : inst->ready)
        av_frame_free(&f);
    inst->ready.clear();
}

void Free(Instance* inst) {
    if (!inst)
        return;
    const void* ctx = inst->ctx;
    avcodec_free_context(&inst->ctx);
    LogRoute::Get().Remove(ctx);
    av_packet_free(&inst->packet);
    av_frame_free(&inst->frame);
    DropReady(inst);
    av_buffer_unref(&inst->input);
    delete inst;
}

// Takes every picture libavcodec has ready; false when it had none (or no
// memory for one).
bool ReceiveAll(Instance* inst) {
    bool got = false;
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f)
            return got;
        if (avcodec_receive_frame(inst->ctx, f) < 0) {
            av_frame_free(&f);
            return got;
        }
        inst->ready.push_back(f);
        ++inst->given;
        got = true;
    }
}

// The data holds a coded slice (unit types 1 to 5), so it makes a picture.
bool CarriesPicture(const uint8_t* p, int32_t len) {
    for (int32_t i = 0; i + 3 < len; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1F;
            if (type >= 1 && type <= 5)
                return true;
            i += 2;
        }
    }
    return false;
}

// Forgets what libavcodec holds, references included.
void FlushDecoder(Instance* inst) {
    avcodec_flush_buffers(inst->ctx);
    inst->taken = 0;
    inst->given = 0;
}

// A writable buffer of at least len bytes plus the zeroed padding.
bool PrepareInput(Instance* inst, const uint8_t* data, int32_t len) {
    const size_t need = static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!inst->input || static_cast<size_t>(inst->input->size) < need || !av_buffer_is_writable(inst->input)) {
        av_buffer_unref(&inst->input);
        // Grow in steps so a stream of slowly growing frames reallocates rarely.
        size_t size = need < 65536 ? 65536 : need + need / 2;
        inst->input = av_buffer_alloc(size);
        if (!inst->input)
            return false;
    }
    std::memcpy(inst->input->data, data, static_cast<size_t>(len));
    std::memset(inst->input->data + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
}

bool IsPlanar420(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

bool IsKey(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return f->key_frame != 0;
#endif
}
// The oldest ready picture becomes the one handed out.
int32_t HandOut(Instance* inst, F264Picture* pic) {
    AVFrame* next = inst->ready.front();
    inst->ready.pop_front();
    av_frame_move_ref(inst->frame, next);
    av_frame_free(&next);
    const AVFrame* f = inst->frame;
    if (!IsPlanar420(f->format) || f->width <= 0 || f->height <= 0 || f->linesize[1] != f->linesize[2]) {
        av_frame_unref(inst->frame);
        return F264_ERROR;
    }
    ++inst->pictures;
    pic->nKeyFrame = IsKey(f) ? 1 : 0;
    pic->nPicCount = inst->pictures;
    pic->nWidth = f->width;
    pic->nHeight = f->height;
    pic->nStrideY = f->linesize[0];
    pic->nStrideUV = f->linesize[1];
    pic->pY = f->data[0];
    pic->pU = f->data[1];
    pic->pV = f->data[2];
    pic->nReserved = 0;
    return F264_OK;
}
}  // namespace

extern "C" {

int32_t F264DecInit(void) {
    return H264Codec() ? 0 : -1;
}

void* F264DecOpen(void) {
    const AVCodec* codec = H264Codec();
    if (!codec)
        return nullptr;
    Instance* inst = new (std::nothrow) Instance;
    if (!inst)
        return nullptr;
    inst->ctx = avcodec_alloc_context3(codec);
    inst->packet = av_packet_alloc();
    inst->frame = av_frame_alloc();
    if (!inst->ctx || !inst->packet || !inst->frame) {
        Free(inst);
        return nullptr;
    }
    LogRoute::Get().Add(inst->ctx);
    inst->ctx->thread_count = 1;
    inst->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(inst->ctx, codec, nullptr) < 0) {
        Free(inst);
        return nullptr;
    }
    return inst;
}

int32_t F264DecFrame(void* hDec, const uint8_t* pData, int32_t nLen, F264Picture* pic, int32_t nMode) {
    Instance* inst = static_cast<Instance*>(hDec);
    if (!inst || !pData || nLen <= 0 || !pic || nMode != F264_OUT_I420)
        return F264_ERROR;
    // The planes of the previous picture are released only now.
    av_frame_unref(inst->frame);
    if (!PrepareInput(inst, pData, nLen))
        return F264_ERROR;
    AVPacket* pkt = inst->packet;
    av_packet_unref(pkt);
    pkt->buf = av_buffer_ref(inst->input);
    if (!pkt->buf)
        return F264_ERROR;
    pkt->data = inst->input->data;
    pkt->size = nLen;

    int ret = avcodec_send_packet(inst->ctx, pkt);
    while (ret == AVERROR(EAGAIN)) {
        // Pictures still waiting to be taken: take them, then send again.
        if (!ReceiveAll(inst))
            break;
        ret = avcodec_send_packet(inst->ctx, pkt);
    }
    av_packet_unref(pkt);
    const bool picture = ret >= 0 && CarriesPicture(pData, nLen);
    if (picture)
        ++inst->taken;
    ReceiveAll(inst);
    if (!inst->ready.empty())
        return HandOut(inst, pic);
    if (ret < 0 && ret != AVERROR(EAGAIN))
        return F264_ERROR;
    // No picture came out: the one this frame made is held back for the
    // display order, unless more pictures are missing than the reordering
    // window holds (the frame made none).
    if (picture && inst->ctx->has_b_frames > 0 && inst->taken - inst->given <= inst->ctx->has_b_frames)
        return F264_DELAYED;
    return F264_NO_PICTURE;
}

int32_t F264DecFlush(void* hDec, F264Picture* pic, int32_t nMode) {
    Instance* inst = static_cast<Instance*>(hDec);
    if (!inst || (pic && nMode != F264_OUT_I420))
        return F264_ERROR;
    av_frame_unref(inst->frame);
    const bool holds = inst->taken > inst->given;
    if (!pic) {
        DropReady(inst);
        if (holds)
            FlushDecoder(inst);
        return F264_NO_PICTURE;
    }
    if (inst->ready.empty() && holds) {
        // The end of the stream: libavcodec gives what it holds, and takes
        // frames again only once flushed.
        if (avcodec_send_packet(inst->ctx, nullptr) == 0)
            ReceiveAll(inst);
        FlushDecoder(inst);
    }
    if (inst->ready.empty())
        return F264_NO_PICTURE;
    return HandOut(inst, pic);
}

int32_t F264DecClose(void* hDec) {
    if (!hDec)
        return -1;
    Free(static_cast<Instance*>(hDec));
    return 0;
}

int32_t F264DecRelease(void) {
    return 0;
}

void F264DecSetLog(F264LogFn fn) {
    LogRoute::Get().SetSink(fn);
}

}  // extern "C"
