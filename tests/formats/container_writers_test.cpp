/*
 * Builds recordings in memory with the support writers and checks the bytes they lay down. The
 * KQAV, ED and F2 tests compare headers, lengths and offsets with hand-computed literals. The
 * program stream and AVI tests do that too, and also feed real H.264 and sound from MakeMedia
 * through ReadWithLibavformat, so an independent reader must give back the same pictures and
 * bytes. Damage is announced to a writer just before the frame it spoils, so the order of calls
 * within a test matters. Tests share only kTime and the small helpers; each makes its own writers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_reference.h"
#include "support/avi_file_builder.h"
#include "support/ed_writer.h"
#include "support/f2_writer.h"
#include "support/fd_fc_stream_writer.h"
#include "support/kqav_writer.h"
#include "support/media_factory.h"
#include "support/ps_stream_writer.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// The fields sit in one 32-bit word with the years since 2000 from bit 26 up, then month, day,
// hour, minute and second: 24, 5, 17, 12, 30, 15 give 0x6162C78F, which the headers store low byte
// first.
const uint32_t kTime = PackTime(2024, 5, 17, 12, 30, 15);  // 8F C7 62 61

// There is no range check: at + n must not pass the end of b, so tests that index Units() by
// number assert the count first.
Bytes Slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

// Units written back to back cover the bytes exactly.
void ExpectContiguous(const Bytes& bytes, const std::vector<WrittenUnit>& units) {
    size_t at = 0;
    for (const WrittenUnit& u : units) {
        EXPECT_EQ(u.offset, at);
        at = u.End();
    }
    // The loop alone would accept stray bytes behind the last unit; this also makes an empty unit
    // list valid only for empty bytes.
    EXPECT_EQ(at, bytes.size());
}

TEST(KqavWriter, HeadersChecksumsAndLengthsAsLaidOut) {
    const Bytes payload = FillerPayload(100);
    KqavWriter w;
    w.IFrame({704, 576, 0, 2, 25, false}, payload, 4, kTime);
    w.Text("hello world", 9, kTime);
    w.IFrame({352, 288, 1, 8, 30, true}, payload, 5, kTime);
    const Bytes& b = w.Bytes();
    // I-frame: magic, type, sub type, 2 bytes, sequence 4, total 24 + 8 + 100
    // + 8 = 140, packed time, 2 bytes, extension length 8, checksum.
    const Bytes header{'K', 'Q', 'A', 'V', 0xFD, 0,    0,    0,    4, 0, 0, 0,
                       140, 0,   0,   0,   0x8F, 0xC7, 0x62, 0x61, 0, 0, 8, 0xE1};
    // In both headers spelled out here the last byte is the low byte of the sum of the 23 before
    // it: this one sums to 1249 = 0x4E1, hence E1.
    EXPECT_EQ(Slice(b, 0, 24), header);
    // Width and height are stored in units of 8 pixels: 704 / 8 = 88 and 576 / 8 = 72. The second
    // half carries codec 2 and rate 25.
    EXPECT_EQ(Slice(b, 24, 8), (Bytes{0x80, 0, 88, 72, 0x81, 0, 2, 25}));
    EXPECT_EQ(Slice(b, 32, 100), payload);
    ASSERT_EQ(w.Units().size(), 3u);
    EXPECT_EQ(w.Units()[0].size, 140u);
    EXPECT_EQ(w.Units()[0].payloadOffset, 32u);
    // Text: type F1, sub type 6, total 24 + 12 + 11 + 8 = 55, no extension.
    const Bytes text{'K', 'Q', 'A', 'V', 0xF1, 6, 0, 0, 9, 0, 0, 0, 55, 0, 0, 0, 0x8F, 0xC7, 0x62, 0x61, 0, 0, 0, 0x83};
    EXPECT_EQ(Slice(b, 140, 24), text);
    // The text block starts at 140 + 24 = 164 with its own 12-byte head, whose last four bytes
    // hold the text length, so the characters begin at 176.
    EXPECT_EQ(Slice(b, 164, 12), (Bytes{'T', 'E', 'X', 'T', 0, 0, 0, 0, 11, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 187), "hello world");
    // The codec block first, scan mode 1, the second H.264 variant.
    EXPECT_EQ(Slice(b, 195 + 24, 8), (Bytes{0x81, 0, 8, 30, 0x80, 1, 44, 36}));
    // The third frame starts at 140 + 55 = 195. Its checksum is recomputed from the written bytes
    // instead of being spelled out.
    EXPECT_EQ(KqavWriter::Checksum(b.data() + 195), b[195 + 23]);
    ExpectContiguous(b, w.Units());
}

TEST(KqavWriter, Damage) {
    const Bytes payload = FillerPayload(40);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can capture nothing and get the
        // writer as their argument.
        void (*damage)(KqavWriter&);
        // Counted from the start of the second frame, not of the file.
        size_t at;
        Bytes expect;  // bytes at `at` of the second frame
    } cases[] = {
        {"checksum one off", [](KqavWriter& w) { w.ChecksumOffNext(1); }, 23, {0}},
        {"total length", [](KqavWriter& w) { w.AnnounceNext(31); }, 12, {31, 0, 0, 0}},
        {"extension length", [](KqavWriter& w) { w.ExtLenNext(3); }, 22, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KqavWriter w;
        w.PFrame(payload, 1, kTime);
        // Must stand between the two frames: called earlier it would spoil the first one, called
        // later it would touch neither.
        c.damage(w);
        w.PFrame(payload, 2, kTime);
        const uint8_t* second = w.Bytes().data() + w.Units()[1].offset;
        Bytes expect = c.expect;
        // The right checksum depends on the whole header, so it is computed from the written
        // frame. The cast wraps the sum, so FF plus one is wanted as 00.
        if (c.at == 23)
            expect[0] = uint8_t(KqavWriter::Checksum(second) + 1);
        EXPECT_EQ(Bytes(second + c.at, second + c.at + expect.size()), expect);
        // The damage is for the next frame only.
        KqavWriter clean;
        clean.PFrame(payload, 1, kTime).PFrame(payload, 2, kTime);
        EXPECT_EQ(Slice(w.Bytes(), 0, 80), Slice(clean.Bytes(), 0, 80));
    }
    // A text that announces more than it carries, a cut frame.
    KqavWriter t;
    t.Text("abc", 1, kTime, 0x7FFFFFFF).Truncate(5);
    // The length field lies at 24 + 8 = 32. Only the field takes the huge value; three characters
    // are still written, as the size below shows: 24 + 12 + 3 + 8 - 5 = 42.
    EXPECT_EQ(Slice(t.Bytes(), 32, 4), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(t.Bytes().size(), 24u + 15 + 8 - 5);
}

TEST(EdWriter, HeadersAndBlocksAsLaidOut) {
    const Bytes payload = FillerPayload(30);
    const EdExtBlock blocks[] = {EdExtBlock::WithLengthBytes(1, 0x08, 0x00),
                                 EdExtBlock::WithLengthBytes(2, 0x10, 0x00)};
    EdWriter w;
    w.IFrame({4, 25, 704, 576, kTime}, payload, 253, blocks);
    w.Audio({Codec::kAlaw, 1, 2, false, kTime}, payload, 0);
    const Bytes& b = w.Bytes();
    // Width and height are plain 16-bit values here, low byte first: 704 = 0x02C0 and 576 =
    // 0x0240. Byte 7 is the sequence number, byte 18 the count of extension blocks.
    const Bytes header{0, 0, 1, 0xED, 4, 0, 25, 253, 0xC0, 0x02, 0x40, 0x02, 0x8F, 0xC7, 0x62, 0x61, 0, 0, 2, 0};
    EXPECT_EQ(Slice(b, 0, 20), header);
    // Blocks of 12 and 20 bytes: E = 32, the payload length at 52, the payload at 56.
    EXPECT_EQ(Slice(b, 20, 4), (Bytes{1, 0, 0x08, 0x00}));
    EXPECT_EQ(Slice(b, 32, 4), (Bytes{2, 0, 0x10, 0x00}));
    EXPECT_EQ(Slice(b, 52, 4), (Bytes{30, 0, 0, 0}));
    EXPECT_EQ(Slice(b, 56, 30), payload);
    EXPECT_EQ(w.Units()[0].payloadOffset, 56u);
    // Audio: bytes 8-11 codec 14, mono, rate code 2, 8 bits.
    EXPECT_EQ(Slice(b, 86, 12), (Bytes{0, 0, 1, 0xEA, 0, 0, 0, 0, 0x0E, 0x01, 0x02, 0x00}));
    ExpectContiguous(b, w.Units());

    // The length rule: (byte 2 + 4) | (byte 3 << 8).
    EXPECT_EQ(EdExtBlock::LengthOf(0xFC, 0x01), 256u);
    // The high part is or-ed in, not added: FC + 4 already carries into bit 8, so FC 01 gives
    // 0x100 | 0x100 = 256, not 512.
    EXPECT_EQ(EdExtBlock::LengthOf(0x08, 0x00), 12u);
    // A block's length includes its 4-byte head, so 252 bytes of content make 256.
    const EdExtBlock b256 = EdExtBlock::Around(7, Bytes(252, 1));
    EXPECT_EQ(b256.len2, 0xFC);
    EXPECT_EQ(b256.len3, 0x01);
    // A low byte of 00 needs byte 2 = FC, whose carry sets bit 8. 512 = 0x200 has that bit clear,
    // so no pair of length bytes yields it.
    EXPECT_THROW(EdExtBlock::Around(7, Bytes(508, 1)), std::invalid_argument);  // 512 cannot be said

    EdWriter d;
    // No blocks are written although the header counts 200, so the payload length follows the
    // 20-byte header directly.
    d.BlockCountNext(200).AnnounceNext(0xFFFFFFFF).PFrame({}, payload, 9);
    EXPECT_EQ(d.Bytes()[18], 200);
    EXPECT_EQ(Slice(d.Bytes(), 20, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(d.Bytes()[3], 0xEC);
}

TEST(F2Writer, RecordsAsLaidOut) {
    F2Writer w({352, 288, 25});
    // 99 full pieces and one of 10 bytes, which makes 100 video records of 16 + 1024 = 1040 bytes.
    const Bytes es = FillerPayload(1024 * 99 + 10);
    // F2 records carry plain Unix seconds, unlike the packed time of the other headers: 0x66474DD7
    // is stored as D7 4D 47 66.
    const uint32_t t0 = 1715949015;  // 2024-05-17 12:30:15 UTC
    w.VideoStream(es, t0);
    w.Audio(Codec::kAlaw, 2, FillerPayload(320));
    w.VideoRecord(FillerPayload(1024), t0 + 4);
    const Bytes& b = w.Bytes();
    ASSERT_EQ(w.Units().size(), 102u);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(w.Units()[i].offset, i * 1040);
    // 25 fps in bits 3-7; 352 / 16 = 22 in bits 3-8, 288 / 16 = 18 in bits 9-15.
    EXPECT_EQ(Slice(b, 0, 16), (Bytes{0, 0, 1, 0xF2, 0, 0xC8, 0xB0, 0x24, 0xD7, 0x4D, 0x47, 0x66, 0, 0, 0, 0}));
    EXPECT_EQ(Slice(b, 99 * 1040 + 12, 4), (Bytes{99, 0, 0, 0}));
    // The last piece of the stream is padded with zeros.
    EXPECT_EQ(Slice(b, 99 * 1040 + 16, 10), Slice(es, 99 * 1024, 10));
    EXPECT_EQ(b[99 * 1040 + 26], 0);
    EXPECT_EQ(Slice(b, 104000, 16), (Bytes{0, 0, 1, 0xF0, 14, 2, 0x40, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.Units()[101].offset, 104000u + 16 + 320);
    // The video records before the sound are numbered 0 to 99 and this one gets 100, so the sound
    // record uses up no number.
    EXPECT_EQ(w.Units()[101].seq, 100u);
    ExpectContiguous(b, w.Units());
}

// --- Containers FFmpeg reads ---

struct Media {
    H264Stream video;
    std::vector<Bytes> audio;  // one block per picture
};

Media MakeMedia(int width, int height, int frames, bool alaw) {
    Media m;
    m.video = MediaFactory::EncodeH264(width, height, frames, 25, 10);
    // At 8000 samples a second and 25 pictures a second, one picture lasts 320 samples.
    const auto pcm = MediaFactory::Tone(8000, 440, size_t(frames) * 320);
    const Bytes codes = alaw ? MediaFactory::G711Encode(pcm, true) : Bytes();
    for (int i = 0; i < frames; ++i) {
        if (alaw) {
            // A-law takes one byte per sample, so picture 3 gets bytes 960 to 1279.
            m.audio.emplace_back(codes.begin() + i * 320, codes.begin() + (i + 1) * 320);
        } else {
            // The samples are copied in the host's byte order, 2 bytes each. The AVI test expects
            // them read as little-endian PCM, so it relies on a little-endian host.
            const auto* p = reinterpret_cast<const uint8_t*>(pcm.data() + size_t(i) * 320);
            m.audio.emplace_back(p, p + 640);
        }
    }
    return m;
}

// Joining drops the packet borders, so streams compare equal however the reader cut them, as long
// as bytes and order agree.
Bytes Joined(const std::vector<ReadPacket>& packets, bool video) {
    Bytes out;
    for (const ReadPacket& p : packets)
        if (p.video == video)
            out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

TEST(PsStreamWriter, LibavformatReadsAndDecodesIt) {
    struct Case {
        const char* name;
        int width, height, frames;
        size_t maxPes;
        bool audioPack;
    } cases[] = {
        {"CIF, one PES a frame", 352, 288, 12, 65000, true},
        {"1080p, large key frames split", 1920, 1080, 4, 65000, false},
        {"small PES", 352, 288, 8, 1500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Media m = MakeMedia(c.width, c.height, c.frames, true);
        PsStreamWriter w({c.maxPes, c.audioPack});
        Bytes units;
        size_t pesWanted = 0;
        for (int i = 0; i < c.frames; ++i) {
            const auto& u = m.video.units[size_t(i)];
            // Timestamps run on MPEG's 90 kHz clock: 90000 / 25 = 3600 ticks a picture, the first
            // at 3600.
            w.VideoFrame(u.bytes, u.key, 3600 * uint64_t(i + 1));
            w.AudioFrame(m.audio[size_t(i)], 3600 * uint64_t(i + 1));
            units.insert(units.end(), u.bytes.begin(), u.bytes.end());
            // Division rounded up: with 1500 bytes a PES, a unit of 3000 bytes needs 2 packets and
            // one of 3001 needs 3.
            pesWanted += (u.bytes.size() + c.maxPes - 1) / c.maxPes;
        }
        if (c.width == 1920) {
            ASSERT_GT(m.video.units[0].bytes.size(), 65000u) << "no split to test";
        }
        size_t videoPes = 0;
        // Video pieces are counted by kFrame alone, key frames included, since pesWanted covers
        // both.
        for (const WrittenUnit& p : w.PesPackets())
            videoPes += p.kind == WrittenUnit::kFrame;
        EXPECT_EQ(videoPes, pesWanted);

        const ReadStreams r = ReadWithLibavformat(w.Bytes(), "mpeg");
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.decodedPictures, c.frames);
        EXPECT_EQ(Joined(r.packets, true), units);
        // This libavformat takes stream 0xC0 for MPEG audio whatever the map
        // says, so the A-law bytes are compared as the PES framed them.
        Bytes audio;
        for (const Bytes& a : m.audio)
            audio.insert(audio.end(), a.begin(), a.end());
        const ReadStreams raw = ReadWithLibavformat(w.Bytes(), "mpeg", false);
        EXPECT_EQ(Joined(raw.packets, false), audio);
        EXPECT_EQ(Joined(raw.packets, true), units);
        // With no parser each PES gives one packet, so the count shows a split or merge that the
        // joined bytes would hide.
        EXPECT_EQ(raw.packets.size(), w.PesPackets().size());
    }
}

TEST(PsStreamWriter, PiecesAsLaidOut) {
    PsStreamWriter w;
    // SCR 0x1'2345'6789 (33 bits), mux rate 20000.
    w.PackHeader(0x123456789ull);
    EXPECT_EQ(w.Bytes(), (Bytes{0, 0, 1, 0xBA, 0x66, 0x34, 0x57, 0x3C, 0x4C, 0x01, 0x01, 0x38, 0x83, 0xF8}));
    PsStreamWriter z;
    z.PackHeader(0x123456789ull, true);
    EXPECT_EQ(Slice(z.Bytes(), 4, 6), (Bytes{0, 0, 0, 0, 0, 0}));
    // PTS 90000 in the '0010' form; a PES whose length is too short for its header.
    PsStreamWriter p;
    const Bytes payload{9, 8, 7};
    p.Pes(PsStreamWriter::kAudioId, payload, 90000);
    // The length 11 counts what follows it: 3 header bytes, 5 of PTS, 3 of payload. 90000 is 2 <<
    // 15 plus 24464; each part is shifted left by one with a marker bit set, giving 00 05 and BF
    // 21.
    EXPECT_EQ(p.Bytes(), (Bytes{0, 0, 1, 0xC0, 0, 11, 0x80, 0x80, 5, 0x21, 0x00, 0x05, 0xBF, 0x21, 9, 8, 7}));
    p.Pes(PsStreamWriter::kVideoId, payload, {}, 20, 4);
    EXPECT_EQ(Slice(p.Bytes(), 17, 9), (Bytes{0, 0, 1, 0xE0, 0, 4, 0x80, 0x00, 20}));
    // The offset follows the 20 header bytes really written, not the announced length of 4.
    EXPECT_EQ(p.PesPackets()[1].payloadOffset, 17u + 9 + 20);
    // The stream map's CRC: the CRC of the whole map, its CRC included, is 0.
    PsStreamWriter map;
    map.StreamMap();
    EXPECT_EQ(map.Bytes().size(), 24u);
    EXPECT_EQ(PsStreamWriter::Crc32(map.Bytes().data(), map.Bytes().size()), 0u);
    // This is the well-known check value of the MPEG-2 CRC-32. It pins the result to the standard,
    // which the zero remainder above would not do alone.
    EXPECT_EQ(PsStreamWriter::Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x0376E6E7u);
}

TEST(AviFileBuilder, LibavformatReadsAndDecodesIt) {
    const int frames = 12;
    const Media m = MakeMedia(352, 288, frames, false);
    AviFileBuilder w({352, 288, 1, 25, true, 8000});
    Bytes pcm;
    for (int i = 0; i < frames; ++i) {
        // Video goes before sound for each picture, which the parity check on the unit index below
        // depends on.
        w.Video(m.video.units[size_t(i)].bytes, m.video.units[size_t(i)].key);
        w.Audio(m.audio[size_t(i)]);
        pcm.insert(pcm.end(), m.audio[size_t(i)].begin(), m.audio[size_t(i)].end());
    }
    const Bytes file = w.Build();
    // The fixed layout: movi size at 2,040, its tag at 2,044, the first chunk
    // at 2,048, idx1 at 2,044 + movi size.
    EXPECT_EQ(Slice(file, 2036, 4), (Bytes{'L', 'I', 'S', 'T'}));
    EXPECT_EQ(Slice(file, 2044, 8), (Bytes{'m', 'o', 'v', 'i', '0', '0', 'd', 'c'}));
    // The movi size counts from the tag at 2,044. The top byte is widened before its shift because
    // a byte of 80 or more would overflow a signed int.
    const uint32_t movi = file[2040] | file[2041] << 8 | file[2042] << 16 | uint32_t(file[2043]) << 24;
    EXPECT_EQ(Slice(file, 2044 + movi, 4), (Bytes{'i', 'd', 'x', '1'}));
    const size_t idx = 2048 + movi;
    const uint32_t idxSize = file[idx] | file[idx + 1] << 8 | file[idx + 2] << 16;
    // The index has 16 bytes per chunk and each picture brings two chunks: 16 * 2 * 12 = 384.
    EXPECT_EQ(idxSize, 16u * 2 * frames);
    EXPECT_EQ(idx + 4 + idxSize, file.size());
    // The first index entry: 00dc, key, at offset 4 from the movi tag.
    EXPECT_EQ(Slice(file, idx + 4, 12), (Bytes{'0', '0', 'd', 'c', 0x10, 0, 0, 0, 4, 0, 0, 0}));
    // The video stream header's "vids": scale and rate 24 bytes behind the tag.
    size_t vids = 0;
    while (vids + 4 < 2048 &&
           std::string(file.begin() + std::ptrdiff_t(vids), file.begin() + std::ptrdiff_t(vids) + 4) != "vids")
        ++vids;
    // Fails both when the tag is missing and when it stands too late for the 28 bytes read from it
    // to lie in the header area.
    ASSERT_LT(vids, 2048u - 28);
    EXPECT_EQ(Slice(file, vids + 20, 8), (Bytes{1, 0, 0, 0, 25, 0, 0, 0}));
    for (size_t i = 0; i < w.Units().size(); ++i)
        EXPECT_EQ(Slice(file, w.Units()[i].payloadOffset, w.Units()[i].payloadSize),
                  i % 2 ? m.audio[i / 2] : m.video.units[i / 2].bytes);

    const ReadStreams r = ReadWithLibavformat(file, "avi");
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(r.audioCodec, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.height, 288);
    EXPECT_EQ(r.decodedPictures, frames);
    size_t video = 0;
    for (const ReadPacket& p : r.packets) {
        if (!p.video)
            continue;
        // Stops the test before a surplus packet would index past the units. Packets are compared
        // one by one here, since each picture was written as its own chunk.
        ASSERT_LT(video, m.video.units.size());
        EXPECT_EQ(p.data, m.video.units[video].bytes) << video;
        EXPECT_EQ(p.key, m.video.units[video].key) << video;
        ++video;
    }
    EXPECT_EQ(video, size_t(frames));
    EXPECT_EQ(Joined(r.packets, false), pcm);
}

TEST(AviFileBuilder, Damage) {
    AviFileBuilder w({352, 288, 0, 25, false, 8000});
    const Bytes unit = FillerPayload(16);
    w.Video(unit, true, 0x01000010);  // size bytes 10 00 00 01
    // Three loose bytes between chunks: they count as a unit of their own and push the next chunk
    // to 2,048 + 24 + 3 = 2,075.
    w.Raw(Bytes{1, 2, 3});
    w.Video(unit, false);
    // Announces false movi and index sizes and puts a stray "vids" at 2,030; the chunks keep their
    // places.
    const Bytes file = w.Build({0xFFFFFFF0u, 0x7FFFFFFFu, true, 2030});
    EXPECT_EQ(Slice(file, 2048, 8), (Bytes{'0', '0', 'd', 'c', 0x10, 0, 0, 1}));
    EXPECT_EQ(Slice(file, 2040, 4), (Bytes{0xF0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(file, 2030, 4), (Bytes{'v', 'i', 'd', 's'}));
    EXPECT_EQ(w.Units()[2].offset, 2048u + 24 + 3);
    // The index still lies behind the chunks; its size field says 2 GiB.
    const size_t idx = 2048 + 24 + 3 + 24;
    // The position is added up from the chunks written, 8 + 16 bytes each plus the loose 3,
    // because the false movi size no longer leads to the index.
    EXPECT_EQ(Slice(file, idx, 8), (Bytes{'i', 'd', 'x', '1', 0xFF, 0xFF, 0xFF, 0x7F}));
    // No "vids" before the stray one.
    for (size_t i = 0; i + 4 <= 2030; ++i)
        EXPECT_NE(std::string(file.begin() + std::ptrdiff_t(i), file.begin() + std::ptrdiff_t(i) + 4), "vids") << i;
}

}  // namespace
