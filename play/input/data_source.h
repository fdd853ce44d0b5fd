#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "input/stream_ring.h"
#include "platform/crit_sec.h"
#include "platform/file64.h"
#include "qlplayer.h"

// A port's byte source: a recorded file, or the ring that the host fills
// with stream bytes.
class DataSource {
public:
    enum Mode { kModeNone = -1, kModeFile = 0, kModeStream = 1 };

    DataSource();
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // 3 on success, 0 on failure.
    int OpenFile(int nPort, const char* sFileName);
    // 0 unless in file mode; else closes the file, 1.
    BOOL CloseFile();
    BOOL OpenStream(const BYTE* pHead, DWORD nHeadSize, DWORD nBufPoolSize);
    BOOL CloseStream();
    BOOL InputData(const BYTE* pBuf, DWORD nSize);
    // Appends two pieces as one unit (a header and its block).
    BOOL InputData2(const BYTE* pHead, DWORD nHead, const BYTE* pBuf, DWORD nSize);
    BOOL ResetSourceBuffer();

    // Bytes read; 0 at the end of a file or with an empty ring; -1 on a read
    // failure; -3 when the source is in neither mode.
    int Read(BYTE* pBuf, DWORD nLen);
    BOOL SeekToDataStart();
    int IsStream() const { return nMode.load(); }
    DWORD GetSourceBufferRemain();
    DWORD GetBufferSize();

private:
    CritSec m_csFile;  // serialises file reads with close
    File64 m_file;
    std::string m_fileName;
    std::atomic<int> nMode{kModeNone};
    std::atomic<int64_t> nReadPos{0};
    int64_t nDataEnd = 0;
    uint32_t nHeadOffset = 0;
    int nPort = 0;
    StreamRing m_ring;
};
