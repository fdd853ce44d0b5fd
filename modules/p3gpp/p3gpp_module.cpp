// libp3gpp.so over libavformat's 3gp muxer.
#include "p3gpp/p3gpp_api.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "p3gpp/h264_sps.h"

namespace {
constexpr int kSps = 7;
constexpr int kPps = 8;
constexpr int kIdr = 5;
constexpr int kMaxSide = 16384;
constexpr int kMaxRate = 1000;

struct Writer {
    AVFormatContext* oc = nullptr;
    AVStream* st = nullptr;
    std::string path;
    int width = 0;
    int height = 0;
    int rate = 0;  // as given; 0: the parameter set's timing
    AVRational frameTime{1, P3GPP_DEFAULT_RATE};  // seconds a frame
    int64_t tTime = 0;
    bool paramsSet = false;
    bool headerWritten = false;
    bool failed = false;
    int64_t frames = 0;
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
    pkt->pts = pkt->dts = w->frames;
    pkt->duration = 1;
    pkt->stream_index = 0;
    if (HasIdr(pData, size_t(nLen)))
        pkt->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(pkt, w->frameTime, w->st->time_base);
    const int r = av_write_frame(w->oc, pkt);
    av_packet_free(&pkt);
    if (r < 0)
        return -1;
    ++w->frames;
    return 0;
}

P3GPP_API void kq3gp_clean(void* hWriter) {
    Writer* w = static_cast<Writer*>(hWriter);
    if (!w)
        return;
    if (w->headerWritten)
        av_write_trailer(w->oc);
    avio_closep(&w->oc->pb);
    avformat_free_context(w->oc);
    // A file that never took a frame is no 3GP file: none is left.
    if (!w->headerWritten)
        std::remove(w->path.c_str());
    delete w;
}

}  // extern "C"
