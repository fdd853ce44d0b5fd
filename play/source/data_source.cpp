/*
 * Feeds a player port with bytes, either from a recorded file or from a ring of stream data; nMode
 * picks the branch. A file open checks the size, recognises the container, asks that format's
 * parser for totals and times, and may start a thread that builds the key-frame index. Setting a
 * position only stores nReadPos, which the next file read picks up under m_csFile. A finished
 * index is published whole under m_indexLock, and queries then work on a shared snapshot of it. An
 * index imported before the open replaces both detection and scan.
 */
#include "data_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "auto_lock.h"
#include "container_format.h"
#include "format_detector.h"
#include "format_list.h"
#include "index_block.h"
#include "page_block.h"

namespace {
constexpr uint32_t kSniffMin = 2048;        // the sniff buffer is halved down to this when memory is short
constexpr int64_t kMaxReadChunk = 1 << 30;  // a read's count must fit its int result
}  // namespace

DataSource::DataSource(PortHost* host) : m_host(host) {
    // One parser per format type; the FD parser serves until a format is
    // recognised.
    for (uint32_t type = FORMAT_FD; type < kFormatTypeCount; ++type)
        m_parsers[type] = MakeIndexParser(ContainerFormats(), type);
    // Borrowed from m_parsers, which owns the parsers; whoever replaces an entry must keep this
    // pointer in step.
    pCurParser = m_parsers[FORMAT_FD].get();
}

DataSource::~DataSource() {
    // Each close returns at once unless the source is in its mode, so both can be called here
    // whatever was opened.
    CloseFile();
    CloseStream();
    m_indexThread.Join();
}

FileIndexParser* DataSource::ParserFor(uint32_t nType) const {
    if (nType == FORMAT_UNKNOWN || nType >= kFormatTypeCount)
        return nullptr;
    return m_parsers[nType].get();
}

void DataSource::ReplaceParserForTest(uint32_t nType, std::unique_ptr<FileIndexParser> parser) {
    if (nType == FORMAT_UNKNOWN || nType >= kFormatTypeCount || !parser)
        return;
    // Compared before the assignment, which destroys the old parser; pCurParser would be left
    // pointing at freed memory if it were not moved along.
    bool current = pCurParser == m_parsers[nType].get();
    m_parsers[nType] = std::move(parser);
    if (current)
        pCurParser = m_parsers[nType].get();
}

// ---------------------------------------------------------------- file mode

bool DataSource::OpenFile(int port, const char* sFileName) {
    // The length scan stops after 516 characters, so an overlong name is refused without being
    // read to its end: 515 characters pass, 516 do not.
    if (!sFileName || ::strnlen(sFileName, kMaxNameLen + 1) > kMaxNameLen)
        return false;
    // One input per source: the host closes before it opens again.
    if (nMode.load() != Mode::kNone)
        return false;
    {
        AutoLock lock(m_csFile);
        if (!hFile.OpenHostPath(sFileName, File64::Mode::Read))
            return false;
        int64_t size = hFile.Size();
        // A file of exactly 1024 bytes is refused too. The mode is still kNone here, so another
        // open may follow.
        if (size <= kMinFileSize) {
            hFile.Close();
            nDataEnd = 0;
            return false;
        }
        szFileName = sFileName;
        nDataEnd = size;
        nMode = Mode::kFile;
        nPort = port;
    }

    if (IsIndexReady()) {
        // An imported index: no detection, no scan; the read position waits
        // for SeekToDataStart.
        if (FileIndexParser* parser = ParserFor(nFormatType.load()))
            pCurParser = parser;
        nFileTime = PackedTimeDifference(nEndTime.load(), nBeginTime.load());
        m_importNotice = true;
        return true;
    }

    // Values of an earlier attempt must not survive into this one; DetectFormat and GetFileInfo
    // fill them anew.
    nBeginTime = 0;
    nEndTime = 0;
    nHeadOffset = 0;
    // Held to the end of the open. DetectFormat reaches ReadFileAt, which takes m_csFile again on
    // the same thread, so the lock has to be re-entrant.
    AutoLock lock(m_csFile);
    if (!DetectFormat()) {
        hFile.Close();
        // Back to kNone, so that a later open on this source is not refused by the mode check.
        nMode = Mode::kNone;
        return false;
    }
    // Settled before StartIndexThread, because the index thread uses pCurParser without a lock.
    if (FileIndexParser* parser = ParserFor(nFormatType.load()))
        pCurParser = parser;
    // The parser works on plain locals, as the members are atomics; they are stored before the
    // index thread starts, which reads them as its starting values.
    uint32_t total = nTotalFrames.load();
    PackedTime begin = 0, end = 0;
    pCurParser->GetFileInfo(hFile, &total, &begin, &end);
    nTotalFrames = total;
    nBeginTime = begin;
    nEndTime = end;
    nFileTime = PackedTimeDifference(end, begin);
    StartIndexThread();
    nReadPos = nHeadOffset.load();
    return true;
}

void DataSource::NotifyImportedOpen() {
    // The exchange clears the notice as it tests it, so even two callers at once fire the callback
    // a single time.
    if (m_importNotice.exchange(false))
        NotifyIndexReady();
}

bool DataSource::DetectFormat() {
    // Straight from the system and back: freeing a heap block this large
    // would raise, for the rest of the process, the size up to which the
    // allocator keeps freed memory instead of giving it back.
    PageBlock sniff;
    uint32_t size = FormatDetector::kSniffSize;
    // Tries smaller buffers when memory is short: each failure halves the size until it would drop
    // below 2048, and then the open fails.
    for (; size >= kSniffMin; size /= 2) {
        sniff = PageBlock(size + 1);
        if (sniff)
            break;
    }
    if (!sniff)
        return false;
    int64_t got = 0;
    // A failed read counts as zero bytes and does not end the open; the detector then decides from
    // an empty head.
    if (!ReadFileAt(0, sniff.get(), size, &got))
        got = 0;
    DetectedFormat format = FormatDetector::Detect(ContainerFormats(), sniff.get(), static_cast<size_t>(got));
    nFormatType = format.nFormatType;
    nHeadOffset = format.nHeadOffset;
    return true;
}

// Reads up to n bytes at pos, as many as the file holds; false when a read fails.
bool DataSource::ReadFileAt(int64_t pos, BYTE* pBuf, int64_t n, int64_t* pGot) {
    AutoLock lock(m_csFile);
    int64_t done = 0;
    // One read may return less than asked, so the loop goes on from where it stopped; zero bytes
    // mean the end of the file and still count as success.
    while (done < n) {
        int64_t r = hFile.ReadAt(pos + done, pBuf + done, static_cast<size_t>(n - done));
        if (r < 0) {
            *pGot = done;
            return false;
        }
        if (r == 0)
            break;
        done += r;
    }
    *pGot = done;
    return true;
}

// The mode stays kFile afterwards, so the source takes no second input, and reads then fail with
// -1 because the handle is closed.
BOOL DataSource::CloseFile() {
    if (nMode.load() != Mode::kFile)
        return 0;
    // Set before the lock is asked for: SeekFramePos holds m_csFile for its whole walk, and the
    // close would otherwise wait until the walk was done.
    m_closing = true;  // a walk holding the file lets go of it
    {
        AutoLock lock(m_csFile);
        hFile.Close();
    }
    // Tells the parser to give up its scan first; the join below would otherwise last as long as
    // the indexing of the whole file.
    pCurParser->StopIndex();
    // Refused only on the index thread itself (a callback that closes the
    // file): that thread touches nothing of the source after its callback.
    m_indexThread.Join();
    DropIndex();
    return 1;
}

void DataSource::DropIndex() {
    // Declared outside the locked block so that the entries, if this was the last reference, are
    // freed after m_indexLock is released. Readers that still hold a snapshot keep it alive.
    std::shared_ptr<const IndexSnapshot> old;
    {
        std::lock_guard<std::mutex> lock(m_indexLock);
        old = std::move(m_index);
        nTotalFrames = 0;
    }
}

BOOL DataSource::SeekToDataStart() {
    nReadPos = nHeadOffset.load();
    return 1;
}

BOOL DataSource::SetReadPos(int64_t n) {
    if (n < 0)
        return 0;
    nReadPos = n;
    return 1;
}

// With a head offset of 40, a data end of 1040 and a read position of 540 this gives 500 / 1000 =
// 0.5. Nothing is clamped, so a position before the head offset yields a negative ratio.
float DataSource::GetPosRatio() const {
    int64_t head = nHeadOffset.load();
    int64_t span = nDataEnd.load() - head;
    if (span <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(nReadPos.load() - head) / static_cast<double>(span));
}

BOOL DataSource::SetPosRatio(float fRatio) {
    // Tested before the clamp, which would let NaN through to the integer conversion, where its
    // result is undefined.
    if (std::isnan(fRatio))
        return 0;
    double ratio = std::clamp(static_cast<double>(fRatio), 0.0, 1.0);
    int64_t head = nHeadOffset.load();
    int64_t span = std::max<int64_t>(0, nDataEnd.load() - head);
    // With a head offset of 40 and a data end of 1040, a ratio of 0.25 gives 290, and 1.5 is
    // clamped to 1 and gives 1040.
    nReadPos = head + static_cast<int64_t>(static_cast<double>(span) * ratio);
    return 1;
}

int DataSource::Read(BYTE* pBuf, DWORD nLen) {
    if (!pBuf)
        return -1;
    const Mode mode = nMode.load();
    if (mode == Mode::kStream)
        return static_cast<int>(m_ring.Read(pBuf, nLen));
    if (mode != Mode::kFile)
        return -3;
    AutoLock lock(m_csFile);
    if (!hFile.IsOpen())
        return -1;
    int64_t pos = nReadPos.load();
    int64_t end = nDataEnd.load();
    if (pos >= end) {
        // A file still being written: follow it once it has grown enough.
        int64_t size = hFile.Size();
        // With an end of 1000, a size of 1016 is not followed but 1017 is. The exchange stores the
        // new size only if nDataEnd is still what was read above, since the index thread is handed
        // the same variable and may have moved it.
        if (size > end + kGrowthMin)
            nDataEnd.compare_exchange_strong(end, size);
        // Loaded again because either this thread or another may have set it; the read goes on
        // only if there is now data past the position.
        end = nDataEnd.load();
        if (pos >= end)
            return 0;
    }
    // Takes the smallest of the caller's buffer, the bytes left before the data end and the chunk
    // limit, so a large request may come back short before the end of the file.
    int64_t n = std::min<int64_t>({int64_t(nLen), end - pos, kMaxReadChunk});
    int64_t got = hFile.ReadAt(pos, pBuf, static_cast<size_t>(n));
    if (got < 0)
        return -1;
    nReadPos = pos + got;
    return static_cast<int>(got);
}

BOOL DataSource::SetReadLimit(int64_t n) {
    if (n < 0)
        return 0;
    nReadLimit = n;
    return 1;
}

// Works toward nReadLimit and does not look at nDataEnd. From position 30000 with a limit of
// 100000, the first call asks for 65536 bytes and the next, at 95536, for the remaining 4464. A
// source in stream mode has no open file and gets 0.
int DataSource::ReadToLimit(BYTE* pBuf) {
    if (!pBuf)
        return 0;
    AutoLock lock(m_csFile);
    int64_t pos = nReadPos.load();
    int64_t limit = nReadLimit.load();
    if (pos >= limit || !hFile.IsOpen())
        return 0;
    int64_t n = std::min<int64_t>(limit - pos, kLimitedReadMax);
    int64_t got = hFile.ReadAt(pos, pBuf, static_cast<size_t>(n));
    if (got <= 0)
        return 0;
    nReadPos = pos + got;
    return static_cast<int>(got);
}

int DataSource::SeekKeyFrame(uint32_t nFrame) {
    if (nMode.load() != Mode::kFile)
        return -1;
    auto x = GetSnapshot();
    // Frames beyond the total are refused here, so the lookup's enclosed result can be left unread
    // below.
    if (!x || nFrame >= x->nTotalFrames)
        return -1;
    // A frame of the file behind the last key frame belongs to it, also in
    // an index without an end entry after it (AVI).
    size_t i = 0;
    bool enclosed = false;
    if (keyindex::AtOrBefore(*x, nFrame, QL_BY_FRAMENUM, &i, &enclosed) != keyindex::Found::kEntry)
        return -1;
    nReadPos = static_cast<int64_t>(x->entries[i].nFilePos);
    return static_cast<int>(x->entries[i].nFrameNum);
}

int64_t DataSource::SeekFramePos(uint32_t nFrame, const FileIndexParser::WalkStop& stop) {
    if (nMode.load() != Mode::kFile)
        return 0;
    // This reference keeps the entries alive during the walk, even when CloseFile drops the index
    // meanwhile; key below points into them.
    auto x = GetSnapshot();
    size_t i = 0;
    bool enclosed = false;
    if (!x || keyindex::AtOrBefore(*x, nFrame, QL_BY_FRAMENUM, &i, &enclosed) != keyindex::Found::kEntry)
        return 0;
    const KeyFrameEntry& key = x->entries[i];
    // Joins the caller's stop with m_closing, so that either of them ends the walk and releases
    // the file lock.
    const FileIndexParser::WalkStop stopOrClose = [&] { return m_closing.load() || FileIndexParser::Stopped(stop); };
    AutoLock lock(m_csFile);
    return pCurParser->SeekFramePos(hFile, key.nFrameNum, static_cast<int64_t>(key.nFilePos), nFrame, stopOrClose);
}

// ---------------------------------------------------------------- the index

BOOL DataSource::GetKeyFramePos(uint32_t nValue, uint32_t nType, KeyFramePos* pPos, uint32_t* pFrameRate,
                                uint64_t* pFilePos) {
    return QueryKeyFrame(nValue, nType, pPos, pFrameRate, pFilePos, false);
}

BOOL DataSource::GetNextKeyFramePos(uint32_t nValue, uint32_t nType, KeyFramePos* pPos) {
    return QueryKeyFrame(nValue, nType, pPos, nullptr, nullptr, true);
}

// Serves both public lookups: bNext picks the entry after the value, otherwise the one at or
// before it. The outputs are written only when an entry was found.
BOOL DataSource::QueryKeyFrame(uint32_t nValue, uint32_t nType, KeyFramePos* pPos, uint32_t* pFrameRate,
                               uint64_t* pFilePos, bool bNext) {
    if (nMode.load() != Mode::kFile || !pPos)
        return 0;
    auto x = GetSnapshot();
    if (!x)
        return 0;
    size_t i = 0;
    bool enclosed = false;
    const keyindex::Found found = bNext ? keyindex::After(*x, nValue, nType, &i)
                                        : keyindex::AtOrBefore(*x, nValue, nType, &i, &enclosed);
    if (found == keyindex::Found::kNone)
        return 0;
    if (found == keyindex::Found::kOtherType)
        return 1;  // nothing written
    if (pFrameRate)
        *pFrameRate = x->entries[i].nFrameRate;
    if (pFilePos)
        *pFilePos = x->entries[i].nFilePos;
    *pPos = keyindex::ToKeyFramePos(*x, i);
    return 1;
}

uint32_t DataSource::GetIndexTime(uint32_t nValue, BOOL bByFrame) const {
    auto x = GetSnapshot();
    if (!x)
        return 0;
    // Without bByFrame the value is ignored and the read position decides.
    return bByFrame ? keyindex::TimeOfFrame(*x, nValue) : keyindex::TimeAtPosition(*x, nReadPos.load());
}

BOOL DataSource::GetRefValue(BYTE* pBuf, DWORD* pSize) {
    if (nMode.load() != Mode::kFile || !pSize)
        return 0;
    auto x = GetSnapshot();
    // All five header fields come from the snapshot, not from the members, so that they belong to
    // the same index as the entries written with them.
    if (x) {
        const KeyFrameIndexHeader head{x->nBeginTime, x->nEndTime, x->nTotalFrames, x->nHeadOffset, x->nFormatType};
        return indexblock::Write(head, &x->entries, pBuf, pSize);
    }
    // Not ready: what the file's head and tail told, without entries.
    const KeyFrameIndexHeader head{nBeginTime.load(), nEndTime.load(), nTotalFrames.load(), nHeadOffset.load(),
                                   nFormatType.load()};
    return indexblock::Write(head, nullptr, pBuf, pSize);
}

BOOL DataSource::SetRefValue(const BYTE* pBuf, DWORD nSize) {
    std::optional<IndexSnapshot> x = indexblock::Read(pBuf, nSize);
    if (!x)
        return 0;
    return Publish(std::move(*x), true) ? 1 : 0;
}

std::shared_ptr<const IndexSnapshot> DataSource::GetSnapshot() const {
    // The flag is tested first, which spares the lock while no index exists. It stays set after
    // DropIndex, so callers must test the returned pointer and not rely on IsIndexReady alone.
    if (!IsIndexReady())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_indexLock);
    return m_index;
}

std::shared_ptr<const KeyFrameIndex> DataSource::GetIndex() const {
    auto x = GetSnapshot();
    // An aliasing shared_ptr: it points at the entries but shares ownership of the whole snapshot,
    // so they stay valid as long as the caller holds it.
    return x ? std::shared_ptr<const KeyFrameIndex>(x, &x->entries) : nullptr;
}

BOOL DataSource::ImportIndex(const KeyFrameIndexHeader& head, KeyFrameIndex entries) {
    IndexSnapshot x;
    x.entries = std::move(entries);
    x.nBeginTime = head.nBeginTime;
    x.nEndTime = head.nEndTime;
    x.nTotalFrames = head.nTotalFrames;
    x.nHeadOffset = head.nHeadOffset;
    x.nFormatType = head.nFormatType;
    return Publish(std::move(x), true) ? 1 : 0;
}

// Both the index thread and imports end here, and the first one to store an index wins. The index
// must have at least one entry and a format type within range.
bool DataSource::Publish(IndexSnapshot x, bool bImport) {
    if (x.entries.empty() || x.nFormatType >= kFormatTypeCount)
        return false;
    keyindex::Seal(x);  // before the lock: readers go on meanwhile
    {
        std::lock_guard<std::mutex> lock(m_indexLock);
        // m_index is tested besides the flag because the flag is raised only after the lock is
        // released; a second publisher arriving in between must be refused too.
        if (IsIndexReady() || m_index || (bImport && m_buildBegun))
            return false;
        // The members are copied from x before it is moved into the snapshot in the last step.
        nBeginTime = x.nBeginTime;
        nEndTime = x.nEndTime;
        nTotalFrames = x.nTotalFrames;
        nHeadOffset = x.nHeadOffset;
        nFormatType = x.nFormatType;
        nFileTime = PackedTimeDifference(x.nEndTime, x.nBeginTime);
        m_index = std::make_shared<const IndexSnapshot>(std::move(x));
    }
    // Raised last, with release order: a reader that sees the flag through the acquire load in
    // IsIndexReady also sees the members stored above.
    bIndexReady.store(1, std::memory_order_release);
    return true;
}

// ------------------------------------------------------- motion detection

BOOL DataSource::SetMDRange(uint32_t nBegin, uint32_t nEnd, uint32_t nType, const RECT* pRect) {
    if (!pRect)
        return 0;
    // The range is turned into frames now, with the index present at this call. While none is
    // ready it is stored as 0 to 0, and publishing one later does not work it out again.
    uint32_t first = 0, last = 0;
    if (auto x = GetSnapshot())
        motion::RangeOf(*x, nBegin, nEnd, nType, &first, &last);
    std::lock_guard<std::mutex> lock(m_mdLock);
    m_md.firstFrame = first;
    m_md.lastFrame = last;
    m_md.rc = *pRect;
    return 1;
}

BOOL DataSource::SetMDThreShold(uint32_t nThreshold) {
    if (nThreshold > motion::kMaxThreshold)
        return 0;
    std::lock_guard<std::mutex> lock(m_mdLock);
    m_md.threshold = nThreshold;
    return 1;
}

uint32_t DataSource::GetMDPosition(uint32_t dwDirection, uint32_t nFrame, uint32_t* pValue) {
    if (!pValue)
        return 0;
    auto x = GetSnapshot();
    if (!x || x->nFormatType == FORMAT_F2)
        return 0;
    // Copied under the lock and used outside it, so a long search does not block a host thread
    // that changes the settings.
    motion::Settings settings;
    {
        std::lock_guard<std::mutex> lock(m_mdLock);
        settings = m_md;
    }
    // A handle of its own: the play thread's reads go on undisturbed.
    File64 file;
    if (!file.OpenHostPath(szFileName.c_str(), File64::Mode::Read))
        return 0;
    return motion::Search(file, *x, settings, dwDirection, nFrame, pValue);
}

void DataSource::StartIndexThread() {
    // The index is built only for a host that asked to hear of it before the
    // open; without the callback no thread runs.
    auto callbacks = m_host ? m_host->Callbacks() : nullptr;
    if (!callbacks || !callbacks->IsSet(PortCallbacks::kFileRef))
        return;
    {
        std::lock_guard<std::mutex> lock(m_indexLock);
        // Set before the thread starts, so that no import can slip in while the build is under
        // way. When no thread runs, it stays false and an import is still accepted.
        m_buildBegun = true;
    }
    m_indexThread.Start([this] { IndexThreadBody(); });
}

void DataSource::IndexThreadBody() {
    // Built apart and published whole: readers see either no index or all of it.
    IndexSnapshot x;
    uint32_t total = nTotalFrames.load();
    PackedTime begin = nBeginTime.load();
    PackedTime end = nEndTime.load();
    // The parser gets the file name instead of hFile, and no lock is taken here, so reads on the
    // play thread go on during the scan. The totals and times go in as GetFileInfo left them and
    // may come back changed.
    const bool built = pCurParser->CreateIndex(szFileName.c_str(), nHeadOffset.load(), &x.entries, &total, &begin, &end,
                                               &nDataEnd);
    if (!built || x.entries.empty()) {
        std::lock_guard<std::mutex> lock(m_indexLock);
        // An index that was published by an import in the meantime keeps its total; otherwise a
        // failed build leaves no frame count behind.
        if (!IsIndexReady())
            nTotalFrames = 0;
        return;
    }
    x.nBeginTime = begin;
    x.nEndTime = end;
    x.nTotalFrames = total;
    x.nHeadOffset = nHeadOffset.load();
    x.nFormatType = nFormatType.load();
    // Another index came first: this one is dropped and no callback is fired.
    if (!Publish(std::move(x), false))
        return;
    // Last: the callback may close the port's file and free this source.
    NotifyIndexReady();
}

void DataSource::NotifyIndexReady() const {
    // Looked up again at this moment, since the host may have changed its callbacks after the
    // index thread was started.
    auto callbacks = m_host ? m_host->Callbacks() : nullptr;
    if (callbacks && callbacks->IsSet(PortCallbacks::kFileRef))
        callbacks->InvokeFileRefCallBack();
}

// -------------------------------------------------------------- stream mode

BOOL DataSource::OpenStream(const BYTE*, DWORD, DWORD nBufPoolSize) {
    if (nBufPoolSize < StreamRing::kMinSize || nBufPoolSize > StreamRing::kMaxSize)
        return 0;
    Mode expected = Mode::kNone;
    // Test and change in one step, so that of two opens at the same time only one gets past this
    // point.
    if (!nMode.compare_exchange_strong(expected, Mode::kStream))
        return 0;
    return m_ring.Open(nBufPoolSize) ? 1 : 0;
}

BOOL DataSource::CloseStream() {
    if (nMode.load() != Mode::kStream)
        return 0;
    m_ring.Close();
    return 1;
}

BOOL DataSource::InputData(const BYTE* pBuf, DWORD nSize) {
    // A null buffer is accepted only together with a size of zero.
    if (nMode.load() != Mode::kStream || (!pBuf && nSize > 0))
        return 0;
    return m_ring.Append(pBuf, nSize) ? 1 : 0;
}

BOOL DataSource::InputPieces(const StreamRing::Piece* pieces, size_t count) {
    if (nMode.load() != Mode::kStream || !pieces || count == 0)
        return 0;
    return m_ring.AppendPieces(pieces, count) ? 1 : 0;
}

BOOL DataSource::ResetSourceBuffer(bool bHoldReads) {
    if (nMode.load() != Mode::kStream)
        return 0;
    m_ring.Reset(bHoldReads);
    // The format type goes back to unknown together with the bytes that were dropped.
    nFormatType = FORMAT_UNKNOWN;
    return 1;
}

DWORD DataSource::GetSourceBufferRemain() { return nMode.load() == Mode::kStream ? m_ring.Remaining() : 0; }

DWORD DataSource::GetBufferSize() { return nMode.load() == Mode::kStream ? m_ring.Size() : 0; }
