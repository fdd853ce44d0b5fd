// Positioning and queries: where a port's playback stands and moving it.
// None of these takes the port lock; a seek is left to the play thread.
#include <cstring>

#include "core/export_checks.h"
#include "core/kq_play.h"
#include "input/data_source.h"
#include "platform/exception_guard.h"

using namespace exports;

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_SetPlayPos(LONG nPort, float fRelativePos) {
    auto player = NeedPlayer(nPort);
    return player ? player->SetPlayPos(fRelativePos) : 0;
}

QL_API float QL_CALL QL_PLAY_GetPlayPos(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->GetPlayPos() : 0.0f;
}

QL_API BOOL QL_CALL QL_PLAY_SetPlayedTimeEx(LONG nPort, DWORD nTime) {
    auto player = NeedPlayer(nPort);
    if (!player || !NeedSource(nPort))
        return 0;
    return player->SetPlayedTimeEx(nTime);
}

QL_API DWORD QL_CALL QL_PLAY_GetPlayedTimeEx(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? GuardedCall<DWORD>(0, [&] { return player->GetPlayedTimeEx(); }) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetPlayedTime(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? GuardedCall<DWORD>(0, [&] { return player->GetPlayedTime(); }) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetPlayedFrames(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->GetPlayedFrames() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetCurrentFrameNum(LONG nPort, DWORD nFrameNum) {
    auto player = NeedPlayer(nPort);
    return player ? player->SetCurrentFrameNum(static_cast<int>(nFrameNum)) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameNum(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? static_cast<DWORD>(player->GetCurrentFrameNum()) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameRate(LONG nPort) {
    auto player = NeedPlayer(nPort);
    return player ? player->GetCurrentFrameRate() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_ChangeRate(LONG nPort, int nRate) {
    auto player = NeedPlayer(nPort);
    return player ? player->ChangeRate(nRate) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetFileTime(LONG nPort) {
    auto source = NeedSource(nPort);
    return source ? source->GetFileTime() : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetFileTotalFrames(LONG nPort) {
    auto source = NeedSource(nPort);
    return source ? source->GetFileTotalFrames() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_ResetBuffer(LONG nPort, DWORD nBufType) {
    auto player = NeedPlayer(nPort);
    return player ? player->ResetBuffer(static_cast<int>(nBufType)) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetBufferValue(LONG nPort, DWORD nBufType) {
    auto player = NeedPlayer(nPort);
    return player ? player->GetBufferValue(static_cast<int>(nBufType)) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight) {
    if (!InRange(nPort) || !pWidth || !pHeight)
        return 0;
    auto player = NeedPlayer(nPort);
    return player ? player->GetPictureSize(pWidth, pHeight) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_QueryInfo(LONG nPort, int cmdType, char* buf, int buflen, int* returnlen) {
    if (!InRange(nPort) || !buf || !returnlen)
        return 0;
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    // A buffer too small gets the needed length only: the caller asks again.
    if (cmdType == QL_QUERY_FRAME_TIME) {
        *returnlen = 6 * sizeof(int32_t);
        if (buflen >= *returnlen) {
            int32_t time[6] = {};
            std::memcpy(time, buf, sizeof time);  // a time that cannot be converted leaves buf as it was
            player->GetFrameTime(time, sizeof time);
            std::memcpy(buf, time, sizeof time);
        }
    } else if (cmdType == QL_QUERY_FRAME_RATE) {
        *returnlen = sizeof(int32_t);
        if (buflen >= *returnlen) {
            const uint32_t rate = player->GetStreamFrameRate();
            const unsigned char le[4] = {static_cast<unsigned char>(rate), static_cast<unsigned char>(rate >> 8),
                                         static_cast<unsigned char>(rate >> 16),
                                         static_cast<unsigned char>(rate >> 24)};
            std::memcpy(buf, le, sizeof le);
        }
    }
    return 1;
}

}  // extern "C"
