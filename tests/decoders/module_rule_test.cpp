// How a decoder module is found and loaded: once per process, beside the
// library's own file and only while that file carries its own name. CTest
// runs each test in a process of its own, so each starts with nothing loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decode_into.h"
#include "decoder_module.h"
#include "f264_decoder.h"
#include "module_folder.h"
#include "support/temp_dir.h"

namespace {
const std::string kRealModule = std::string(QL_TEST_MODULE_DIR) + "/libf264.so";
}

TEST(DecoderModule, AbsentModuleIsNotTriedAgain) {
    TempDir dir;
    ModuleFolder folder(dir.Path());
    F264Decoder dec;
    EXPECT_EQ(dec.Open(), -1);
    EXPECT_TRUE(F264Decoder::Module().Loaded());
    EXPECT_EQ(F264Decoder::Module().Path(), dir.File("libf264.so"));
    ASSERT_TRUE(CopyFile(kRealModule, dir.File("libf264.so")));
    EXPECT_EQ(dec.Open(), -1);
    EXPECT_EQ(dec.Reset(), -1);
    F264Decoder other;
    EXPECT_EQ(other.Open(), -1);
    EXPECT_FALSE(other.HasInstance());
    std::vector<BYTE> out(64);
    const BYTE frame[] = {0, 0, 0, 1, 0x41, 0x9A};
    EXPECT_EQ(DecodeInto(other, frame, 6, out.data(), 64), DecodeStatus::kFailed);
}

TEST(DecoderModule, FoundOnlyBesideTheLibrarysOwnNameBareOrVersioned) {
    TempDir dir;
    // Letter case in the folder is kept as it is.
    const std::string mixed = dir.File("Mixed Case Folder");
    std::filesystem::create_directory(mixed);
    // The stand-in module: a second copy of the real one would take over
    // FFmpeg's one log callback from the first for the rest of the program.
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_FAKE_F264_DIR) + "/libf264.so", mixed + "/libf264.so"));
    struct Case {
        const char* ownName;
        int open;
    } cases[] = {
        {"libqlplayer.so", 0}, {"libQLplayer.so", -1},  {"LIBQLPLAYER.SO", -1},   {"libqlplayer.so.5", 0},
        {"qlplayer.so", -1},   {"libqlplayer2.so", -1}, {"libqlplayer.so.x", -1},
    };
    for (const auto& c : cases) {
        ModuleFolder folder(mixed, c.ownName);
        F264Decoder dec;
        EXPECT_EQ(dec.Open(), c.open) << c.ownName;
        EXPECT_EQ(dec.HasInstance(), c.open == 0) << c.ownName;
        EXPECT_EQ(F264Decoder::Module().Path(), c.open == 0 ? mixed + "/libf264.so" : "") << c.ownName;
    }
}

TEST(DecoderModule, MissingEntryFailsEveryOpen) {
    ModuleFolder folder(QL_TEST_FAKE_F264_PARTIAL_DIR);
    F264Decoder dec;
    EXPECT_EQ(dec.Open(), -1);
    EXPECT_FALSE(F264Decoder::Module().HasAllEntries());
    EXPECT_NE(F264Decoder::Module().Entry(0), nullptr);
    FakeF264State* state = folder.FakeState();
    ASSERT_NE(state, nullptr);
    // The initialisation entry was there, so it ran; no instance was made.
    EXPECT_EQ(state->initCalls, 1);
    EXPECT_EQ(state->openCalls, 0);
    EXPECT_EQ(dec.Open(), -1);
    EXPECT_EQ(dec.Reset(), -1);
    EXPECT_EQ(state->initCalls, 1);
}
