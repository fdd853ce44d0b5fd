// PageBlock: memory straight from the system, reading as zeros, never backed
// by huge pages (where those are on for every mapping, one written byte
// would make 2 MiB resident).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "page_block.h"

namespace {
// The VmFlags line of the mapping that holds p.
std::string MappingFlags(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = at >= lo && at < hi;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}
}  // namespace

TEST(PageBlock, ZerosOfItsOwnWithoutHugePages) {
    constexpr size_t kSize = 30 * 608256;  // a picture queue's blocks
    PageBlock block(kSize);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), kSize);
    EXPECT_EQ(block.get()[0], 0);
    EXPECT_EQ(block.get()[kSize - 1], 0);
    block.get()[kSize / 2] = 7;
    const std::string flags = MappingFlags(block.get() + kSize / 2);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" nh "), std::string::npos) << flags;

    PageBlock moved(std::move(block));
    EXPECT_FALSE(block);  // NOLINT(bugprone-use-after-move): what a move leaves is checked
    EXPECT_EQ(moved.get()[kSize / 2], 7);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_FALSE(PageBlock(0));
}
