#pragma once

#include <string_view>

// The prefix of the MPEG-style start codes that several frame formats use:
// 00 00 01 and a code byte.
inline constexpr std::string_view kStartCodePrefix{"\0\0\1", 3};
