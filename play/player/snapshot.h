#pragma once

#include <string>
#include <vector>

#include "qlplayer.h"
#include "snapshot_writer.h"

class KQPlay;

// Snapshots of the picture a port shows.
namespace snapshot {

// The files of one snapshot, made in memory and written after.
struct SnapshotFiles {
    struct File {
        std::string name;
        FileImage image;
        bool made = false;
    };
    std::vector<File> files;
};

// Makes the snapshot files of a picture for sFileName: JPEG of quality 50
// for the extension ".jpg", else BMP. pPic holds the picture, then whatever
// its buffer holds after it, len bytes in all; in SVC mode 2 the half-size
// base picture that follows the picture goes to the name with "_base"
// before its extension, when the buffer holds it. False when the buffer
// holds less than the picture.
bool MakeSnapshotFiles(const BYTE* pPic, size_t len, int nWidth, int nHeight, int nSvcMode, const char* sFileName,
                       SnapshotFiles* pOut);

// The same for the picture a player showed last, made while its clock's
// tick lock is held: the clock goes on presenting, adjusts pictures in place
// and may resize its queue once the lock is let go, and making the files
// from the picture where it stands costs less than a copy of it. Only the
// writing waits until after. False when the player shows no picture, or its
// buffer holds less than a picture of the size it reports.
bool MakeShownSnapshot(KQPlay& player, int nSvcMode, const char* sFileName, SnapshotFiles* pOut);

// Writes made files, creating the folders of their names: 1 when every file
// was made and written.
BOOL WriteSnapshotFiles(const SnapshotFiles& files);

}  // namespace snapshot
