#pragma once

// What reaches one port's decode, display and file-end callbacks, for tests
// that play through the exports (in process or through a loaded library).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "qlplayer.h"

struct CallbackLog {
    struct Picture {
        int width, height, rate;
        std::vector<uint8_t> bytes;  // width x height x 3/2
        LONG stamp;                  // the played time it came with
    };
    std::mutex mutex;
    std::vector<Picture> pictures;   // decode callback
    std::vector<uint8_t> sound;      // decode callback, the PCM bytes in order
    size_t soundBeforePictures = 0;  // bytes of sound that came before the first picture
    std::atomic<int> soundBlocks{0};
    std::atomic<int> displayed{0};
    std::vector<uint8_t> lastShown;  // display callback, width x height x 3/2
    std::atomic<int> fileEnds{0};
    std::atomic<int> indexesBuilt{0};  // file-reference (index built) callback

    size_t PictureCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }
    std::vector<int16_t> Pcm16() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int16_t> pcm(sound.size() / 2);
        std::memcpy(pcm.data(), sound.data(), pcm.size() * 2);
        return pcm;
    }

    static void QL_CALL OnDecode(LONG, BYTE* pBuf, LONG nSize, DecFrameInfo* info, LONG, void* user) {
        auto* log = static_cast<CallbackLog*>(user);
        std::lock_guard<std::mutex> lock(log->mutex);
        if (info->nType == QL_T_YV12) {
            size_t n = static_cast<size_t>(info->nWidth) * info->nHeight * 3 / 2;
            if (static_cast<size_t>(nSize) < n)
                n = 0;  // a short picture shows as an empty one
            if (log->pictures.empty())
                log->soundBeforePictures = log->sound.size();
            log->pictures.push_back({info->nWidth, info->nHeight, info->nFrameRate, {pBuf, pBuf + n}, info->nStamp});
        } else {
            log->sound.insert(log->sound.end(), pBuf, pBuf + nSize);
            ++log->soundBlocks;
        }
    }
    std::vector<uint8_t> LastShown() {
        std::lock_guard<std::mutex> lock(mutex);
        return lastShown;
    }

    static void QL_CALL OnDisplay(LONG, BYTE* pBuf, LONG nSize, LONG w, LONG h, LONG, LONG, void* user) {
        auto* log = static_cast<CallbackLog*>(user);
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2;
            if (pBuf && w > 0 && h > 0 && static_cast<size_t>(nSize) >= n)
                log->lastShown.assign(pBuf, pBuf + n);
        }
        ++log->displayed;
    }
    static void QL_CALL OnFileEnd(LONG, void* user) { ++static_cast<CallbackLog*>(user)->fileEnds; }
    static void QL_CALL OnIndexBuilt(LONG, void* user) { ++static_cast<CallbackLog*>(user)->indexesBuilt; }
};
