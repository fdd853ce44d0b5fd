#pragma once

#include <vector>

#include "qlplayer.h"

class KQPlay;

// Snapshots of the picture a port shows.
namespace snapshot {

// The picture a player showed last, copied while its clock's tick lock is
// held: the clock goes on presenting, adjusts pictures in place and may
// resize its queue, so the snapshot is converted from the copy.
struct ShownPicture {
    std::vector<BYTE> bytes;  // the picture, then whatever its buffer holds after it
    int width = 0;
    int height = 0;
};

// False when the player shows no picture, or its buffer holds less than a
// picture of the size it reports.
bool CopyShownPicture(KQPlay& player, ShownPicture* pOut);

// Writes the snapshot of a shown picture to sFileName, creating its folders:
// JPEG of quality 50 for the extension ".jpg", else BMP. In SVC mode 2 the
// half-size base picture that follows the picture goes to the name with
// "_base" before its extension, when the copy holds it. 1 when every file
// was written.
BOOL WriteSnapshotFiles(const ShownPicture& pic, int nSvcMode, const char* sFileName);

}  // namespace snapshot
