#pragma once

// What the playback suites share: the real libqlplayer.so loaded from the
// build (its modules beside it), waits, and the comparison of what a port
// showed with the source pictures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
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
inline bool OpenAndPlay(const Library& lib, int port, const char* file, CallbackLog& log,
                        HWND sizeMessages = nullptr, const std::function<bool()>& more = {}) {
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

}  // namespace playback
