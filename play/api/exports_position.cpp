// Positioning and queries: where a port's playback stands and moving it.
// None of these takes the port lock; a seek is left to the play thread.
#include <cstring>

#include "data_source.h"
#include "exception_guard.h"
#include "export_checks.h"
#include "kq_play.h"

using namespace exports;

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_SetPlayPos(LONG nPort, float fRelativePos) {
    // The second argument is the answer when the position cannot be passed to a player; otherwise
    // the player's own answer is returned. The other OnPlayer calls here follow the same pattern.
    return OnPlayer<BOOL>(nPort, 0, &KQPlay::SetPlayPos, fRelativePos);
}

// The fallback is 0.0, so a caller cannot tell a port without a player from a position of 0 by
// this value alone.
QL_API float QL_CALL QL_PLAY_GetPlayPos(LONG nPort) { return OnPlayer<float>(nPort, 0.0f, &KQPlay::GetPlayPos); }

QL_API BOOL QL_CALL QL_PLAY_SetPlayedTimeEx(LONG nPort, DWORD nTime) {
    auto player = NeedPlayer(nPort);
    // Both are needed: CloseFile empties the port's source but leaves its player in place, so a
    // player alone does not prove that there is something to seek in.
    if (!player || !NeedSource(nPort))
        return 0;
    return player->SetPlayedTimeEx(nTime);
}

// The played time is computed while the player may switch its source or
// engine: a failure on the way answers 0.
QL_API DWORD QL_CALL QL_PLAY_GetPlayedTimeEx(LONG nPort) {
    return GuardedCall<DWORD>(0, [&] { return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetPlayedTimeEx); });
}

QL_API DWORD QL_CALL QL_PLAY_GetPlayedTime(LONG nPort) {
    return GuardedCall<DWORD>(0, [&] { return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetPlayedTime); });
}

QL_API DWORD QL_CALL QL_PLAY_GetPlayedFrames(LONG nPort) { return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetPlayedFrames); }

QL_API BOOL QL_CALL QL_PLAY_SetCurrentFrameNum(LONG nPort, DWORD nFrameNum) {
    return OnPlayer<BOOL>(nPort, 0, &KQPlay::SetCurrentFrameNum, static_cast<int>(nFrameNum));
}

QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameNum(LONG nPort) {
    return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetCurrentFrameNum);
}

QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameRate(LONG nPort) {
    return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetCurrentFrameRate);
}

QL_API BOOL QL_CALL QL_PLAY_ChangeRate(LONG nPort, int nRate) {
    return OnPlayer<BOOL>(nPort, 0, &KQPlay::ChangeRate, nRate);
}

QL_API DWORD QL_CALL QL_PLAY_GetFileTime(LONG nPort) {
    // The file queries ask the source, not the player. The local shared pointer keeps the source
    // alive until the answer is there, even if CloseFile empties the port's slot on another
    // thread, which matters because no port lock is held.
    auto source = NeedSource(nPort);
    return source ? source->GetFileTime() : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetFileTotalFrames(LONG nPort) {
    auto source = NeedSource(nPort);
    return source ? source->GetFileTotalFrames() : 0;
}

QL_API BOOL QL_CALL QL_PLAY_GetKeyFramePos(LONG nPort, DWORD nValue, DWORD nType, KeyFramePos* pFramePos) {
    auto source = NeedSource(nPort);
    return source ? source->GetKeyFramePos(nValue, nType, pFramePos, nullptr) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_GetNextKeyFramePos(LONG nPort, DWORD nValue, DWORD nType, KeyFramePos* pFramePos) {
    auto source = NeedSource(nPort);
    return source ? source->GetNextKeyFramePos(nValue, nType, pFramePos) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_GetRefValue(LONG nPort, BYTE* pBuffer, DWORD* pSize) {
    auto source = NeedSource(nPort);
    return source ? source->GetRefValue(pBuffer, pSize) : 0;
}

// Before the open, on a port that may not exist yet: the block makes the
// port's objects and waits in its new source for the file.
QL_API BOOL QL_CALL QL_PLAY_SetRefValue(LONG nPort, const BYTE* pBuffer, DWORD nSize) {
    if (!InRange(nPort) || !Ensure(nPort))
        return 0;
    // Ensure comes first because the source read below has to exist. The lock then keeps an
    // OpenFile or OpenStream on this port from running between reading the source and giving it
    // the block.
    PortLock lock(nPort);
    if (!lock.Held())
        return 0;
    auto source = g_portManager.port[nPort].source.Get();
    return source ? source->SetRefValue(pBuffer, nSize) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetMDRange(LONG nPort, RECT* pRect, DWORD nValueBegin, DWORD nValueEnd, DWORD nType) {
    auto source = NeedSource(nPort);
    // The source takes the rectangle last, unlike the export, so the arguments change places here.
    return source ? source->SetMDRange(nValueBegin, nValueEnd, nType, pRect) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_SetMDThreShold(LONG nPort, DWORD nThreShold) {
    auto source = NeedSource(nPort);
    return source ? source->SetMDThreShold(nThreShold) : 0;
}

QL_API DWORD QL_CALL QL_PLAY_GetMDPosition(LONG nPort, DWORD dwDirection, DWORD nFrame, DWORD* pMDValue) {
    auto source = NeedSource(nPort);
    return source ? source->GetMDPosition(dwDirection, nFrame, pMDValue) : 0;
}

QL_API BOOL QL_CALL QL_PLAY_ResetBuffer(LONG nPort, DWORD nBufType) {
    return OnPlayer<BOOL>(nPort, 0, &KQPlay::ResetBuffer, static_cast<int>(nBufType));
}

QL_API DWORD QL_CALL QL_PLAY_GetBufferValue(LONG nPort, DWORD nBufType) {
    return OnPlayer<DWORD>(nPort, 0, &KQPlay::GetBufferValue, static_cast<int>(nBufType));
}

QL_API BOOL QL_CALL QL_PLAY_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight) {
    // The size pointers are tested here, before the player is looked up, so both must be given
    // even by a caller who wants one dimension.
    if (!InRange(nPort) || !pWidth || !pHeight)
        return 0;
    return OnPlayer<BOOL>(nPort, 0, &KQPlay::GetPictureSize, pWidth, pHeight);
}

// Success means that the port and pointers were good, not that buf was filled. The caller compares
// returnlen with its buflen to learn that. A cmdType other than the two handled here also answers
// 1 and leaves both buf and returnlen untouched.
QL_API BOOL QL_CALL QL_PLAY_QueryInfo(LONG nPort, int cmdType, char* buf, int buflen, int* returnlen) {
    if (!InRange(nPort) || !buf || !returnlen)
        return 0;
    auto player = NeedPlayer(nPort);
    if (!player)
        return 0;
    // A buffer too small gets the needed length only: the caller asks again.
    if (cmdType == QL_QUERY_FRAME_TIME) {
        *returnlen = 6 * sizeof(int32_t);
        // Six 32-bit values need 24 bytes. With a buflen of 20 the caller gets returnlen 24, an
        // unchanged buf and the answer 1.
        if (buflen >= *returnlen) {
            // The player writes into a local array because buf is a plain char pointer and may not
            // be aligned for int32_t; the copies in and out work at any address.
            int32_t time[6] = {};
            std::memcpy(time, buf, sizeof time);  // a time that cannot be converted leaves buf as it was
            player->GetFrameTime(time, sizeof time);
            std::memcpy(buf, time, sizeof time);
        }
    } else if (cmdType == QL_QUERY_FRAME_RATE) {
        *returnlen = sizeof(int32_t);
        if (buflen >= *returnlen) {
            const uint32_t rate = player->GetStreamFrameRate();
            // The rate is laid out byte by byte, lowest first, so the result does not depend on
            // the machine's byte order. A rate of 25 gives 25, 0, 0, 0, and 300 gives 44, 1, 0, 0,
            // since 300 is 256 + 44.
            const unsigned char le[4] = {static_cast<unsigned char>(rate), static_cast<unsigned char>(rate >> 8),
                                         static_cast<unsigned char>(rate >> 16),
                                         static_cast<unsigned char>(rate >> 24)};
            std::memcpy(buf, le, sizeof le);
        }
    }
    return 1;
}

}  // extern "C"
