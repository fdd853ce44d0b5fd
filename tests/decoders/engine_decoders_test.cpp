// MPEG-4 and SVAC frames through the library's own engine and its real
// decoders: pictures close to their source, the password callback asking for
// a key (a key set inside it is tried on the same frame), and the SVC mode
// applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "own_module.h"
#include "support/fake_port_host.h"
#include "support/mpeg4_media.h"
#include "support/svac_stream.h"
#include "xvid_decoder.h"

using namespace engine_test;

namespace {
constexpr int kPort = 6;

void OpenNoClock(PlayEngine& e, PortHost* host = nullptr) {
    PlayEngineOpenParams p;
    p.nPort = kPort;
    p.pHost = host;
    p.pFrameSink = FrameLog::Get().SinkFor(p.nPort);
    p.bNoClock = 1;
    e.Open(&p);
    FrameLog::Get().Take();
}

std::vector<FrameCall> Pictures() {
    std::vector<FrameCall> out;
    for (auto& c : FrameLog::Get().Take())
        if (c.buf && c.type == kFrameTypePicture)
            out.push_back(std::move(c));
    return out;
}

std::vector<LONG> g_reasons;
PlayEngine* g_engine = nullptr;
void QL_CALL OnPassword(LONG, LONG nReason, void*) {
    g_reasons.push_back(nReason);
    if (nReason == 2)
        g_engine->SetDecodeKey("sesame-open-1234", 16);
    else
        g_engine->SetDecodeKey("the-wrong-key!!!", 16);
}
}  // namespace

TEST(EngineDecoders, Mpeg4RecordingPlaysCloseToItsSource) {
    XvidDecoder::ForgetModuleForTest();
    OwnModule::SetPathForTest(std::string(QL_TEST_MODULE_DIR) + "/libqlplayer.so");
    Mpeg4Stream s = EncodeMpeg4(352, 288, 8, 4);
    PlayEngine e;
    OpenNoClock(e);
    for (size_t i = 0; i < s.units.size(); ++i) {
        TestFrame f = s.units[i].key ? IFrame(Codec::kMpeg4, 352, 288, s.units[i].bytes)
                                     : PFrame(Codec::kMpeg4, s.units[i].bytes);
        e.HandleFrame(f.Info());
        if (i == 2) {
            TestFrame a = AudioFrame(Codec::kAlaw, Filler(160));  // sound between pictures changes nothing
            e.HandleFrame(a.Info());
        }
    }
    std::vector<FrameCall> pics = Pictures();
    ASSERT_EQ(pics.size(), s.units.size());
    for (size_t i = 0; i < pics.size(); ++i) {
        const SourcePicture& src = s.pictures[i];
        EXPECT_EQ(pics[i].a, 352);
        EXPECT_GT(MediaFactory::Psnr(pics[i].bytes.data(), src.Y(), src.LumaSize()), 35.0) << i;
        EXPECT_GT(MediaFactory::Psnr(pics[i].bytes.data() + src.LumaSize(), src.U(), src.ChromaSize()), 35.0) << i;
    }
    OwnModule::SetPathForTest("");
}

TEST(EngineDecoders, SvacKeyAskedForThroughTheCallbackAndTheSvcModeApplied) {
    SourcePicture base = MediaFactory::TestPicture(352, 288, 1), enh = MediaFactory::TestPicture(704, 576, 1);
    const SvacKey key = SvacKeyFromText("sesame-open-1234");
    const auto first = MakeSvacFrame({&base, &enh, key, SvacTime{true, 2014, 3, 5, 9, 7, 2}});
    const auto next = MakeSvacFrame({&base, &enh, key, {}, 1});
    PlayEngine e;
    g_engine = &e;
    g_reasons.clear();
    FakePortHost host(kPort);
    auto callbacks = host.callbacks;
    callbacks->SetNeedDecodePasswordCallBack(OnPassword, nullptr);
    std::vector<std::string> texts;
    callbacks->SetExtensionInfoCallBack(
        [](LONG, const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &texts);
    OpenNoClock(e, &host);

    // No key: reason 1, a wrong key set inside the callback fails again:
    // reason 2, and the right one set there opens the frame.
    TestFrame i = IFrame(Codec::kSvacReset, 704, 576, first);
    e.HandleFrame(i.Info());
    std::vector<FrameCall> pics = Pictures();
    EXPECT_EQ(g_reasons, (std::vector<LONG>{1, 2}));
    EXPECT_TRUE(pics.empty()) << "a frame is tried twice at most";
    TestFrame p1 = PFrame(Codec::kSvacReset, next);
    e.HandleFrame(p1.Info());
    EXPECT_EQ(g_reasons.size(), 2u);
    pics = Pictures();
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].len, 704 * 576 * 3 / 2);
    EXPECT_GT(MediaFactory::Psnr(pics[0].bytes.data(), enh.Y(), enh.LumaSize()), 60.0);

    // A sound frame between pictures resets the SVAC decoder: the size and
    // the key stay; mode 2 appends the base picture.
    e.SetSvc(2);
    TestFrame a = AudioFrame(Codec::kAlaw, Filler(160));
    e.HandleFrame(a.Info());
    TestFrame p2 = PFrame(Codec::kSvacReset, first);
    e.HandleFrame(p2.Info());
    pics = Pictures();
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].len, 760320);
    EXPECT_GT(MediaFactory::Psnr(pics[0].bytes.data() + 608256, base.Y(), base.LumaSize()), 60.0);
    EXPECT_EQ(texts, (std::vector<std::string>{"time:20140305-090702"}));
    EXPECT_EQ(g_reasons.size(), 2u);
    callbacks->SetNeedDecodePasswordCallBack(nullptr, nullptr);
    g_engine = nullptr;
}
