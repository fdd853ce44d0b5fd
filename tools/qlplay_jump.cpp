#include "qlplay_jump.h"

#include <algorithm>

#include "qlplay_port.h"

namespace {
// Where a file without an index plays, as a share of its bytes: the share
// jumped to last, and the pictures shown since (the bytes read run ahead of
// them by a whole read).
double g_placeShare = 0;
DWORD g_placeShown = 0;

// The pictures' rate the frames demultiplexed last give (25 when they give
// none).
int PictureRate() {
    const int rate = g_reports.pictureRate;
    return rate >= 1 && rate <= 100 ? rate : 25;
}

// The share of the file's bytes a millisecond of the recording takes; 0
// before two pictures were demultiplexed.
double ShareOfAMillisecond() {
    if (g_reports.fileBytes <= 0)
        return 0;
    return g_reports.bytesPerPicture.Get() * PictureRate() / 1000.0 / double(g_reports.fileBytes);
}

double ShareNow(double perMs) {
    const DWORD shown = QL_PLAY_GetPlayedFrames(kPort);
    if (shown < g_placeShown)
        g_placeShown = 0;  // a new start counts afresh
    return g_placeShare + double(shown - g_placeShown) * 1000.0 / PictureRate() * perMs;
}

bool GoToShare(double share) {
    share = std::clamp(share, 0.0, 1.0);
    if (!QL_PLAY_SetPlayPos(kPort, float(share)))
        return false;
    g_placeShare = share;
    g_placeShown = QL_PLAY_GetPlayedFrames(kPort);
    return true;
}
}  // namespace

bool JumpTo(int64_t ms) {
    if (!LengthKnown()) {
        const double perMs = ShareOfAMillisecond();
        return perMs > 0 && GoToShare(double(ms) * perMs);
    }
    const int64_t end = int64_t(QL_PLAY_GetFileTime(kPort)) * 1000;
    return QL_PLAY_SetPlayedTimeEx(kPort, DWORD(std::clamp<int64_t>(ms, 0, end))) != 0;
}

bool JumpBy(int64_t ms) {
    if (LengthKnown())
        return JumpTo(int64_t(QL_PLAY_GetPlayedTimeEx(kPort)) + ms);
    const double perMs = ShareOfAMillisecond();
    return perMs > 0 && GoToShare(ShareNow(perMs) + double(ms) * perMs);
}
