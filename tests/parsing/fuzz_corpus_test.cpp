#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/demuxer_harness.h"

namespace {

// The seed corpus of the demultiplexer's fuzz harness, run through the same
// body; the harness aborts on a frame outside the bytes it may point into.
TEST(DemuxerFuzzCorpus, EverySeedRunsClean) {
    std::filesystem::path dir = std::filesystem::path(QL_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "demuxer";
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        RunDemuxerHarness(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

}  // namespace
