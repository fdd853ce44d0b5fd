#pragma once

#include <cstddef>
#include <mutex>

#include "file64.h"
#include "qlplayer.h"

// The raw record of a port: a copy of every block the play thread reads,
// written as it comes into the file the host named. The host's threads open
// and close it while the play thread writes.
class RecordTap {
public:
    // An open record is closed first. False when the file cannot be made.
    bool Open(const char* hostPath);
    void Close();
    // Nothing while closed; a failed write is not reported.
    void Write(const BYTE* pData, size_t nLen);

private:
    std::mutex m_lock;
    File64 m_file;
};
