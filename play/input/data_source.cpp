#include "input/data_source.h"

#include <cstring>

#include "platform/auto_lock.h"

namespace {
constexpr int64_t kMinFileSize = 1024;  // files of this size or less are refused
constexpr size_t kMaxNameLen = 515;
}  // namespace

DataSource::DataSource() = default;

DataSource::~DataSource() {
    CloseFile();
    CloseStream();
}

int DataSource::OpenFile(int port, const char* sFileName) {
    if (!sFileName || std::strlen(sFileName) > kMaxNameLen)
        return 0;
    // A source holds one input at a time; the host closes before it opens again.
    if (nMode != kModeNone)
        return 0;
    AutoLock lock(m_csFile);
    if (!m_file.OpenHostPath(sFileName, File64::Mode::Read))
        return 0;
    int64_t size = m_file.Size();
    if (size <= kMinFileSize) {
        m_file.Close();
        nDataEnd = 0;
        return 0;
    }
    m_fileName = sFileName;
    nDataEnd = size;
    nPort = port;
    nHeadOffset = 0;
    nReadPos = 0;
    nMode = kModeFile;
    return 3;
}

BOOL DataSource::CloseFile() {
    if (nMode != kModeFile)
        return 0;
    AutoLock lock(m_csFile);
    m_file.Close();
    nMode = kModeNone;
    nDataEnd = 0;
    nReadPos = 0;
    return 1;
}

BOOL DataSource::OpenStream(const BYTE*, DWORD, DWORD nBufPoolSize) {
    if (nBufPoolSize < StreamRing::kMinSize || nBufPoolSize > StreamRing::kMaxSize)
        return 0;
    if (nMode != kModeNone)
        return 0;
    nMode = kModeStream;
    return m_ring.Open(nBufPoolSize) ? 1 : 0;
}

BOOL DataSource::CloseStream() {
    if (nMode != kModeStream)
        return 0;
    m_ring.Close();
    return 1;
}

BOOL DataSource::InputData(const BYTE* pBuf, DWORD nSize) {
    if (nMode != kModeStream || !pBuf || nSize == 0)
        return 0;
    return m_ring.Append(pBuf, nSize) ? 1 : 0;
}

BOOL DataSource::InputData2(const BYTE* pHead, DWORD nHead, const BYTE* pBuf, DWORD nSize) {
    if (nMode != kModeStream || !pBuf || nSize == 0)
        return 0;
    return m_ring.Append2(pHead, nHead, pBuf, nSize) ? 1 : 0;
}

BOOL DataSource::ResetSourceBuffer() {
    if (nMode != kModeStream)
        return 0;
    m_ring.Reset();
    return 1;
}

int DataSource::Read(BYTE* pBuf, DWORD nLen) {
    if (!pBuf)
        return -1;
    if (nMode == kModeStream)
        return static_cast<int>(m_ring.Read(pBuf, nLen));
    if (nMode != kModeFile)
        return -3;
    AutoLock lock(m_csFile);
    if (!m_file.IsOpen())
        return -1;
    int64_t pos = nReadPos;
    int64_t n = m_file.ReadAt(pos, pBuf, nLen);
    if (n < 0)
        return -1;
    nReadPos = pos + n;
    return static_cast<int>(n);
}

BOOL DataSource::SeekToDataStart() {
    nReadPos = nHeadOffset;
    return 1;
}

DWORD DataSource::GetSourceBufferRemain() {
    return nMode == kModeStream ? m_ring.Remaining() : 0;
}

DWORD DataSource::GetBufferSize() {
    return nMode == kModeStream ? m_ring.Size() : 0;
}
