#include "avi_writer.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kMoviListAt = AviWriter::kHeaderArea - 12;  // "LIST" size "movi"
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr int64_t kMaxGap = 100000;  // dropped frames filled in at once at most

class Bytes {
public:
    void Tag(const char* t) { Raw(t, 4); }
    void U16(uint32_t v) {
        m_b.push_back(uint8_t(v));
        m_b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Grown, then copied into: GCC 12 misreads a range insert into a
    // growing vector as an overflow.
    void Raw(const void* p, size_t n) {
        const size_t at = m_b.size();
        m_b.resize(at + n);
        if (n)
            std::memcpy(m_b.data() + at, p, n);
    }
    void Zeros(size_t n) { m_b.resize(m_b.size() + n, 0); }
    // Opens a chunk (or a list, with its type): its size is set by End.
    size_t Begin(const char* tag, const char* listType = nullptr) {
        Tag(tag);
        const size_t at = m_b.size();
        U32(0);
        if (listType)
            Tag(listType);
        return at;
    }
    void End(size_t at) {
        if (m_b.size() & 1)
            m_b.push_back(0);
        const uint32_t n = uint32_t(m_b.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_b[at + i] = uint8_t(n >> (8 * i));
    }
    size_t Size() const { return m_b.size(); }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    if (b.size() < at + 4)
        return 0;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool IsVideo(const AviStreamHeader& h) { return std::memcmp(h.fccType, "vids", 4) == 0; }

// The bytes 'hdrl' takes with these streams and formats.
size_t HeaderListSize(size_t streams, size_t formatBytes) {
    return 12 + 64 + streams * (12 + 64 + 8 + 1) + formatBytes;
}
}  // namespace

bool AviWriter::Open(const char* hostPath) {
    Close();
    if (!m_file.OpenHostPath(hostPath, File64::Mode::CreateWrite))
        return false;
    m_end = kHeaderArea;
    m_full = false;
    m_lost = 0;
    // Written now, so the headers need no new room on the disk at the close.
    const std::vector<uint8_t> head = Headers(false);
    if (!m_file.Write(head.data(), head.size())) {
        m_file.Close();
        return false;
    }
    return true;
}

int AviWriter::CreateStream(const AviStreamHeader& header) {
    if (!IsOpen() || m_streams.size() >= size_t(kMaxStreams))
        return -1;
    Stream s;
    s.header = header;
    const int n = int(m_streams.size());
    s.chunkId[0] = char('0' + n / 10);
    s.chunkId[1] = char('0' + n % 10);
    std::memcpy(s.chunkId + 2, IsVideo(header) ? "dc" : "wb", 2);
    m_streams.push_back(std::move(s));
    return n;
}

bool AviWriter::SetFormat(int stream, const void* pFormat, size_t nLen) {
    if (!IsOpen() || stream < 0 || stream >= int(m_streams.size()) || !pFormat || nLen > kMaxFormat)
        return false;
    size_t formats = nLen;
    for (int i = 0; i < int(m_streams.size()); ++i)
        formats += i == stream ? 0 : m_streams[i].format.size();
    // Every header must fit before the 'movi' list, with room for the JUNK.
    if (HeaderListSize(m_streams.size(), formats) + 12 + 8 > kMoviListAt)
        return false;
    const auto* p = static_cast<const uint8_t*>(pFormat);
    m_streams[stream].format.assign(p, p + nLen);
    return true;
}

bool AviWriter::Append(const char id[4], const void* pData, size_t nLen, uint32_t flags) {
    if (m_full || nLen > 0xFFFFFFF0u) {
        ++m_lost;
        return false;
    }
    const uint64_t chunk = 8 + nLen + (nLen & 1);
    const uint64_t index = 8 + 16 * (uint64_t(m_index.size()) + 1);
    if (m_end + chunk + index - 8 > m_limit) {
        m_full = true;  // the file takes no more chunks, and is finished on close
        ++m_lost;
        return false;
    }
    std::vector<uint8_t> buf(chunk, 0);
    std::memcpy(buf.data(), id, 4);
    for (int i = 0; i < 4; ++i)
        buf[4 + i] = uint8_t(uint32_t(nLen) >> (8 * i));
    if (nLen)
        std::memcpy(buf.data() + 8, pData, nLen);
    // A failed write (a full disk, a file-size limit) ends the chunks: the
    // ones behind would lack what it held, a picture's references or the
    // sound's place in time.
    if (!m_file.Seek(int64_t(m_end)) || !m_file.Write(buf.data(), buf.size())) {
        m_full = true;
        ++m_lost;
        return false;
    }
    m_index.push_back(
        IndexEntry{{id[0], id[1], id[2], id[3]}, flags, uint32_t(m_end - (kMoviListAt + 8)), uint32_t(nLen)});
    m_end += chunk;
    return true;
}

bool AviWriter::Write(int stream, int64_t pos, int samples, const void* pData, size_t nLen, uint32_t flags) {
    if (!IsOpen() || stream < 0 || stream >= int(m_streams.size()) || pos < 0 || samples < 0 || (nLen && !pData))
        return false;
    Stream& s = m_streams[stream];
    if (IsVideo(s.header) && pos > s.length) {
        if (pos - s.length > kMaxGap)
            return false;
        for (; s.length < pos; ++s.length) {
            if (!Append(s.chunkId, nullptr, 0, 0))
                return false;
        }
    }
    if (!Append(s.chunkId, pData, nLen, flags))
        return false;
    s.length = std::max(s.length, pos + samples);
    s.maxChunk = std::max(s.maxChunk, uint32_t(nLen));
    return true;
}

std::vector<uint8_t> AviWriter::Headers(bool withIndex) const {
    const Stream* video = nullptr;
    uint32_t maxChunk = 0;
    for (const Stream& s : m_streams) {
        if (!video && IsVideo(s.header))
            video = &s;
        maxChunk = std::max(maxChunk, s.maxChunk);
    }
    const uint32_t width = video ? Get32(video->format, 4) : 0;
    const uint32_t height = video ? Get32(video->format, 8) : 0;
    const uint64_t fileEnd = m_end + (withIndex ? 8 + 16 * m_index.size() : 0);

    Bytes b;
    b.Tag("RIFF");
    b.U32(uint32_t(fileEnd - 8));
    b.Tag("AVI ");
    const size_t hdrl = b.Begin("LIST", "hdrl");
    const size_t avih = b.Begin("avih");
    b.U32(video && video->header.dwRate ? uint32_t(1000000ull * video->header.dwScale / video->header.dwRate) : 0);
    b.U32(0);  // max bytes a second
    b.U32(0);  // padding granularity
    b.U32((withIndex ? AVIF_HASINDEX : 0) | AVIF_ISINTERLEAVED);
    b.U32(video ? uint32_t(video->length) : 0);
    b.U32(0);  // initial frames
    b.U32(uint32_t(m_streams.size()));
    b.U32(maxChunk);
    b.U32(width);
    b.U32(height);
    b.Zeros(16);
    b.End(avih);
    for (const Stream& s : m_streams) {
        const size_t strl = b.Begin("LIST", "strl");
        const size_t strh = b.Begin("strh");
        b.Raw(s.header.fccType, 4);
        b.Raw(s.header.fccHandler, 4);
        b.U32(0);  // flags
        b.U32(0);  // priority, language
        b.U32(0);  // initial frames
        b.U32(s.header.dwScale);
        b.U32(s.header.dwRate);
        b.U32(0);  // start
        b.U32(uint32_t(s.length));
        b.U32(s.maxChunk);
        b.U32(uint32_t(s.header.dwQuality));
        b.U32(s.header.dwSampleSize);
        b.U16(0);
        b.U16(0);
        b.U16(IsVideo(s.header) ? width : 0);
        b.U16(IsVideo(s.header) ? height : 0);
        b.End(strh);
        const size_t strf = b.Begin("strf");
        b.Raw(s.format.data(), s.format.size());
        b.End(strf);
        b.End(strl);
    }
    b.End(hdrl);
    const size_t junk = b.Begin("JUNK");
    b.Zeros(kMoviListAt - b.Size());
    b.End(junk);
    b.Tag("LIST");
    b.U32(uint32_t(m_end - (kMoviListAt + 8)));
    b.Tag("movi");
    return std::move(b.Data());
}

bool AviWriter::Close() {
    if (!IsOpen())
        return false;
    Bytes idx;
    idx.Tag("idx1");
    idx.U32(uint32_t(16 * m_index.size()));
    for (const IndexEntry& e : m_index) {
        idx.Raw(e.id, 4);
        idx.U32(e.flags);
        idx.U32(e.offset);
        idx.U32(e.size);
    }
    // Whatever became of the index, the headers are written with the sizes
    // of what the file holds; without the index it ends at its last chunk,
    // and a reader walks the chunks.
    const bool indexed = m_file.Seek(int64_t(m_end)) && m_file.Write(idx.Data().data(), idx.Size());
    const int64_t end = int64_t(m_end) + (indexed ? int64_t(idx.Size()) : 0);
    // Nothing behind the end: the rest of a chunk or an index cut short.
    const bool cut = m_file.Truncate(end);
    const std::vector<uint8_t> head = Headers(indexed);
    const bool headed = m_file.Seek(0) && m_file.Write(head.data(), head.size());
    const bool ok = indexed && cut && headed;
    m_file.Close();
    m_streams.clear();
    m_index.clear();
    return ok;
}
