// KQAV data frames through the demultiplexer into the engine's roads: texts
// to the watermark callback, rectangles to the fill rectangle, other data to
// neither, whatever the reused frame record held before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "stream_demuxer.h"
#include "stream_type.h"
#include "support/kqav_writer.h"

using namespace engine_test;

namespace {

std::vector<std::string> g_texts;

void QL_CALL OnText(BYTE* pBuf, LONG nType, LONG nSize, LONG, LONG, void*) {
    g_texts.emplace_back(nType == 0 ? std::string(reinterpret_cast<const char*>(pBuf), size_t(nSize)) : "codec 3");
}

}  // namespace

// Records come back after FramePool::kInitialRecords frames when each is
// taken at once: the data frames at the end reuse the records of a text and
// of a P-frame behind an H.264 I-frame (sub type 1, the first mask set, with
// a variant that would show it).
TEST(EngineKqavData, TextsRectanglesAndOtherData) {
    ScriptedEngine e;
    g_texts.clear();
    e->SetWaterMarkCallBack(OnText, nullptr);
    const uint32_t t = PackTime(2024, 5, 17, 12, 30, 15);
    const size_t n = FramePool::kInitialRecords;
    KqavVideoParams h264;
    KqavWriter w;
    w.IFrame(h264, FillerPayload(100, 1), 1, t).Text("gate 3", 0, t);
    while (w.Units().size() < n)
        w.Audio({}, FillerPayload(20, 2), 0, t);
    w.PFrame(FillerPayload(50, 3), 2, t);                   // the I-frame's record
    w.Frame(kKqavData, 0, {}, FillerPayload(64, 4), 0, t);  // the text's
    while (w.Units().size() < 2 * n)
        w.Audio({}, FillerPayload(20, 5), 0, t);
    w.Frame(kKqavData, 0, {}, FillerPayload(64, 6), 0, t);  // the P-frame's
    w.Frame(kKqavData, kKqavRectSubType, {}, FillerPayload(16, 7), 0, t);
    w.Text("does not fit", 0, t, 200);
    KqavVideoParams mpeg4;
    mpeg4.codec = 1;
    w.PFrame(FillerPayload(50, 8), 3, t).IFrame(mpeg4, FillerPayload(100, 9), 4, t);
    w.PFrame(FillerPayload(50, 10), 5, t);
    for (const WrittenUnit& u : w.Units())
        e->InputData(w.Bytes().data() + u.offset, int(u.size));
    EXPECT_EQ(e->Demuxer().GetType(), STREAM_KQAV);
    EXPECT_EQ(g_texts, std::vector<std::string>{"gate 3"});
    EXPECT_EQ(e->GetMaskSet(0).bEnable, 0);
    EXPECT_EQ(e->GetMaskSet(0).data[0], 0);
    EXPECT_EQ(e->GetMaskSet(1).bEnable, 0);
    // The rectangle takes its place from the record: the frame's date.
    EXPECT_EQ(e->GetFillRect().nX, 2024);
    EXPECT_EQ(e->GetFillRect().nY, 5);
    // The text that does not fit is an invalid frame: the P-frame behind it
    // waits for the next I-frame.
    EXPECT_EQ(e.mpeg4->decodes, 2);
}
