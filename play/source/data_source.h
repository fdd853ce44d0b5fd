#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "crit_sec.h"
#include "file64.h"
#include "file_index_parser.h"
#include "format_type.h"
#include "key_frame_entry.h"
#include "key_frame_index.h"
#include "motion_search.h"
#include "packed_time.h"
#include "port_host.h"
#include "qlplayer.h"
#include "stream_ring.h"
#include "worker_thread.h"

// A port's byte source: a recorded file, with its container type, times and
// key-frame index, or the ring that the host fills with stream bytes.
//
// Threads: the host opens and closes (under the port lock) and queries; the
// play thread reads, seeks and sets positions; the index thread builds the
// index privately and publishes it whole before it marks the index ready.
class DataSource {
public:
    // What the source holds: nothing yet, a file or the stream ring.
    enum class Mode { kNone = -1, kFile = 0, kStream = 1 };

    static constexpr int64_t kMinFileSize = 1024;  // files of this size or less are refused
    static constexpr size_t kMaxNameLen = 515;
    static constexpr uint32_t kLimitedReadMax = 65536;
    static constexpr int64_t kGrowthMin = 16;  // growth of a file that a reader follows: more than this

    // Without a host the source fires no callbacks.
    explicit DataSource(PortHost* host = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // --- file mode ---
    // False on failure. A source serves one input: a source that already
    // holds a file or a ring refuses. With an imported index the
    // file is ready at once; its callback waits for NotifyImportedOpen.
    bool OpenFile(int nPort, const char* sFileName);
    // After an open with an imported index, once: fires the index-ready
    // callback on the caller's thread. The opener calls it with no lock held.
    void NotifyImportedOpen();
    // 0 unless in file mode; else ends a frame walk, closes the file, stops
    // and waits for the index thread, frees the index; 1.
    BOOL CloseFile();
    BOOL SeekToDataStart();
    BOOL SetReadPos(int64_t n);
    BOOL IsIndexReady() const { return bIndexReady.load(std::memory_order_acquire); }
    uint32_t GetFormatType() const { return nFormatType.load(); }
    Mode GetMode() const { return nMode.load(); }
    uint32_t GetFileTotalFrames() const { return nTotalFrames.load(); }
    uint32_t GetFileTime() const { return nMode.load() == Mode::kFile ? nFileTime.load() : 0; }
    uint32_t GetHeadOffset() const { return nHeadOffset.load(); }
    PackedTime GetBeginTime() const { return nBeginTime.load(); }
    PackedTime GetEndTime() const { return nEndTime.load(); }
    int64_t GetReadPos() const { return nReadPos.load(); }
    int64_t GetDataEnd() const { return nDataEnd.load(); }
    const std::string& GetFileName() const { return szFileName; }
    int GetPort() const { return nPort; }
    // (read position - head offset) / (data end - head offset); 0 when the
    // data is empty.
    float GetPosRatio() const;
    // Moves the read position to the ratio of the data, clamped to 0..1; 0
    // for NaN. The next read seeks there.
    BOOL SetPosRatio(float fRatio);

    // Bytes read; 0 at the end of a file or with an empty ring; -1 on a read
    // failure; -3 when the source is in neither mode. A file that grows by
    // more than 16 bytes past its end is followed.
    int Read(BYTE* pBuf, DWORD nLen);
    BOOL SetReadLimit(int64_t n);
    // Up to 65,536 bytes toward the read limit into pBuf (which holds that
    // many); 0 at or past the limit or on failure.
    int ReadToLimit(BYTE* pBuf);
    // Moves the read position to the key frame at or before nFrame and gives
    // its frame number; -1 without index or when no key frame encloses it.
    int SeekKeyFrame(uint32_t nFrame);
    // Position just past frame nFrame, walked from its key frame by the
    // format's parser; 0 when no key frame is found, -1 when the walk fails.
    // The walk ends at once (-1) when stop answers true or the file closes.
    int64_t SeekFramePos(uint32_t nFrame, const FileIndexParser::WalkStop& stop = {});

    // --- the key-frame index ---
    // The published index, or null while it is not ready. It never changes
    // once published.
    std::shared_ptr<const IndexSnapshot> GetSnapshot() const;
    // Its entries alone.
    std::shared_ptr<const KeyFrameIndex> GetIndex() const;
    // Takes an index from outside (an imported block): only while no index
    // is ready and no build of one has begun. Marks the index ready; an
    // OpenFile that follows skips detection and the index thread.
    BOOL ImportIndex(const KeyFrameIndexHeader& head, KeyFrameIndex entries);
    // The key frame at or before nValue (nType 1 a frame number, 2
    // milliseconds from the begin time) into *pPos and, when given, its
    // frame rate into *pFrameRate and its whole 64-bit file position into
    // *pFilePos; 0 without a ready index, in stream mode, with a null pPos or
    // for a frame beyond the total. Any other nType: 1, nothing written.
    BOOL GetKeyFramePos(uint32_t nValue, uint32_t nType, KeyFramePos* pPos, uint32_t* pFrameRate,
                        uint64_t* pFilePos = nullptr);
    // The key frame after the one at or before nValue; 0 when there is none.
    BOOL GetNextKeyFramePos(uint32_t nValue, uint32_t nType, KeyFramePos* pPos);
    // Seconds from the begin time of frame nValue (bByFrame), or of the key
    // frame at or before the read position; only while the index is ready.
    uint32_t GetIndexTime(uint32_t nValue, BOOL bByFrame) const;
    // The index block: *pSize is the buffer's capacity and becomes the
    // block's size; 0 for the size query (null buffer) and for a buffer too
    // small. While the index is not ready the block is the header alone.
    BOOL GetRefValue(BYTE* pBuf, DWORD* pSize);
    // Imports a block made for the file the host opens next (only into an
    // empty index that no build is making, only blocks of at least one
    // entry).
    BOOL SetRefValue(const BYTE* pBuf, DWORD nSize);

    // --- motion detection ---
    // The key-frame range and the rectangle of the search; 0 for a null
    // rectangle, else 1.
    BOOL SetMDRange(uint32_t nBegin, uint32_t nEnd, uint32_t nType, const RECT* pRect);
    BOOL SetMDThreShold(uint32_t nThreshold);
    // The frame number of the next key frame with motion (backwards for
    // dwDirection 0), its level in *pValue; 0 when none.
    uint32_t GetMDPosition(uint32_t dwDirection, uint32_t nFrame, uint32_t* pValue);

    // The parser of the current format.
    FileIndexParser* CurrentParser() const { return pCurParser; }
    // Test hook: replaces the parser of a format type (before OpenFile).
    void ReplaceParserForTest(uint32_t nType, std::unique_ptr<FileIndexParser> parser);
    // True once the index thread of the open file has ended (or none ran).
    bool WaitIndexThreadForTest() { return m_indexThread.Join(); }

    // --- stream mode ---
    BOOL OpenStream(const BYTE* pHead, DWORD nHeadSize, DWORD nBufPoolSize);
    BOOL CloseStream();
    BOOL InputData(const BYTE* pBuf, DWORD nSize);
    // Appends two pieces as one unit (a header and its block).
    // Appends several pieces as one unit: all or none.
    BOOL InputPieces(const StreamRing::Piece* pieces, size_t count);
    // Empties the ring; with bHoldReads, Read gives nothing until
    // ReleaseReads (the play thread first drops its parse state).
    BOOL ResetSourceBuffer(bool bHoldReads = false);
    void ReleaseReads() { m_ring.ReleaseReads(); }
    DWORD GetSourceBufferRemain();
    DWORD GetBufferSize();

private:
    FileIndexParser* ParserFor(uint32_t nType) const;
    // Reads the head of the file and recognises its container; false when no
    // sniff buffer could be had.
    bool DetectFormat();
    void StartIndexThread();
    void IndexThreadBody();
    // Fires the port's index-ready callback when it is enabled.
    void NotifyIndexReady() const;
    bool ReadFileAt(int64_t pos, BYTE* pBuf, int64_t n, int64_t* pGot);
    void DropIndex();
    BOOL QueryKeyFrame(uint32_t nValue, uint32_t nType, KeyFramePos* pPos, uint32_t* pFrameRate, uint64_t* pFilePos,
                       bool bNext);
    // Publishes an index made apart; false when one is there already. An
    // index from outside (bImport) is refused too once a build has begun:
    // the build would then be dropped unannounced.
    bool Publish(IndexSnapshot x, bool bImport);

    CritSec m_csFile;  // the file handle: reads, seeks and close
    File64 hFile;
    std::string szFileName;
    std::atomic<uint32_t> nTotalFrames{0};
    std::atomic<uint32_t> nFileTime{0};
    std::atomic<int64_t> nReadPos{0};
    std::atomic<int64_t> nDataEnd{0};
    std::atomic<int64_t> nReadLimit{0};
    std::atomic<PackedTime> nBeginTime{0};
    std::atomic<PackedTime> nEndTime{0};
    std::atomic<uint32_t> nHeadOffset{0};
    PortHost* m_host = nullptr;
    FileIndexParser* pCurParser = nullptr;
    std::unique_ptr<FileIndexParser> m_parsers[kFormatTypeCount];  // entry 0 unused
    mutable std::mutex m_mdLock;                                   // the motion settings, set and read on host threads
    motion::Settings m_md;
    StreamRing m_ring;
    std::atomic<Mode> nMode{Mode::kNone};
    std::atomic<uint32_t> nFormatType{FORMAT_UNKNOWN};
    WorkerThread m_indexThread;
    int nPort = 0;
    std::atomic<BOOL> bIndexReady{0};
    std::atomic<bool> m_closing{false};       // CloseFile began: a frame walk ends
    std::atomic<bool> m_importNotice{false};  // an imported open not yet told
    bool m_buildBegun = false;                // the index thread was started; under m_indexLock

    mutable std::mutex m_indexLock;  // publishing and taking the index
    std::shared_ptr<const IndexSnapshot> m_index;
};
