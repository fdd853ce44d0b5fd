// Container recognition over generated file heads.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "format_detector.h"
#include "format_list.h"

namespace {
using Bytes = std::vector<uint8_t>;

// An FD or FC I-frame header: code, then rate byte 5, width / 8, height / 8.
Bytes IFrame(uint8_t code, uint8_t rate = 0x19, uint8_t w8 = 0x2C, uint8_t h8 = 0x24) {
    Bytes b(16, 0x11);
    b[0] = 0x00;
    b[1] = 0x00;
    b[2] = 0x01;
    b[3] = code;
    b[4] = 0x00;
    b[5] = rate;
    b[6] = w8;
    b[7] = h8;
    return b;
}

Bytes Code(uint8_t code) { return {0x00, 0x00, 0x01, code}; }
Bytes Text(const char* s) { return Bytes(s, s + 4); }

// A head of n filler bytes (never part of a code) with pieces laid at offsets.
Bytes Head(size_t n, std::initializer_list<std::pair<size_t, Bytes>> pieces) {
    Bytes b(n, 0x55);
    for (const auto& [at, bytes] : pieces) {
        if (b.size() < at + bytes.size())
            b.resize(at + bytes.size(), 0x55);
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return b;
}

Bytes DropLast(Bytes b) {
    b.pop_back();
    return b;
}

struct Row {
    const char* name;
    Bytes head;
    uint32_t type;
    uint32_t offset;
};
}  // namespace

TEST(FormatDetector, Table) {
    const Bytes asf = {0x30, 0x26, 0xB2, 0x75};
    const Row rows[] = {
        {"nothing", Head(4096, {}), FORMAT_UNKNOWN, 0},
        {"empty", Bytes{}, FORMAT_UNKNOWN, 0},
        {"RIFF at the start", Head(4096, {{0, Text("RIFF")}}), FORMAT_AVI, 0},
        {"RIFF anywhere", Head(4096, {{1234, Text("RIFF")}}), FORMAT_AVI, 0},
        {"ASF header", Head(4096, {{40, asf}}), FORMAT_ASF, 40},
        {"KQAV magic", Head(4096, {{7, Text("KQAV")}}), FORMAT_KQAV, 7},
        {"FD I-frame", Head(4096, {{100, IFrame(0xFD)}}), FORMAT_FD, 100},
        {"FC I-frame", Head(4096, {{100, IFrame(0xFC)}}), FORMAT_FC, 100},
        {"F2 record", Head(4096, {{9, Code(0xF2)}}), FORMAT_F2, 9},
        {"F2 at the very end", Head(4096, {{4092, Code(0xF2)}}), FORMAT_F2, 4092},
        // Plausibility: rate in the low five bits 1..30, width 160..1920, height 120..1216.
        {"rate 0", Head(4096, {{100, IFrame(0xFD, 0x00)}}), FORMAT_UNKNOWN, 0},
        {"rate 31", Head(4096, {{100, IFrame(0xFD, 0x1F)}}), FORMAT_UNKNOWN, 0},
        {"rate 30", Head(4096, {{100, IFrame(0xFD, 0x1E)}}), FORMAT_FD, 100},
        {"rate 1 in the low bits", Head(4096, {{100, IFrame(0xFD, 0x21)}}), FORMAT_FD, 100},
        {"width 152", Head(4096, {{100, IFrame(0xFD, 25, 19)}}), FORMAT_UNKNOWN, 0},
        {"width 160", Head(4096, {{100, IFrame(0xFD, 25, 20)}}), FORMAT_FD, 100},
        {"width 1920", Head(4096, {{100, IFrame(0xFD, 25, 240)}}), FORMAT_FD, 100},
        {"width 1928", Head(4096, {{100, IFrame(0xFD, 25, 241)}}), FORMAT_UNKNOWN, 0},
        {"height 112", Head(4096, {{100, IFrame(0xFC, 25, 44, 14)}}), FORMAT_UNKNOWN, 0},
        {"height 120", Head(4096, {{100, IFrame(0xFC, 25, 44, 15)}}), FORMAT_FC, 100},
        {"height 1216", Head(4096, {{100, IFrame(0xFC, 25, 44, 152)}}), FORMAT_FC, 100},
        {"height 1224", Head(4096, {{100, IFrame(0xFC, 25, 44, 153)}}), FORMAT_UNKNOWN, 0},
        // An implausible header is passed over and the scan goes on.
        {"bad FD then good FC", Head(4096, {{100, IFrame(0xFD, 0)}, {300, IFrame(0xFC)}}), FORMAT_FC, 300},
        // The header needs 12 bytes after its code within the bytes examined.
        {"FD with 12 bytes after", Head(0, {{84, IFrame(0xFD)}}), FORMAT_FD, 84},
        {"FD with 11 bytes after", DropLast(Head(0, {{84, IFrame(0xFD)}})), FORMAT_UNKNOWN, 0},
        // The first stopping code decides.
        {"F2 before FD", Head(4096, {{50, Code(0xF2)}, {100, IFrame(0xFD)}}), FORMAT_F2, 50},
        {"FD before RIFF", Head(4096, {{50, IFrame(0xFD)}, {200, Text("RIFF")}}), FORMAT_FD, 50},
        // Audio ahead of the data moves the head offset, whatever the type.
        {"F0 then FD", Head(4096, {{10, Code(0xF0)}, {100, IFrame(0xFD)}}), FORMAT_FD, 10},
        {"two F0 then FD", Head(4096, {{10, Code(0xF0)}, {30, Code(0xF0)}, {100, IFrame(0xFD)}}), FORMAT_FD, 10},
        {"F0 then RIFF", Head(4096, {{10, Code(0xF0)}, {200, Text("RIFF")}}), FORMAT_AVI, 10},
        {"F0 alone", Head(4096, {{333, Code(0xF0)}}), FORMAT_UNKNOWN, 333},
        {"F0 after the stopping code", Head(4096, {{100, IFrame(0xFD)}, {500, Code(0xF0)}}), FORMAT_FD, 100},
        // An MPEG-4 picture start alone makes a raw MPEG-4 stream, read from 0.
        {"B6 alone", Head(4096, {{64, Code(0xB6)}}), FORMAT_ASF, 0},
        {"F0 and B6", Head(4096, {{20, Code(0xF0)}, {64, Code(0xB6)}}), FORMAT_ASF, 0},
        {"B6 then FD", Head(4096, {{64, Code(0xB6)}, {100, IFrame(0xFD)}}), FORMAT_FD, 100},
        {"B6 then bad FD", Head(4096, {{64, Code(0xB6)}, {100, IFrame(0xFD, 0)}}), FORMAT_ASF, 0},
        // Codes made with the window's start bits never count.
        {"partial code at the start", Bytes{0x00, 0x01, 0xFD, 0x19, 0x2C, 0x24}, FORMAT_UNKNOWN, 0},
    };
    for (const Row& row : rows) {
        DetectedFormat got = FormatDetector::Detect(ContainerFormats(), row.head.data(), row.head.size());
        EXPECT_EQ(got.nFormatType, row.type) << row.name;
        EXPECT_EQ(got.nHeadOffset, row.offset) << row.name;
    }
}
