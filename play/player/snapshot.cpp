#include "snapshot.h"

#include <mutex>
#include <string>

#include "kq_play.h"
#include "file64.h"
#include "snapshot_writer.h"

namespace snapshot {
namespace {

constexpr int kJpegQuality = 50;
constexpr int kSvcWithBase = 2;

int WriteOne(const BYTE* pPic, int w, int h, const char* sFileName) {
    if (IsJpegName(sFileName))
        return WriteJpeg(pPic, w, h, kJpegQuality, sFileName);
    return WriteBmp(pPic, w, h, sFileName);
}

}  // namespace

bool CopyShownPicture(KQPlay& player, ShownPicture* pOut) {
    PlayEngine* engine = player.Engine();
    if (!engine || !engine->HasClock())
        return false;
    PlayClock& clock = engine->Clock();
    // Only tried: the snapshot holds the port lock, and a presentation holds
    // the tick lock through a host callback that may wait for the port lock.
    // The caller polls again with the port lock released.
    std::unique_lock<CritSec> tick(clock.GetTickLock(), std::try_to_lock);
    if (!tick.owns_lock())
        return false;
    FrameQueue& queue = clock.GetVideoQueue();
    const BYTE* pic = queue.GetCurrentBuffer();
    const int len = queue.GetCurrentLength();
    LONG w = 0, h = 0;
    if (!pic || !player.GetPictureSize(&w, &h))
        return false;
    const size_t need = PictureBytes(w, h);
    if (need == 0 || len < 0 || need > static_cast<size_t>(len))
        return false;
    pOut->bytes.assign(pic, pic + len);
    pOut->width = w;
    pOut->height = h;
    return true;
}

BOOL WriteSnapshotFiles(const ShownPicture& pic, int nSvcMode, const char* sFileName) {
    const size_t size = PictureBytes(pic.width, pic.height);
    if (!sFileName || size == 0 || pic.bytes.size() < size)
        return 0;
    File64::CreateParentFolders(sFileName);
    const BYTE* p = pic.bytes.data();
    BOOL ok = WriteOne(p, pic.width, pic.height, sFileName) == 1;
    const int bw = pic.width / 2, bh = pic.height / 2;
    const size_t baseSize = PictureBytes(bw, bh);
    if (nSvcMode == kSvcWithBase && baseSize != 0 && pic.bytes.size() >= size + baseSize) {
        const std::string base = BaseLayerName(sFileName);
        ok = (WriteOne(p + size, bw, bh, base.c_str()) == 1) && ok;
    }
    return ok;
}

}  // namespace snapshot
