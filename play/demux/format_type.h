#pragma once

#include <cstdint>

// The container of an opened file, recognised from its first bytes. It picks
// the index parser and tells the player how to seek; it is also stored in the
// exported index block. It is not the demultiplexer's stream type.
enum FormatType : uint32_t {
    FORMAT_UNKNOWN = 0,
    FORMAT_FD = 1,
    FORMAT_AVI = 2,
    FORMAT_F2 = 3,
    FORMAT_ASF = 4,
    FORMAT_KQAV = 5,
    FORMAT_FC = 6,
};

constexpr uint32_t kFormatTypeCount = 7;
