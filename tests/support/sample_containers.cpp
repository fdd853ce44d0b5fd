/*
 * Makes the sample scene and tone and wraps them in the container asked for. MakeSampleMedia
 * settles the codec, refuses what a container cannot carry and produces the video and sound;
 * WriteContainer then feeds them to that format's writer, each coded unit followed by the sound
 * block of the same index. FD takes another path: SampleRecording::MakeFd writes its bytes while
 * making the H.264 video, and they are used when WriteContainer returns nothing.
 */
#include "support/sample_containers.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "support/avi_file_builder.h"
#include "support/ed_writer.h"
#include "support/f2_writer.h"
#include "support/kqav_writer.h"
#include "support/mpeg4_media.h"
#include "support/ps_stream_writer.h"

namespace {
constexpr uint8_t kRate8000 = 2;  // sample-rate code of 8,000 Hz

// Block i of the sound, cut short at the end and empty beyond it: blocks of 320 make block 2 the
// entries 640 to 959. The span points into codes, which must outlive it.
std::span<const uint8_t> Block(const std::vector<uint8_t>& codes, size_t samples, int i) {
    const size_t from = std::min(codes.size(), samples * size_t(i));
    return {codes.data() + from, std::min(samples, codes.size() - from)};
}
}  // namespace

namespace {
// Needs parameters that passed CheckParams: fps is a divisor here and must fit in a byte.
std::vector<uint8_t> WriteContainer(SampleContainer container, const SampleRecordingParams& p, SampleCodec codec,
                                    const H264Stream& video, const std::vector<int16_t>& pcm, bool markB) {
    const size_t block = SampleRecording::BlockSamples(p);
    const std::vector<uint8_t> codes = p.audio ? MediaFactory::G711Encode(pcm, p.alaw) : std::vector<uint8_t>();
    const Codec law = p.alaw ? Codec::kAlaw : Codec::kUlaw;
    const auto w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
    const auto fps = static_cast<uint8_t>(p.fps);
    auto unit = [&](int i) -> const H264AccessUnit& { return video.units[size_t(i)]; };
    // A packed MPEG-4 stream may end with a unit more than its pictures.
    const int frames = int(video.units.size());
    // Codec numbers of the KQAV codec block and the ED header.
    const uint8_t kqavCodec = codec == SampleCodec::kMpeg4 ? 1 : 2;
    const uint8_t edCodec = codec == SampleCodec::kMpeg4 ? 1 : codec == SampleCodec::kSvac ? 5 : 2;

    switch (container) {
    case SampleContainer::kFc: {
        FdFcStreamWriter out(FrameFormat::kFc);
        // The division drops the fraction, so times move in whole seconds: at 25 fps units 0 to 24
        // share the start time and unit 25 is one second later.
        for (int i = 0; i < frames; ++i) {
            if (unit(i).key)
                out.IFrame({w, h, fps, 0, 0, SampleRecording::TimeAfter(p, i / p.fps)}, unit(i).bytes);
            else
                out.PFrame(unit(i).bytes);
            // The tone has a block for each of p.frames pictures, so a unit beyond them goes
            // without sound.
            if (p.audio && i < p.frames)
                out.Audio(law, kRate8000, Block(codes, block, i));
        }
        return out.Bytes();
    }
    case SampleContainer::kKqav: {
        KqavWriter out;
        for (int i = 0; i < frames; ++i) {
            // Here every frame carries the time, not just key frames, and a picture shares its
            // number, counted from 1, with its sound block.
            const uint32_t t = SampleRecording::TimeAfter(p, i / p.fps);
            if (unit(i).key)
                out.IFrame({w, h, 0, kqavCodec, fps, false}, unit(i).bytes, uint32_t(i + 1), t);
            else
                out.PFrame(unit(i).bytes, uint32_t(i + 1), t, markB && Mpeg4StartsWithBPicture(unit(i).bytes));
            if (p.audio && i < p.frames)  // 10 is this format's number for mu-law
                out.Audio({uint8_t(p.alaw ? CodecNumber(Codec::kAlaw) : 10), 1, kRate8000}, Block(codes, block, i),
                          uint32_t(i + 1), t);
        }
        return out.Bytes();
    }
    case SampleContainer::kEd: {
        EdWriter out;
        for (int i = 0; i < frames; ++i) {
            const uint32_t t = SampleRecording::TimeAfter(p, i / p.fps);
            const EdVideoParams v{edCodec, fps, uint16_t(w), uint16_t(h), t};
            // The frame number is one byte and wraps: unit 256 is numbered 0 again.
            if (unit(i).key)
                out.IFrame(v, unit(i).bytes, uint8_t(i));
            else
                out.PFrame(v, unit(i).bytes, uint8_t(i));
            if (p.audio && i < p.frames)
                out.Audio({law, 1, kRate8000, false, t}, Block(codes, block, i));
        }
        return out.Bytes();
    }
    case SampleContainer::kF2: {
        F2Writer out({w, h, fps});
        for (int i = 0; i < frames; ++i) {
            // This writer takes Unix seconds, not the packed local time of the formats above, and
            // is not told which units are key.
            out.VideoStream(unit(i).bytes, uint32_t(SampleRecording::UnixTimeAfter(p, i / p.fps)));
            if (p.audio && i < p.frames)
                out.Audio(law, kRate8000, Block(codes, block, i));
        }
        return out.Bytes();
    }
    case SampleContainer::kPs: {
        PsStreamWriter out;
        for (int i = 0; i < frames; ++i) {
            // A picture's presentation time follows display order, which
            // B-frames take out of the coded order; the sound's, the blocks'.
            const auto at = [&](int n) { return 90000ull * uint64_t(n + 1) / uint64_t(p.fps); };
            // Each picture lasts 90,000 / fps ticks, 3,600 at 25 fps, and the first is stamped
            // 3,600, not 0. Multiplying before dividing keeps rounding from adding up: at 7 fps
            // the seventh picture falls on 90,000 exactly.
            out.VideoFrame(unit(i).bytes, unit(i).key, at(unit(i).display));
            if (p.audio && i < p.frames)
                out.AudioFrame(Block(codes, block, i), at(i));
        }
        return out.Bytes();
    }
    case SampleContainer::kAvi: {
        AviFileBuilder out({p.width, p.height, 1, p.fps, p.audio, SampleRecording::kSampleRate});
        // AVI takes the PCM itself, not the G.711 codes, as the bytes lie in memory; two bytes a
        // sample is why the blocks below are block * 2 long.
        const auto* samples = reinterpret_cast<const uint8_t*>(pcm.data());
        const std::vector<uint8_t> pcmBytes(samples, samples + pcm.size() * 2);
        for (int i = 0; i < frames; ++i) {
            out.Video(unit(i).bytes, unit(i).key);
            if (p.audio && i < p.frames)
                out.Audio(Block(pcmBytes, block * 2, i));
        }
        return out.Build();
    }
    case SampleContainer::kFd:
        break;
    }
    return {};  // FD: the recording's own frames
}
}  // namespace

// The two bits behind the VOP start code give the coding type, 2 for a B-picture: a next byte of
// 0x90 gives 2, 0x50 gives 1 (P). Without a start code, or with nothing behind it, the answer is
// false. A packed unit of a P-picture and a B-picture counts as P.
bool Mpeg4StartsWithBPicture(const std::vector<uint8_t>& unit) {
    static const uint8_t kVop[] = {0, 0, 1, 0xB6};
    const auto at = std::search(unit.begin(), unit.end(), std::begin(kVop), std::end(kVop));
    return unit.end() - at > 4 && (at[4] >> 6) == 2;
}

// Names must match exactly, case included; out is left untouched when none does.
bool ParseSampleContainer(std::string_view name, SampleContainer* out) {
    static const std::pair<std::string_view, SampleContainer> names[] = {
        {"fd", SampleContainer::kFd},  {"fc", SampleContainer::kFc}, {"kqav", SampleContainer::kKqav},
        {"ed", SampleContainer::kEd},  {"f2", SampleContainer::kF2}, {"ps", SampleContainer::kPs},
        {"avi", SampleContainer::kAvi}};
    for (const auto& [n, c] : names)
        if (n == name) {
            *out = c;
            return true;
        }
    return false;
}

// As with ParseSampleContainer, out changes only on a match.
bool ParseSampleCodec(std::string_view name, SampleCodec* out) {
    static const std::pair<std::string_view, SampleCodec> names[] = {
        {"h264", SampleCodec::kH264}, {"mpeg4", SampleCodec::kMpeg4}, {"svac", SampleCodec::kSvac}};
    for (const auto& [n, c] : names)
        if (n == name) {
            *out = c;
            return true;
        }
    return false;
}

std::vector<uint8_t> WriteSampleContainer(SampleContainer container, const SampleRecordingParams& p,
                                          const SampleVideo& v) {
    return MakeSampleMedia(container, p, v).bytes;
}

SampleMedia MakeSampleMedia(SampleContainer container, const SampleRecordingParams& p, const SampleVideo& v) {
    // StreamMap declares the sound as A-law in every stream, so mu-law would be mislabelled.
    if (container == SampleContainer::kPs && p.audio && !p.alaw)
        throw std::invalid_argument("program streams carry A-law sound");
    // H.264 is the default codec, so F2 turns it into MPEG-4 instead of refusing it. SVAC is not
    // replaced and fails below. The checks that follow rely on this final codec.
    const SampleCodec codec = container == SampleContainer::kF2 && v.codec == SampleCodec::kH264 ? SampleCodec::kMpeg4
                                                                                                 : v.codec;
    const bool kqavEd = container == SampleContainer::kKqav || container == SampleContainer::kEd;
    if (codec == SampleCodec::kMpeg4 && !kqavEd && container != SampleContainer::kF2)
        throw std::invalid_argument("MPEG-4 video goes in KQAV, ED and F2 recordings");
    if (codec == SampleCodec::kSvac && container != SampleContainer::kEd)
        throw std::invalid_argument("SVAC video goes in ED recordings");
    // A frame that leaves 819,200 bytes or more to come is dropped by stream
    // parsers: SVAC frames (both layers raw) stay below that.
    if (codec == SampleCodec::kSvac && size_t(p.width) * size_t(p.height) * 15 / 8 + 64 >= 819200)
        throw std::invalid_argument("SVAC sample frames must stay below 819,200 bytes (704x576 at most)");

    SampleMedia m;
    std::vector<uint8_t> fd;
    if (codec == SampleCodec::kH264) {
        // MakeFd runs for every H.264 container, as the source of the pictures and the tone; its
        // FD bytes matter only when FD was asked for.
        SampleRecording rec = SampleRecording::MakeFd(p);
        m.video = std::move(rec.video);
        m.pcm = std::move(rec.pcm);
        fd = std::move(rec.bytes);
    } else {
        // MakeFd makes this check itself; this branch has to make it before encoding and before
        // Tone divides by fps.
        SampleRecording::CheckParams(p);
        // These options apply only with B-frames. Without them the short EncodeMpeg4 below uses a
        // fixed quantiser, so bitRate and packed have no effect.
        Mpeg4EncodeOptions xvid;
        xvid.gop = p.gop;
        xvid.bitRate = p.bitRate;
        xvid.bFrames = p.bFrames;
        xvid.xvidcore = true;
        xvid.packed = v.packed;
        if (codec == SampleCodec::kSvac)
            m.video = MakeSvacStream(p.width, p.height, p.frames, p.gop, v.svacKey, v.svacEnhancement);
        else if (p.bFrames > 0)
            m.video = EncodeMpeg4(p.width, p.height, p.frames, xvid);
        else
            m.video = EncodeMpeg4(p.width, p.height, p.frames, p.gop);
        // The encoders above are not given the frame rate, so it is set on the stream here.
        m.video.fps = p.fps;
        m.pcm = SampleRecording::Tone(p);
    }
    m.bytes = WriteContainer(container, p, codec, m.video, m.pcm, v.markBFrames);
    // Empty bytes mean FD, which the checks above let through with H.264 only, so fd has been
    // filled.
    if (m.bytes.empty())
        m.bytes = std::move(fd);
    return m;
}
