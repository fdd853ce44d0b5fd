#pragma once

// What the playback suites share: the real libqlplayer.so loaded from the
// build (its modules beside it), waits, and the comparison of what a port
// showed with the source pictures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/callback_log.h"
#include "support/sample_recording.h"

namespace playback {

// The exports the playback suites call, from the loaded library.
struct Library {
    void* handle = dlopen(QL_TEST_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F Get(const char* name) const {
        F f = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
// The argument is the name being declared, which parentheses would not be.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QL_FN(name) decltype(&::name) name = Get<decltype(&::name)>(#name)
    QL_FN(QL_PLAY_OpenFile);
    QL_FN(QL_PLAY_CloseFile);
    QL_FN(QL_PLAY_OpenStream);
    QL_FN(QL_PLAY_CloseStream);
    QL_FN(QL_PLAY_InputData);
    QL_FN(QL_PLAY_Play);
    QL_FN(QL_PLAY_Stop);
    QL_FN(QL_PLAY_Pause);
    QL_FN(QL_PLAY_SetCurrentFrameNum);
    QL_FN(QL_PLAY_OneByOneBack);
    QL_FN(QL_PLAY_GetCurrentFrameNum);
    QL_FN(QL_PLAY_GetFileTotalFrames);
    QL_FN(QL_PLAY_GetFileTime);
    QL_FN(QL_PLAY_SetPlayedTimeEx);
    QL_FN(QL_PLAY_GetPlayedTimeEx);
    QL_FN(QL_PLAY_GetPlayedTime);
    QL_FN(QL_PLAY_SetFileRefCallBack);
    QL_FN(QL_PLAY_SetWaterMarkCallBack);
    QL_FN(QL_PLAY_PlaySound);
    QL_FN(QL_PLAY_SetDecCallBackEx);
    QL_FN(QL_PLAY_SetDisplayCallBack);
    QL_FN(QL_PLAY_SetFileEndCallBack);
    QL_FN(QL_PLAY_SetEncChangeMsg);
    QL_FN(QL_PLAY_GetCurrentFrameRate);
    QL_FN(QL_PLAY_GetPictureSize);
    QL_FN(QL_PLAY_GetPlayedFrames);
    QL_FN(QL_PLAY_GetSourceBufferRemain);
    QL_FN(QL_PLAY_ResetSourceBuffer);
    QL_FN(QL_PLAY_SetDecodePassword);
    QL_FN(QL_PLAY_SetNeedDecodePasswordCallbackFun);
    QL_FN(QLW_CreateWindow);
    QL_FN(QLW_DestroyWindow);
    QL_FN(QLW_TakeMessage);
#undef QL_FN
    ~Library() {
        if (handle)
            dlclose(handle);
    }
};

template <typename Pred>
bool WaitFor(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The source picture as shown: its top `height` rows of each plane.
inline std::vector<uint8_t> Shown(const SourcePicture& src, int height) {
    const size_t w = size_t(src.width);
    std::vector<uint8_t> out(src.data.begin(), src.data.begin() + long(w * height));
    out.insert(out.end(), src.U(), src.U() + w / 2 * (height / 2));
    out.insert(out.end(), src.V(), src.V() + w / 2 * (height / 2));
    return out;
}

// Every picture has the shown size and is the source picture of its place,
// decoded close to it; `missing` source pictures at the end are not shown.
inline void ExpectPictures(CallbackLog& log, const H264Stream& video, int width, int height, size_t missing = 0) {
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.pictures.size() + missing, video.pictures.size());
    for (size_t i = 0; i < log.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const CallbackLog::Picture& p = log.pictures[i];
        ASSERT_EQ(p.width, width);
        ASSERT_EQ(p.height, height);
        const std::vector<uint8_t> want = Shown(video.pictures[i], height);
        const double psnr = MediaFactory::Psnr(want.data(), p.bytes.data(), want.size());
        EXPECT_GT(psnr, 35.0);
        // In order: no other source picture is closer.
        for (size_t j : {i - 1, i + 1}) {
            if (j >= video.pictures.size())
                continue;
            const std::vector<uint8_t> other = Shown(video.pictures[j], height);
            EXPECT_LT(MediaFactory::Psnr(other.data(), p.bytes.data(), other.size()), psnr);
        }
    }
}

inline void ExpectPictures(CallbackLog& log, const SampleRecording& rec, int width, int height) {
    ExpectPictures(log, rec.video, width, height);
}

inline int Messages(const Library& lib, HWND w) {
    int n = 0;
    while (lib.QLW_TakeMessage(w, nullptr, nullptr, nullptr))
        ++n;
    return n;
}

// A file (or, without a name, a stream) opened and playing with sound;
// pictures and sound both go to the decode callback, so the port runs
// without clock and hands on every frame as it is decoded.
// `more` sets whatever else the test needs before playing starts.
inline bool OpenAndPlay(const Library& lib, int port, const char* file, CallbackLog& log, HWND sizeMessages = nullptr,
                        const std::function<bool()>& more = {}) {
    const BOOL opened = file ? lib.QL_PLAY_OpenFile(port, file) : lib.QL_PLAY_OpenStream(port, nullptr, 0, 1 << 20);
    return opened == 1 && lib.QL_PLAY_SetDecCallBackEx(port, &CallbackLog::OnDecode, &log) == 1 &&
           lib.QL_PLAY_SetFileEndCallBack(port, &CallbackLog::OnFileEnd, &log) == 1 &&
           (!sizeMessages || lib.QL_PLAY_SetEncChangeMsg(port, sizeMessages, 0x700) == 1) && (!more || more()) &&
           lib.QL_PLAY_PlaySound(port) == 1 && lib.QL_PLAY_Play(port, nullptr) == 1;
}

// Pushes the bytes in pieces of the given size, waiting while the source is full.
inline void Push(const Library& lib, int port, const std::vector<uint8_t>& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size();) {
        const DWORD n = DWORD(std::min(piece, bytes.size() - at));
        if (lib.QL_PLAY_InputData(port, const_cast<BYTE*>(bytes.data() + at), n))
            at += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The recording's sound as its A-law codes decode.
inline std::vector<int16_t> AlawSound(const SampleRecording& rec) {
    return MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true);
}

// The source picture a shown one is closest to; -1 when none is close.
inline int ClosestSource(const H264Stream& video, const std::vector<uint8_t>& pic) {
    int best = -1;
    double bestPsnr = 30;
    for (size_t i = 0; i < video.pictures.size(); ++i) {
        const std::vector<uint8_t>& src = video.pictures[i].data;
        if (src.size() != pic.size())
            continue;
        const double psnr = MediaFactory::Psnr(src.data(), pic.data(), pic.size());
        if (psnr > bestPsnr) {
            bestPsnr = psnr;
            best = int(i);
        }
    }
    return best;
}

inline int ClosestSource(const SampleRecording& rec, const std::vector<uint8_t>& pic) {
    return ClosestSource(rec.video, pic);
}

// Every picture the display callback sees, in order.
struct ShownLog {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;
    static void QL_CALL OnDisplay(LONG, BYTE* pBuf, LONG nSize, LONG w, LONG h, LONG, LONG, void* user) {
        auto* s = static_cast<ShownLog*>(user);
        const size_t n = size_t(w) * size_t(h) * 3 / 2;
        std::lock_guard<std::mutex> lock(s->mutex);
        s->pictures.emplace_back(pBuf, pBuf + (pBuf && size_t(nSize) >= n ? n : 0));
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }
    std::vector<std::vector<uint8_t>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(pictures, {});
    }
};

// The pictures of the decode callback, in order.
inline std::vector<std::vector<uint8_t>> Decoded(CallbackLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<std::vector<uint8_t>> out;
    for (const CallbackLog::Picture& p : log.pictures)
        out.push_back(p.bytes);
    return out;
}

// What the decode callback gets from bytes played as a file (to its end)
// or pushed whole as a stream, once `count` pictures have come; stopped and
// closed afterwards.
inline std::vector<std::vector<uint8_t>> PlayWhole(const Library& lib, int port, const std::string& file,
                                                   const std::vector<uint8_t>& bytes, bool stream, size_t count) {
    CallbackLog log;
    EXPECT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log));
    if (stream)
        Push(lib, port, bytes, 1400);
    else
        EXPECT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return log.PictureCount() >= count; }));
    EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
    EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    return Decoded(log);
}

// The file opened with its index built, started paused: its first picture
// is shown all the same, and it is want's first.
inline void OpenPausedAtTheFirstPicture(const Library& lib, int port, const std::string& file, ShownLog& shown,
                                        CallbackLog& ends, const std::vector<uint8_t>& first) {
    CallbackLog index;
    ASSERT_EQ(lib.QL_PLAY_SetFileRefCallBack(port, &CallbackLog::OnIndexBuilt, &index), 1);
    ASSERT_EQ(lib.QL_PLAY_OpenFile(port, file.c_str()), 1);
    ASSERT_TRUE(WaitFor([&] { return index.indexesBuilt.load() == 1; }));
    ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(port, &ShownLog::OnDisplay, &shown), 1);
    ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(port, &CallbackLog::OnFileEnd, &ends), 1);
    ASSERT_EQ(lib.QL_PLAY_Pause(port, 1), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 1; }));
    EXPECT_TRUE(shown.Take().front() == first);
}

// A seek of a paused port (by frame number, by time in ms, a step back) and
// the frame it lands on.
struct SeekStep {
    enum Kind { kFrame, kTime, kBack } kind;
    DWORD value;
    int frame;
};

// Seeks over a recording of 75 frames at 25 a second with a key frame a
// second: inside groups, on both sides of a key frame, the last frame, by
// time, steps back over a key frame, the first frames; then frame 60.
inline std::vector<SeekStep> SeeksOverThreeSeconds(int last) {
    return {{SeekStep::kFrame, 33, 33},  {SeekStep::kFrame, 49, 49},
            {SeekStep::kFrame, 51, 51},  {SeekStep::kFrame, DWORD(last), last},
            {SeekStep::kTime, 1480, 37}, {SeekStep::kFrame, 26, 26},
            {SeekStep::kBack, 0, 25},    {SeekStep::kBack, 0, 24},
            {SeekStep::kFrame, 0, 0},    {SeekStep::kFrame, 1, 1},
            {SeekStep::kFrame, 60, 60}};
}

// Each seek shows, once, the picture of the frame it lands on: want's
// picture of that place.
inline void ExpectSeeksShow(const Library& lib, int port, ShownLog& shown, const std::vector<SourcePicture>& want,
                            const std::vector<SeekStep>& seeks) {
    for (const SeekStep& r : seeks) {
        SCOPED_TRACE(r.frame);
        shown.Take();
        const BOOL ok = r.kind == SeekStep::kFrame  ? lib.QL_PLAY_SetCurrentFrameNum(port, r.value)
                        : r.kind == SeekStep::kTime ? lib.QL_PLAY_SetPlayedTimeEx(port, r.value)
                                                    : lib.QL_PLAY_OneByOneBack(port);
        ASSERT_EQ(ok, 1);
        ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetCurrentFrameNum(port) == DWORD(r.frame); }));
        ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 1; }));
        const std::vector<std::vector<uint8_t>> got = shown.Take();
        ASSERT_EQ(got.size(), 1u) << "the still, once";
        EXPECT_TRUE(got[0] == want[size_t(r.frame)].data);
    }
}

}  // namespace playback
