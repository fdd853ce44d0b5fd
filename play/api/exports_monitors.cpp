// The host's headless monitors.
#include <vector>

#include "headless_monitors.h"
#include "qlplayer_host.h"

extern "C" {

// The rectangles are copied into a vector first; a null pointer, an empty list or too many are
// refused.
QL_API BOOL QL_CALL QLW_SetMonitors(const RECT* pRects, LONG nCount) {
    if (!pRects || nCount <= 0 || nCount > HeadlessMonitors::kMaxMonitors)
        return 0;
    return HeadlessMonitors::Instance().Set(std::vector<RECT>(pRects, pRects + nCount)) ? 1 : 0;
}

}  // extern "C"
