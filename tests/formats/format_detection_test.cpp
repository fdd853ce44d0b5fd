// What each container writer produces is recognised by its own format, as a
// file and as a stream, and no format earlier in the detection order claims
// any of its bytes: the order decides nothing for real recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "container_format.h"
#include "format_detector.h"
#include "format_list.h"
#include "kq_play.h"
#include "stream_demuxer.h"
#include "support/mpeg4_media.h"
#include "support/sample_containers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Probes = std::span<const ContainerProbe> ContainerFormat::*;

// An ASF header object: its GUID, 64-bit size, object count and two
// reserved bytes, then a data object's GUID standing for the rest.
Bytes AsfHead() {
    Bytes b = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE,
               0x6C, 30,   0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x02};
    const Bytes data = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    b.insert(b.end(), data.begin(), data.end());
    b.resize(4096, 0);
    return b;
}

// A raw MPEG-4 video stream, its pictures back to back.
Bytes RawMpeg4() {
    Bytes b;
    for (const H264AccessUnit& u : EncodeMpeg4(176, 144, 10, 5).units)
        b.insert(b.end(), u.bytes.begin(), u.bytes.end());
    return b;
}

Bytes Sample(SampleContainer c) {
    SampleRecordingParams p = SmallRecordingParams(50, true);
    p.gop = 10;
    return WriteSampleContainer(c, p);
}

// The registry's place of a format by name; the registry's size for none.
size_t PlaceOf(const char* name) {
    const auto formats = ContainerFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (name && std::string(formats[i]->name) == name)
            return i;
    }
    return formats.size();
}

// The first position of the bytes where a probe of the format holds; -1 for none.
long FirstHit(const ContainerFormat& f, Probes kind, std::span<const uint8_t> b) {
    for (size_t pos = 0; pos < b.size(); ++pos) {
        for (const ContainerProbe& probe : f.*kind) {
            if (ProbeHolds(probe, b.data(), b.size(), pos))
                return long(pos);
        }
    }
    return -1;
}

// No format ahead of `place` in the registry claims any of the bytes.
void ExpectNoEarlierHit(size_t place, Probes kind, std::span<const uint8_t> b) {
    const auto formats = ContainerFormats();
    for (size_t i = 0; i < place && i < formats.size(); ++i)
        EXPECT_EQ(FirstHit(*formats[i], kind, b), -1) << "claimed by " << formats[i]->name;
}

struct Row {
    const char* name;
    Bytes bytes;
    const char* file;    // the format a file of these bytes opens as; null: none
    const char* stream;  // the format their first block selects; null: none
};

TEST(FormatDetection, EachContainerByItsOwnFormatAndNoEarlierOne) {
    const Row rows[] = {
        {"FD", Sample(SampleContainer::kFd), "FD", "FD"},
        {"FC", Sample(SampleContainer::kFc), "FC", "FC"},
        {"KQAV", Sample(SampleContainer::kKqav), "KQAV", "KQAV"},
        {"ED", Sample(SampleContainer::kEd), nullptr, "ED"},
        // Of F2 records a stream knows only the sound frames.
        {"F2", Sample(SampleContainer::kF2), "F2", "FD audio"},
        {"program stream", Sample(SampleContainer::kPs), nullptr, "PS"},
        {"AVI", Sample(SampleContainer::kAvi), "AVI", "AVI"},
        {"ASF header", AsfHead(), "ASF", nullptr},
        {"raw MPEG-4", RawMpeg4(), "ASF", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::span<const uint8_t> all(row.bytes);
        const std::span<const uint8_t> head = all.first(std::min<size_t>(all.size(), FormatDetector::kSniffSize));
        const DetectedFormat file = FormatDetector::Detect(ContainerFormats(), head.data(), head.size());
        const ContainerFormat* byFile = FormatOfFile(ContainerFormats(), file.nFormatType);
        EXPECT_STREQ(byFile ? byFile->name : nullptr, row.file);
        EXPECT_EQ(file.nHeadOffset, 0u);
        ExpectNoEarlierHit(PlaceOf(row.file), &ContainerFormat::fileProbes, head);

        // The play thread hands the demultiplexer the stream in blocks of this size.
        const std::span<const uint8_t> block = all.first(std::min<size_t>(all.size(), KQPlay::kReadSize));
        StreamDemuxer d(ContainerFormats());
        EXPECT_EQ(d.InputData(block.data(), int(block.size())), row.stream ? 0 : -1);
        const ContainerFormat* byStream = FormatOfStream(ContainerFormats(), d.GetType());
        EXPECT_STREQ(byStream ? byStream->name : nullptr, row.stream);
        ExpectNoEarlierHit(PlaceOf(row.stream), &ContainerFormat::streamProbes, block);
    }
}

}  // namespace
