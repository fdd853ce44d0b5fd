// libf264.so over libavcodec's H.264 decoder.
//
// Each instance decodes on the caller's thread only (no frame or slice
// threads) and in low-delay mode, so that a complete frame of a stream
// without reordering gives its picture on the same call; a stream with
// B-frames keeps libavcodec's reordering window and its display order. The
// input is copied into a buffer with the zeroed tail that libavcodec's
// bitstream readers may touch.
//
// libavcodec gives the pictures it holds for reordering only by draining,
// after which it must start afresh. So that a stream may go on after a
// drain, an instance keeps the frames since the last IDR picture (or since
// it started afresh) and decodes them again, unseen, before the next frame;
// pictures handed out already, and any that would now come out of display
// order, are dropped. Each frame's place in display order (its picture
// order count) tells them, and tells which held pictures a drain in a
// pause may hand out: only those that no frame still to come can precede.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "f264/f264_api.h"
#include "p3gpp/h264_order.h"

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

// Frames kept for decoding again after a drain: at most this many bytes and
// frames since the group's start, else the stream waits for its next key
// frame instead.
constexpr size_t kKeptBytes = 8u << 20;
constexpr size_t kKeptFrames = 600;
// The usual distance of the counts of two pictures shown one after the
// other, until the stream shows its own.
constexpr int64_t kUsualStep = 2;
// Places of frames kept besides the group's, for pictures still held.
constexpr int64_t kPlacesKept = 64;

// A frame's place in display order: within a group (from an IDR picture,
// or from where the instance started afresh, to the next), by its count.
struct Place {
    bool known = false;
    int64_t group = 0;
    int64_t poc = 0;
};

struct Picture {
    AVFrame* frame;
    bool drained;  // given by a drain, not by libavcodec's own reordering
};

struct Kept {
    int64_t serial;
    bool picture;
    std::vector<uint8_t> bytes;
};

struct Instance {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;   // the picture handed out last
    std::deque<Picture> ready;  // decoded, not handed out yet
    AVBufferRef* input = nullptr;
    int32_t pictures = 0;
    // Coded pictures libavcodec took and pictures it gave back since it was
    // opened or flushed: what it holds for reordering is the difference.
    int64_t taken = 0;
    int64_t given = 0;

    h264::OrderCounter order;
    int64_t serial = 0;  // the number the next frame gets (its packet's pts)
    std::map<int64_t, Place> places;
    int64_t group = 0;
    bool fresh = true;  // the next frame starts a group
    int64_t groupMinPoc = 0;
    // The frames of the current group while they can be decoded again.
    std::vector<Kept> kept;
    size_t keptBytes = 0;
    bool keptWhole = true;
    // Drained: the kept frames decode again before the next frame.
    bool replayDue = false;
    // After a drain, pictures up to the one handed out last come again.
    bool resuming = false;
    bool anyShown = false;
    Place lastShown;
    int64_t step = 0;  // the count distance of pictures shown in a row; 0 unknown
};

void DropReady(Instance* inst) {
    for (Picture& p : inst->ready)
        av_frame_free(&p.frame);
    inst->ready.clear();
}

void ForgetKept(Instance* inst) {
    inst->kept.clear();
    inst->kept.shrink_to_fit();
    inst->keptBytes = 0;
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

Place PlaceOf(const Instance* inst, const AVFrame* f) {
    auto it = inst->places.find(f->pts);
    return it == inst->places.end() ? Place{} : it->second;
}

// After a drain, a picture shown already, or one that would now come after
// a later one, is dropped.
bool ShownBefore(const Instance* inst, const Place& p) {
    const Place& last = inst->lastShown;
    return inst->anyShown && p.known && last.known &&
           (p.group < last.group || (p.group == last.group && p.poc <= last.poc));
}

// Takes every picture libavcodec has ready; false when it had none (or no
// memory for one).
bool ReceiveAll(Instance* inst, bool drained = false) {
    bool got = false;
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f)
            return got;
        if (avcodec_receive_frame(inst->ctx, f) < 0) {
            av_frame_free(&f);
            return got;
        }
        ++inst->given;
        got = true;
        if (inst->resuming) {
            if (ShownBefore(inst, PlaceOf(inst, f))) {
                av_frame_free(&f);
                continue;
            }
            inst->resuming = false;
        }
        inst->ready.push_back({f, drained});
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

// A seek or a key frame to wait for: nothing before it is decoded again.
void StartAfresh(Instance* inst) {
    inst->fresh = true;
    inst->resuming = false;
    inst->anyShown = false;
    ForgetKept(inst);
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

bool IsPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

bool IsKey(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return f->key_frame != 0;
#endif
}
// The oldest ready picture becomes the one handed out.
int32_t HandOut(Instance* inst, F264Picture* pic) {
    AVFrame* next = inst->ready.front().frame;
    inst->ready.pop_front();
    av_frame_move_ref(inst->frame, next);
    av_frame_free(&next);
    const AVFrame* f = inst->frame;
    const Place place = PlaceOf(inst, f);
    if (place.known && inst->anyShown && inst->lastShown.known && place.group == inst->lastShown.group &&
        place.poc > inst->lastShown.poc) {
        const int64_t d = place.poc - inst->lastShown.poc;
        inst->step = inst->step == 0 ? d : std::min(inst->step, d);
    }
    inst->lastShown = place;
    inst->anyShown = true;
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

// The frame's place in display order, and whether it starts a group.
bool NoteFrame(Instance* inst, const uint8_t* data, int32_t len, bool picture) {
    h264::FrameOrder order;
    const bool placed = inst->order.Frame(data, size_t(len), &order) && picture;
    const bool newGroup = inst->fresh || (placed && order.idr);
    if (newGroup) {
        ++inst->group;
        inst->fresh = false;
        ForgetKept(inst);
        inst->keptWhole = true;
        inst->groupMinPoc = INT64_MAX;
    }
    if (placed)
        inst->groupMinPoc = std::min(inst->groupMinPoc, order.poc);
    if (picture)
        inst->places[inst->serial] = Place{placed, inst->group, placed ? order.poc : 0};
    // The places of the kept frames, and of the pictures libavcodec may
    // still hold.
    const int64_t firstKept = inst->kept.empty() ? inst->serial : inst->kept.front().serial;
    const int64_t from = std::min(firstKept, inst->serial - kPlacesKept);
    inst->places.erase(inst->places.begin(), inst->places.lower_bound(from));
    return newGroup;
}

// The frame is kept for decoding again while its group fits the bounds and
// every picture in it has a known place; only in a stream that reorders
// (once decoded, the frame told libavcodec so), since only such a stream is
// ever drained.
void Keep(Instance* inst, const uint8_t* data, int32_t len, bool picture, int64_t serial) {
    if (!inst->keptWhole)
        return;
    auto place = inst->places.find(serial);
    const bool placed = !picture || (place != inst->places.end() && place->second.known);
    if (inst->ctx->has_b_frames == 0 || !placed || inst->keptBytes + size_t(len) > kKeptBytes ||
        inst->kept.size() >= kKeptFrames) {
        inst->keptWhole = false;
        ForgetKept(inst);
        return;
    }
    inst->kept.push_back({serial, picture, std::vector<uint8_t>(data, data + len)});
    inst->keptBytes += size_t(len);
}

// Sends one frame, numbered by its packet's time stamp; libavcodec's result.
int SendFrame(Instance* inst, const uint8_t* data, int32_t len, int64_t serial) {
    if (!PrepareInput(inst, data, len))
        return AVERROR(ENOMEM);
    AVPacket* pkt = inst->packet;
    av_packet_unref(pkt);
    pkt->buf = av_buffer_ref(inst->input);
    if (!pkt->buf)
        return AVERROR(ENOMEM);
    pkt->data = inst->input->data;
    pkt->size = len;
    pkt->pts = serial;
    int ret = avcodec_send_packet(inst->ctx, pkt);
    while (ret == AVERROR(EAGAIN)) {
        // Pictures still waiting to be taken: take them, then send again.
        if (!ReceiveAll(inst))
            break;
        ret = avcodec_send_packet(inst->ctx, pkt);
    }
    av_packet_unref(pkt);
    return ret;
}

// A drained picture that no frame still to come can precede: its group is
// complete, or it follows the picture shown last by the stream's usual
// step, or it is its group's first.
bool Settled(const Instance* inst, const Picture& p) {
    if (!p.drained)
        return true;
    const Place place = PlaceOf(inst, p.frame);
    if (!place.known)
        return false;
    if (place.group < inst->group)
        return true;
    const Place& last = inst->lastShown;
    if (inst->anyShown && last.known && last.group == place.group)
        return place.poc - last.poc <= (inst->step != 0 ? inst->step : kUsualStep);
    return place.poc == inst->groupMinPoc;
}
}  // namespace

extern "C" {

int32_t F264DecInit(void) { return H264Codec() ? 0 : -1; }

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
    const bool picture = CarriesPicture(pData, nLen);
    const bool newGroup = NoteFrame(inst, pData, nLen, picture);
    if (inst->replayDue) {
        // Drained: the frames since the group's start decode again unseen,
        // unless this frame starts a group of its own.
        inst->replayDue = false;
        if (!newGroup) {
            for (const Kept& k : inst->kept) {
                if (SendFrame(inst, k.bytes.data(), int32_t(k.bytes.size()), k.serial) >= 0 && k.picture)
                    ++inst->taken;
                ReceiveAll(inst);
            }
        }
    }
    const int64_t serial = inst->serial++;
    const int ret = SendFrame(inst, pData, nLen, serial);
    Keep(inst, pData, nLen, picture, serial);
    if (ret >= 0 && picture)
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
    const bool pause = (nMode & F264_FLUSH_PAUSE) != 0;
    if (!inst || (pic && (nMode & ~F264_FLUSH_PAUSE) != F264_OUT_I420))
        return F264_ERROR;
    av_frame_unref(inst->frame);
    const bool holds = inst->taken > inst->given;
    if (!pic) {
        DropReady(inst);
        if (holds)
            FlushDecoder(inst);
        inst->replayDue = false;
        StartAfresh(inst);
        return F264_NO_PICTURE;
    }
    if (inst->ready.empty() && holds) {
        // libavcodec gives what it holds, and takes frames again only once
        // flushed.
        if (avcodec_send_packet(inst->ctx, nullptr) == 0)
            ReceiveAll(inst, true);
        FlushDecoder(inst);
        inst->replayDue = true;
        inst->resuming = inst->keptWhole;
    }
    if (!inst->ready.empty()) {
        // In a pause, what a frame still to come may precede waits: it
        // comes again once the frames behind it are decoded.
        if (!pause || !inst->keptWhole || Settled(inst, inst->ready.front()))
            return HandOut(inst, pic);
        DropReady(inst);
    }
    if (inst->replayDue && !inst->keptWhole) {
        // Nothing to decode again from: the stream goes on from a key frame.
        inst->replayDue = false;
        StartAfresh(inst);
        return F264_NO_PICTURE;
    }
    return F264_GOES_ON;
}

int32_t F264DecClose(void* hDec) {
    if (!hDec)
        return -1;
    Free(static_cast<Instance*>(hDec));
    return 0;
}

int32_t F264DecRelease(void) { return 0; }

void F264DecSetLog(F264LogFn fn) { LogRoute::Get().SetSink(fn); }

}  // extern "C"
