#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/media_factory.h"

// Pictures a test got (planar 4:2:0 bytes, in the order they came) are the
// reference pictures from `from` on, byte for byte: `count` of them, all
// the rest when not given. Header-only, for the test executables.
inline void ExpectSamePictures(const std::vector<std::vector<uint8_t>>& got, const std::vector<SourcePicture>& want,
                               size_t from = 0, size_t count = SIZE_MAX) {
    const size_t n = count == SIZE_MAX ? want.size() - from : count;
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_TRUE(got[i] == want[from + i].data) << "picture " << from + i;
}
