#include "support/avi_file_builder.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {
void Tag(std::vector<uint8_t>& out, std::string_view t) { out.insert(out.end(), t.begin(), t.end()); }

// A chunk header whose size is filled in by End.
size_t Begin(std::vector<uint8_t>& out, std::string_view tag) {
    Tag(out, tag);
    PutLe(out, 0, 4);
    return out.size();
}
void End(std::vector<uint8_t>& out, size_t dataStart) { SetLe(out, dataStart - 4, out.size() - dataStart, 4); }

constexpr uint32_t kKeyFlag = 0x10;  // AVIIF_KEYFRAME
}  // namespace

AviFileBuilder& AviFileBuilder::Video(std::span<const uint8_t> unit, bool key, std::optional<uint32_t> sizeField) {
    Chunk c{{'0', '0', 'd', 'c'},
            {unit.begin(), unit.end()},
            sizeField.value_or(uint32_t(unit.size())),
            key ? kKeyFlag : 0,
            true};
    m_units.push_back({key ? WrittenUnit::kKeyFrame : WrittenUnit::kFrame, kHeadSize + m_moviBytes, 8 + unit.size(),
                       kHeadSize + m_moviBytes + 8, unit.size(), 0});
    m_moviBytes += 8 + unit.size();
    m_chunks.push_back(std::move(c));
    return *this;
}

AviFileBuilder& AviFileBuilder::Audio(std::span<const uint8_t> pcm) {
    Chunk c{{'0', '1', 'w', 'b'}, {pcm.begin(), pcm.end()}, uint32_t(pcm.size()), kKeyFlag, true};
    m_units.push_back(
        {WrittenUnit::kAudio, kHeadSize + m_moviBytes, 8 + pcm.size(), kHeadSize + m_moviBytes + 8, pcm.size(), 0});
    m_moviBytes += 8 + pcm.size();
    m_chunks.push_back(std::move(c));
    return *this;
}

AviFileBuilder& AviFileBuilder::Raw(std::span<const uint8_t> bytes) {
    Chunk c{{0, 0, 0, 0}, {bytes.begin(), bytes.end()}, 0, 0, false};
    m_units.push_back(
        {WrittenUnit::kRaw, kHeadSize + m_moviBytes, bytes.size(), kHeadSize + m_moviBytes, bytes.size(), 0});
    m_moviBytes += bytes.size();
    m_chunks.push_back(std::move(c));
    return *this;
}

std::vector<uint8_t> AviFileBuilder::Build(const AviDamage& damage) const {
    const AviParams& p = m_params;
    uint32_t videoFrames = 0, audioBytes = 0, largest = 0;
    for (const Chunk& c : m_chunks) {
        if (c.tag[1] == '0')
            ++videoFrames;
        else if (c.tag[1] == '1')
            audioBytes += uint32_t(c.data.size());
        largest = std::max(largest, uint32_t(c.data.size()));
    }
    const int streams = p.audio ? 2 : 1;
    std::vector<uint8_t> out;
    const size_t riff = Begin(out, "RIFF");
    Tag(out, "AVI ");
    const size_t hdrl = Begin(out, "LIST");
    Tag(out, "hdrl");
    const size_t avih = Begin(out, "avih");
    const uint32_t usPerFrame = p.rate > 0 && p.scale > 0 ? uint32_t(1000000LL * p.scale / p.rate) : 40000;
    PutLe(out, usPerFrame, 4);
    PutLe(out, 0, 4);     // max bytes per second
    PutLe(out, 0, 4);     // padding granularity
    PutLe(out, 0x10, 4);  // AVIF_HASINDEX
    PutLe(out, videoFrames, 4);
    PutLe(out, 0, 4);  // initial frames
    PutLe(out, uint32_t(streams), 4);
    PutLe(out, largest, 4);  // suggested buffer size
    PutLe(out, uint32_t(p.width), 4);
    PutLe(out, uint32_t(p.height), 4);
    PutLe(out, 0, 16);
    End(out, avih);

    const size_t strlV = Begin(out, "LIST");
    Tag(out, "strl");
    const size_t strhV = Begin(out, "strh");
    Tag(out, damage.noVideoHeaderTag ? "vidx" : "vids");
    Tag(out, "H264");
    PutLe(out, 0, 4);  // flags
    PutLe(out, 0, 4);  // priority, language
    PutLe(out, 0, 4);  // initial frames
    PutLe(out, uint32_t(p.scale), 4);
    PutLe(out, uint32_t(p.rate), 4);
    PutLe(out, 0, 4);  // start
    PutLe(out, videoFrames, 4);
    PutLe(out, largest, 4);
    PutLe(out, 0xFFFFFFFFu, 4);  // quality
    PutLe(out, 0, 4);            // sample size
    PutLe(out, 0, 4);            // frame rectangle
    PutLe(out, uint32_t(p.width) | uint32_t(p.height) << 16, 4);
    End(out, strhV);
    const size_t strfV = Begin(out, "strf");
    PutLe(out, 40, 4);
    PutLe(out, uint32_t(p.width), 4);
    PutLe(out, uint32_t(p.height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    Tag(out, "H264");
    PutLe(out, uint32_t(p.width * p.height * 3), 4);
    PutLe(out, 0, 16);
    End(out, strfV);
    End(out, strlV);

    if (p.audio) {
        const size_t strlA = Begin(out, "LIST");
        Tag(out, "strl");
        const size_t strhA = Begin(out, "strh");
        Tag(out, "auds");
        PutLe(out, 0, 4);  // handler
        PutLe(out, 0, 4);
        PutLe(out, 0, 4);
        PutLe(out, 0, 4);
        PutLe(out, 2, 4);                           // scale: block align
        PutLe(out, uint32_t(p.sampleRate * 2), 4);  // rate: bytes per second
        PutLe(out, 0, 4);
        PutLe(out, audioBytes / 2, 4);
        PutLe(out, 0, 4);
        PutLe(out, 0xFFFFFFFFu, 4);
        PutLe(out, 2, 4);  // sample size
        PutLe(out, 0, 8);
        End(out, strhA);
        const size_t strfA = Begin(out, "strf");
        PutLe(out, 1, 2);  // PCM
        PutLe(out, 1, 2);  // mono
        PutLe(out, uint32_t(p.sampleRate), 4);
        PutLe(out, uint32_t(p.sampleRate * 2), 4);
        PutLe(out, 2, 2);
        PutLe(out, 16, 2);
        End(out, strfA);
        End(out, strlA);
    }
    End(out, hdrl);
    if (out.size() + 8 > kMovieTag - 8)
        throw std::logic_error("AVI headers do not fit the fixed layout");
    const size_t junk = Begin(out, "JUNK");
    out.resize(kMovieTag - 8, 0);
    End(out, junk);

    const size_t movi = Begin(out, "LIST");
    Tag(out, "movi");
    for (const Chunk& c : m_chunks) {
        if (c.indexed) {
            out.insert(out.end(), c.tag, c.tag + 4);
            PutLe(out, c.sizeField, 4);
        }
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    End(out, movi);
    if (damage.movieSize)
        SetLe(out, kMovieTag - 4, *damage.movieSize, 4);

    const size_t idx1 = Begin(out, "idx1");
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const Chunk& c = m_chunks[i];
        if (!c.indexed)
            continue;
        out.insert(out.end(), c.tag, c.tag + 4);
        PutLe(out, c.flags, 4);
        PutLe(out, m_units[i].offset - kMovieTag, 4);
        PutLe(out, c.data.size(), 4);
    }
    End(out, idx1);
    if (damage.indexSize)
        SetLe(out, idx1 - 4, *damage.indexSize, 4);
    End(out, riff);
    if (damage.strayVidsAt) {
        if (*damage.strayVidsAt + 4 > kHeadSize)
            throw std::invalid_argument("a stray tag lies in the head");
        std::memcpy(out.data() + *damage.strayVidsAt, "vids", 4);
    }
    return out;
}
