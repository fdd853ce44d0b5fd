// libp3gpp.so over libavformat's 3gp muxer.
#include "p3gpp/p3gpp_api.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "p3gpp/h264_order.h"
#include "p3gpp/h264_sps.h"

namespace {
constexpr int kSps = 7;
constexpr int kPps = 8;
constexpr int kIdr = 5;
constexpr int kMaxSide = 16384;
constexpr int kMaxRate = 1000;
// Frames are given in decoding order and shown in the order of their
// picture order counts. A frame's place in display order is known once more
// frames follow it than a stream may reorder (16 at most), or its run of
// counts ended (the next IDR or key frame, the end).
constexpr size_t kReorderWindow = 16;
// A stream whose counts keep a frame waiting longer than this has its
// waiting frames placed as they are.
constexpr size_t kMaxWaiting = 64;

// A frame not written yet: its place in display order once known.
struct Pending {
    AVPacket* pkt = nullptr;
    int64_t place = -1;
};

struct Waiting {
    int64_t poc;
    int64_t serial;  // in decoding order
};

struct Writer {
    AVFormatContext* oc = nullptr;
    AVStream* st = nullptr;
    std::string path;
    int width = 0;
    int height = 0;
    int rate = 0;                                 // as given; 0: the parameter set's timing
    AVRational frameTime{1, P3GPP_DEFAULT_RATE};  // seconds a frame
    int64_t tTime = 0;
    bool paramsSet = false;
    bool headerWritten = false;
    bool failed = false;
    h264::OrderCounter order;
    // Frames from number `written` on, in decoding order, and those of them
    // whose display place is still open.
    std::deque<Pending> pending;
    std::vector<Waiting> waiting;
    int64_t written = 0;
    int64_t nextPlace = 0;
    // Frames wait for their place in a window of this many (none when the
    // counts follow the decoding order by definition).
    size_t window = kReorderWindow;
    // Frames' presentation times lie this many frames behind their places,
    // so that none is presented before it is decoded; -1 until the first
    // frame is written.
    int64_t delay = -1;
    int declaredReorder = -1;

    ~Writer() { DropPending(); }
    void DropPending() {
        for (Pending& p : pending)
            av_packet_free(&p.pkt);
        pending.clear();
        waiting.clear();
    }
};

// The sequence and picture parameter sets of a frame, as a byte stream.
std::vector<uint8_t> ParameterSets(const uint8_t* p, size_t n, bool* pHasSps) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    std::vector<uint8_t> out;
    *pHasSps = false;
    for (const h264::NalUnit& u : h264::SplitAnnexB(p, n)) {
        if (u.Type() != kSps && u.Type() != kPps)
            continue;
        *pHasSps |= u.Type() == kSps;
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), u.data, u.data + u.size);
    }
    return out;
}

bool HasIdr(const uint8_t* p, size_t n) {
    for (const h264::NalUnit& u : h264::SplitAnnexB(p, n)) {
        if (u.Type() == kIdr)
            return true;
    }
    return false;
}

void SetCreationTime(AVFormatContext* oc, int64_t t) {
    const time_t tt = time_t(t);
    struct tm tmv {};
    char text[32];
    if (t > 0 && gmtime_r(&tt, &tmv) && std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &tmv))
        av_dict_set(&oc->metadata, "creation_time", text, 0);
}

// The rate given, else the timing of the parameter set, else the default.
AVRational FrameTime(int rate, const uint8_t* p, size_t n) {
    if (rate > 0)
        return AVRational{1, rate};
    h264::SpsInfo sps;
    if (h264::FindSps(p, n, &sps) && sps.timeScale) {
        AVRational t;
        av_reduce(&t.num, &t.den, 2 * int64_t(sps.unitsInTick), sps.timeScale, INT32_MAX);
        // Between kMaxRate frames a second and one frame a second.
        if (t.num > 0 && t.den > 0 && int64_t(t.num) * kMaxRate >= t.den && t.num <= t.den)
            return t;
    }
    return AVRational{1, P3GPP_DEFAULT_RATE};
}

bool BeginFile(Writer* w, const uint8_t* p, size_t n) {
    bool hasSps = false;
    const std::vector<uint8_t> sets = ParameterSets(p, n, &hasSps);
    if (!hasSps)
        return false;  // the file starts with a frame that carries its parameter sets
    w->frameTime = FrameTime(w->rate, p, n);
    w->st = avformat_new_stream(w->oc, nullptr);
    if (!w->st)
        return w->failed = true, false;
    AVCodecParameters* par = w->st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = w->width;
    par->height = w->height;
    par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return w->failed = true, false;
    std::memcpy(par->extradata, sets.data(), sets.size());
    par->extradata_size = int(sets.size());
    w->st->time_base = w->frameTime;
    w->st->avg_frame_rate = av_inv_q(w->frameTime);
    SetCreationTime(w->oc, w->tTime);
    if (avformat_write_header(w->oc, nullptr) < 0)
        return w->failed = true, false;
    w->headerWritten = true;
    return true;
}

// The waiting frame shown first takes the next display place.
void PlaceNext(Writer* w) {
    auto first = std::min_element(w->waiting.begin(), w->waiting.end(), [](const Waiting& a, const Waiting& b) {
        return a.poc < b.poc || (a.poc == b.poc && a.serial < b.serial);
    });
    w->pending[size_t(first->serial - w->written)].place = w->nextPlace++;
    w->waiting.erase(first);
}

void PlaceAll(Writer* w) {
    while (!w->waiting.empty())
        PlaceNext(w);
}

// How many frames the presentation times lie behind the display places:
// the stream's declared reordering, or the most any frame so far follows
// its place in decoding order.
int64_t PresentationDelay(const Writer* w) {
    std::vector<Waiting> open = w->waiting;
    std::sort(open.begin(), open.end(), [](const Waiting& a, const Waiting& b) { return a.poc < b.poc; });
    int64_t delay = std::max(w->declaredReorder, 0);
    for (size_t i = 0; i < w->pending.size(); ++i) {
        const int64_t serial = w->written + int64_t(i);
        int64_t place = w->pending[i].place;
        if (place < 0) {
            auto it = std::find_if(open.begin(), open.end(), [&](const Waiting& x) { return x.serial == serial; });
            place = w->nextPlace + (it - open.begin());
        }
        delay = std::max(delay, serial - place);
    }
    return delay;
}

// Writes the frames whose place is known, in decoding order: decoded at
// their number, presented at their place. False when a write failed: the
// frames not written yet are dropped, since they may be predicted from it.
bool WriteReady(Writer* w) {
    while (!w->pending.empty() && w->pending.front().place >= 0) {
        if (w->delay < 0)
            w->delay = PresentationDelay(w);
        AVPacket* pkt = w->pending.front().pkt;
        pkt->dts = w->written;
        // A stream that reorders more than it first showed is presented no
        // earlier than decoded.
        pkt->pts = std::max(w->pending.front().place + w->delay, pkt->dts);
        av_packet_rescale_ts(pkt, w->frameTime, w->st->time_base);
        const int r = av_write_frame(w->oc, pkt);
        av_packet_free(&w->pending.front().pkt);
        w->pending.pop_front();
        ++w->written;
        if (r < 0) {
            w->nextPlace += int64_t(w->waiting.size());
            w->written += int64_t(w->pending.size());
            w->DropPending();
            return false;
        }
    }
    return true;
}
}  // namespace

extern "C" {

P3GPP_API void* kq3gp_init(const char* sFileName) {
    if (!sFileName || !*sFileName)
        return nullptr;
    Writer* w = new (std::nothrow) Writer;
    if (!w)
        return nullptr;
    // Always a file: a name is never taken for another protocol.
    const std::string url = std::string("file:") + sFileName;
    if (avformat_alloc_output_context2(&w->oc, nullptr, "3gp", url.c_str()) < 0 || !w->oc) {
        delete w;
        return nullptr;
    }
    if (avio_open(&w->oc->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
        avformat_free_context(w->oc);
        delete w;
        return nullptr;
    }
    w->path = sFileName;
    return w;
}

P3GPP_API int32_t decsps(const uint8_t* pData, int32_t nLen, int32_t* pWidth, int32_t* pHeight) {
    if (!pData || nLen <= 0 || !pWidth || !pHeight)
        return -1;
    int w = 0, h = 0;
    if (!h264::FindSpsSize(pData, size_t(nLen), &w, &h))
        return -1;
    *pWidth = w;
    *pHeight = h;
    return 0;
}

P3GPP_API int32_t kq3gp_setparam(void* hWriter, int32_t nWidth, int32_t nHeight, int32_t nFrameRate, int64_t tTime,
                                 int32_t, int32_t) {
    Writer* w = static_cast<Writer*>(hWriter);
    if (!w || w->headerWritten || nWidth <= 0 || nHeight <= 0 || nWidth > kMaxSide || nHeight > kMaxSide ||
        nFrameRate < 0 || nFrameRate > kMaxRate)
        return -1;
    w->width = nWidth;
    w->height = nHeight;
    w->rate = nFrameRate;
    w->tTime = tTime;
    w->paramsSet = true;
    return 0;
}

P3GPP_API int32_t kq3gp_inputdata(void* hWriter, const uint8_t* pData, int32_t nLen) {
    Writer* w = static_cast<Writer*>(hWriter);
    if (!w || !pData || nLen <= 0 || !w->paramsSet || w->failed)
        return -1;
    if (!w->headerWritten && !BeginFile(w, pData, size_t(nLen)))
        return -1;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, nLen) < 0) {
        av_packet_free(&pkt);
        return -1;
    }
    std::memcpy(pkt->data, pData, size_t(nLen));
    pkt->duration = 1;
    pkt->stream_index = 0;
    if (HasIdr(pData, size_t(nLen)))
        pkt->flags |= AV_PKT_FLAG_KEY;
    h264::FrameOrder order;
    const bool placed = w->order.Frame(pData, size_t(nLen), &order);
    // The counts start again at an IDR picture, and at a key frame that
    // begins the file again after a break: the frames before it are all
    // shown before it.
    if (!placed || order.idr || (order.intra && order.sps))
        PlaceAll(w);
    if (const h264::SpsInfo* sps = w->order.CurrentSps()) {
        w->window = sps->pocType == 2 ? 0 : kReorderWindow;
        w->declaredReorder = sps->reorderFrames;
    }
    const int64_t serial = w->written + int64_t(w->pending.size());
    w->pending.push_back({pkt, -1});
    if (placed) {
        w->waiting.push_back({order.poc, serial});
        while (w->waiting.size() > w->window)
            PlaceNext(w);
    } else {
        w->pending.back().place = w->nextPlace++;  // shown where it comes
    }
    if (w->pending.size() > kMaxWaiting)
        PlaceAll(w);
    return WriteReady(w) ? 0 : -1;
}

P3GPP_API void kq3gp_clean(void* hWriter) {
    Writer* w = static_cast<Writer*>(hWriter);
    if (!w)
        return;
    if (w->headerWritten) {
        PlaceAll(w);
        WriteReady(w);
        av_write_trailer(w->oc);
    }
    avio_closep(&w->oc->pb);
    avformat_free_context(w->oc);
    // A file that never took a frame is no 3GP file: none is left.
    if (!w->headerWritten)
        std::remove(w->path.c_str());
    delete w;
}

}  // extern "C"
