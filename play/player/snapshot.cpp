/*
 * Makes the image files of a picture in memory and writes them in a separate step, so that the
 * slow disk work needs no lock on the picture. A picture that fails to encode still gets its
 * entry, and the failure comes out in the result of the write.
 */
#include "snapshot.h"

#include <mutex>
#include <string>
#include <utility>

#include "file64.h"
#include "kq_play.h"

namespace snapshot {
namespace {

constexpr int kJpegQuality = 50;
constexpr int kSvcWithBase = 2;

void MakeOne(const BYTE* pPic, int w, int h, std::string name, SnapshotFiles* pOut) {
    SnapshotFiles::File file;
    file.name = std::move(name);
    const int made = IsJpegName(file.name.c_str()) ? MakeJpeg(pPic, w, h, kJpegQuality, &file.image)
                                                   : MakeBmp(pPic, w, h, &file.image);
    // MakeJpeg gives -1 for a libjpeg error, so only 1 counts as made.
    file.made = made == 1;
    pOut->files.push_back(std::move(file));
}

}  // namespace

bool MakeSnapshotFiles(const BYTE* pPic, size_t len, int nWidth, int nHeight, int nSvcMode, const char* sFileName,
                       SnapshotFiles* pOut) {
    const size_t size = PictureBytes(nWidth, nHeight);
    if (!pPic || !sFileName || size == 0 || len < size)
        return false;
    MakeOne(pPic, nWidth, nHeight, sFileName, pOut);
    const int bw = nWidth / 2, bh = nHeight / 2;
    const size_t baseSize = PictureBytes(bw, bh);
    // A 352 x 288 picture takes 152064 bytes and its 176 x 144 base 38016, so the base is made
    // from 190080 bytes up.
    if (nSvcMode == kSvcWithBase && baseSize != 0 && len >= size + baseSize)
        MakeOne(pPic + size, bw, bh, BaseLayerName(sFileName), pOut);
    return true;
}

bool MakeShownSnapshot(KQPlay& player, int nSvcMode, const char* sFileName, SnapshotFiles* pOut) {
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
    // A negative length must stop here: cast to size_t it would pass as a huge buffer.
    if (!pic || len < 0 || !player.GetPictureSize(&w, &h))
        return false;
    return MakeSnapshotFiles(pic, static_cast<size_t>(len), w, h, nSvcMode, sFileName, pOut);
}

BOOL WriteSnapshotFiles(const SnapshotFiles& files) {
    if (files.files.empty())
        return 0;
    // One call serves both names, as the base name differs only within the leaf.
    File64::CreateParentFolders(files.files.front().name.c_str());
    BOOL ok = 1;
    // The write stands before "&& ok", so a failed file does not keep the next from being written.
    for (const SnapshotFiles::File& f : files.files)
        ok = (f.made && WriteFileImage(f.name.c_str(), f.image)) && ok;
    return ok;
}

}  // namespace snapshot
