/*
 * Replays stored seed files through the fuzz harness functions as an ordinary unit test. A table
 * pairs each corpus directory with its harness, and every file in that directory is read whole and
 * passed on as one input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/avi_index_harness.h"
#include "fuzz/decsps_harness.h"
#include "fuzz/demuxer_harness.h"
#include "fuzz/header_scans_harness.h"
#include "fuzz/index_block_harness.h"
#include "fuzz/index_parsers_harness.h"
#include "fuzz/kqav_f2_index_harness.h"
#include "fuzz/mpeg4_frames_harness.h"
#include "fuzz/still_overlays_harness.h"
#include "fuzz/svac_bitstream_harness.h"
#include "fuzz/video_probes_harness.h"

namespace {

// Every seed corpus of the fuzz harnesses, run through the same bodies; a
// harness aborts on a result outside the bytes it was given.
TEST(FuzzCorpus, EverySeedRunsClean) {
    struct Harness {
        const char* corpus;
        void (*run)(const uint8_t*, size_t);
    } harnesses[] = {{"avi_index", RunAviIndexHarness},
                     {"decsps", RunDecspsHarness},
                     {"demuxer", RunDemuxerHarness},
                     {"header_scans", RunHeaderScansHarness},
                     {"index_block", RunIndexBlockHarness},
                     {"index_parsers", RunIndexParsersHarness},
                     {"kqav_f2_index", RunKqavF2IndexHarness},
                     {"mpeg4_frames", RunMpeg4FramesHarness},
                     {"still_overlays", RunStillOverlaysHarness},
                     {"svac_bitstream", RunSvacBitstreamHarness},
                     {"video_probes", RunVideoProbesHarness}};
    for (const auto& h : harnesses) {
        // The path starts from the source directory macro, so the result does not depend on the
        // working directory.
        std::filesystem::path dir = std::filesystem::path(QL_TEST_SOURCE_DIR) / "fuzz" / "corpus" / h.corpus;
        size_t seeds = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            // Stream buffer iterators copy raw bytes, where formatted reading would skip
            // whitespace. The extra parentheses keep this from being parsed as a function
            // declaration.
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().filename().string());
            h.run(bytes.data(), bytes.size());
            ++seeds;
        }
        // An empty directory would otherwise pass without its harness ever running.
        EXPECT_GT(seeds, 0u) << h.corpus;
    }
}

}  // namespace
