// F264Decoder over a stand-in module that records what it is given: the
// supplemental-unit skip, the planar copy into the configured layout, and
// the lifecycle of the module's instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug_output.h"
#include "decode_into.h"
#include "decoder_module.h"
#include "f264_decoder.h"
#include "module_folder.h"

namespace {
using Bytes = std::vector<BYTE>;

// Test frames are put together from start codes and unit bodies, so an expected offset can be
// written as the size of the parts before it.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSc4 = {0, 0, 0, 1};
const Bytes kSc3 = {0, 0, 1};
// With the four-byte start code in front this makes 11 bytes, the offset most skip cases expect.
const Bytes kSeiBody = {0x06, 0x05, 0x03, 0xAA, 0xBB, 0xCC, 0x80};

// Opens a decoder on the fake module for each test and gives the test the module's own counters
// and switches through m_state. m_folder is declared before m_dec, so the folder is set before the
// decoder exists and is still there when the decoder is destroyed.
class FakeModule : public testing::Test {
protected:
    FakeModule() : m_folder(QL_TEST_FAKE_F264_DIR) {}
    void SetUp() override {
        ASSERT_EQ(m_dec.Open(), 0);
        m_state = m_folder.FakeState();
        // The state is dereferenced from here on, so a null pointer has to end the setup.
        ASSERT_NE(m_state, nullptr);
        // Everything is cleared for the test except the initialisation count: that runs once per
        // loaded file, not once per test, and a cleared count would be lost for good.
        const int init = m_state->initCalls;
        *m_state = FakeF264State{};
        m_state->initCalls = init;
        // The Open above was counted before the state was cleared, so it is entered again by hand;
        // the lifecycle counts start from this 1.
        m_state->openCalls = 1;
        m_state->picWidth = 64;
        m_state->picHeight = 48;
    }

    ModuleFolder m_folder;
    F264Decoder m_dec;
    FakeF264State* m_state = nullptr;
};

// The contiguous layout of w x h with the fake's picture of pw x ph at its
// top-left and black elsewhere; bytes of odd sizes' layout that no plane
// covers keep the buffer's fill.
Bytes Expected(int w, int h, int pw, int ph) {
    // For 63 x 47 the layout has 2961 * 3 / 2 = 4441 bytes. U takes 31 * 23 = 713 bytes from 2961,
    // V as many from 2961 * 5 / 4 = 3701, so bytes 3674 to 3700 and 4414 to 4440 stay 0x5A.
    Bytes out(static_cast<size_t>(w) * h * 3 / 2, 0x5A);
    const size_t area = static_cast<size_t>(w) * h;
    // Luma outside the picture is 16 and chroma 128, which is black in video range. An 80 wide
    // layout around a 64 wide picture has luma columns 64 to 79 and chroma columns 32 to 39 filled
    // this way.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = x < pw && y < ph ? FakeY(x, y) : 16;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const bool in = x < pw / 2 && y < ph / 2;
            out[area + static_cast<size_t>(y) * (w / 2) + x] = in ? FakeU(x, y) : 128;
            out[area * 5 / 4 + static_cast<size_t>(y) * (w / 2) + x] = in ? FakeV(x, y) : 128;
        }
    return out;
}

struct Captured {
    std::string text;
};
// Appends rather than replaces, so a test can search for its message whatever else was printed
// around it.
void Capture(const char* text, void* user) { static_cast<Captured*>(user)->text += text; }
}  // namespace

// SeiSkip gives an offset into the frame, and 0 means the whole frame is passed on. A parameter
// set between the supplemental unit and a P slice is skipped too (11 + 7 = 18), while a frame with
// an IDR slice stays whole.
TEST(F264SeiSkip, WhereTheModuleInputStarts) {
    const Bytes sei = Cat({kSc4, kSeiBody});
    struct Case {
        const char* name;
        Bytes frame;
        size_t from;  // offset of the bytes passed on
    } cases[] = {
        {"sei then P slice", Cat({sei, kSc4, {0x41, 0x9A, 0x02, 0x03}}), sei.size()},
        {"sei then non-reference slice", Cat({sei, kSc4, {0x01, 0x9A, 0x02, 0x03}}), sei.size()},
        {"sei then type 17", Cat({sei, kSc4, {0x11, 0x9A, 0x02, 0x03}}), sei.size()},
        {"sei, sps, pps, idr", Cat({sei, kSc4, {0x67, 0x42, 0xC0}, kSc4, {0x68, 0xCE}, kSc4, {0x65, 0x88, 0x84}}), 0},
        {"sei, sps, then P slice", Cat({sei, kSc4, {0x67, 0x42, 0xC0}, kSc4, {0x61, 0xE0, 0x10, 0x01}}),
         sei.size() + 7},
        {"three-byte start of sei", Cat({kSc3, kSeiBody, kSc4, {0x41, 0x9A, 0x02}}), 0},
        {"slice behind a three-byte start code", Cat({sei, kSc3, {0x41, 0x9A, 0x02}}), 0},
        // The scan stops four bytes before the end: a unit header needs
        // three bytes behind it to be seen.
        {"three bytes behind the slice header", Cat({sei, kSc4, {0x41, 0x9A, 0x02, 0x03}}), sei.size()},
        {"two bytes behind the slice header", Cat({sei, kSc4, {0x41, 0x9A, 0x02}}), 0},
        {"slice header is the last byte", Cat({sei, kSc4, {0x41}}), 0},
        {"plain P slice", Cat({kSc4, {0x41, 0x9A, 0x02}}), 0},
        {"sei start only", Bytes{0, 0, 0, 1, 6}, 0},
        {"shorter than five bytes", Bytes{0, 0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F264Decoder::SeiSkip(c.frame.data(), static_cast<int>(c.frame.size())), static_cast<int>(c.from))
            << c.name;
    }
}

TEST_F(FakeModule, PassesTheSkippedFrameAndReportsItsFullLength) {
    const Bytes sei = Cat({kSc4, kSeiBody});
    const Bytes slice = Cat({kSc4, {0x41, 0x9A, 0x02, 0x03, 0x04}});
    const Bytes idr = Cat({sei, kSc4, {0x67, 0x42}, kSc4, {0x68, 0xCE}, kSc4, {0x65, 0x88}});
    struct Case {
        Bytes frame;
        // The expected bytes are always the tail of the frame, so their length alone gives the
        // expected start.
        Bytes passed;
    } cases[] = {{Cat({sei, slice}), slice}, {idr, idr}, {slice, slice}};
    m_dec.SetPicSize(64, 48);
    Bytes out(64 * 48 * 3 / 2);
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeInto(m_dec, c.frame.data(), static_cast<int>(c.frame.size()), out.data(),
                             static_cast<int>(out.size())),
                  DecodeStatus::kOutput);
        // The module gets a pointer into the caller's frame, not a copy. In the first case the
        // frame has 11 + 9 = 20 bytes and 9 are passed, so the pointer is 11 bytes in.
        EXPECT_EQ(m_state->lastData, c.frame.data() + (c.frame.size() - c.passed.size()));
        // Has to hold before the memcmp, which reads as many bytes as were expected.
        ASSERT_EQ(m_state->lastLen, static_cast<int>(c.passed.size()));
        EXPECT_EQ(std::memcmp(m_state->lastBytes, c.passed.data(), c.passed.size()), 0);
        EXPECT_EQ(m_state->lastMode, F264_OUT_I420);
    }
}

TEST_F(FakeModule, PictureGoesIntoTheConfiguredLayout) {
    struct Case {
        const char* name;
        int cfgW, cfgH;  // 0 x 0: never configured
        int picW, picH;
        int strideY, strideUV;
        int capExtra;  // capacity beyond the layout (negative: too small)
        int result;    // 1: the frame length, -1 failure
    } cases[] = {
        {"same size, wide strides", 64, 48, 64, 48, 100, 60, 0, 1},
        {"same size, tight strides", 64, 48, 64, 48, 64, 32, 0, 1},
        {"decoded taller: cropped", 64, 40, 64, 48, 0, 0, 0, 1},
        {"decoded larger both ways: cropped", 32, 24, 64, 48, 0, 0, 0, 1},
        {"decoded shorter: padded", 64, 56, 64, 48, 0, 0, 0, 1},
        {"decoded narrower: padded", 80, 48, 64, 48, 0, 0, 0, 1},
        {"coded 1088 into 1080", 1920, 1080, 1920, 1088, 0, 0, 0, 1},
        {"odd configured size", 63, 47, 64, 48, 0, 0, 0, 1},
        {"not configured: own size", 0, 0, 64, 48, 0, 0, 0, 1},
        {"not configured, too big for the buffer", 0, 0, 64, 48, -1, 0, 0, -1},
        {"configured layout beyond the buffer", 64, 48, 32, 24, -1, 0, 0, -1},
    };
    // One decoder runs through all the cases, so each also shows that nothing of the size or
    // strides before it is left over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_state->picWidth = c.picW;
        m_state->picHeight = c.picH;
        m_state->strideY = c.strideY;
        m_state->strideUV = c.strideUV;
        // Setting 0 x 0 takes a configured size back, which is how the unconfigured cases work in
        // the middle of the run.
        m_dec.SetPicSize(c.cfgW, c.cfgH);
        const int w = c.cfgW ? c.cfgW : c.picW;
        const int h = c.cfgH ? c.cfgH : c.picH;
        const size_t layout = static_cast<size_t>(w) * h * 3 / 2;
        // The sum is done in a signed type because capExtra can be negative: 64 x 48 needs 4608
        // bytes, and -1 leaves a capacity of 4607.
        const size_t cap = static_cast<size_t>(static_cast<long>(layout) + c.capExtra);
        // The 64 bytes behind the stated capacity are a guard zone the decoder is not told about.
        std::vector<BYTE> out(cap + 64, 0x5A);
        const Bytes frame = Cat({kSc4, {0x41, 0x9A}});
        int bytes = 0;
        const DecodeStatus r = DecodeInto(m_dec, frame.data(), static_cast<int>(frame.size()), out.data(),
                                          static_cast<int>(cap), &bytes);
        if (c.result < 0) {
            EXPECT_EQ(r, DecodeStatus::kFailed);
            // The size check must come before the first plane is copied: a failed call leaves the
            // whole buffer as it was, not half a picture.
            EXPECT_EQ(out, std::vector<BYTE>(cap + 64, 0x5A)) << "nothing is written";
            continue;
        }
        ASSERT_EQ(r, DecodeStatus::kOutput);
        EXPECT_EQ(bytes, static_cast<int>(layout));
        Bytes want = Expected(w, h, c.picW, c.picH);
        // Compares the layout only, with the gaps of an odd size that must keep their fill; the
        // check after it covers the bytes behind.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "picture differs";
        EXPECT_EQ(std::vector<BYTE>(out.begin() + static_cast<long>(layout), out.end()),
                  std::vector<BYTE>(out.size() - layout, 0x5A))
            << "written past the layout";
    }
}

// The counts add up over the whole test. Opens: setup 1, new size 2, Reset 3, the Reset that gets
// null 4, the other decoder 5. Closes: new size 1, Close 2, the second Reset 3, the other
// decoder's destructor 4. A step put in between shifts all later numbers.
TEST_F(FakeModule, InstanceLifecycle) {
    FakeF264State& s = *m_state;
    // The stored size does nothing; a new one closes, releases and reopens.
    m_dec.SetPicSize(0, 0);
    EXPECT_EQ(s.closeCalls, 0);
    m_dec.SetPicSize(352, 288);
    EXPECT_EQ(s.closeCalls, 1);
    EXPECT_EQ(s.releaseCalls, 1);
    EXPECT_EQ(s.openCalls, 2);
    m_dec.SetPicSize(352, 288);
    EXPECT_EQ(s.openCalls, 2);
    EXPECT_EQ(m_dec.Width(), 352);
    // A second Open keeps the instance.
    EXPECT_EQ(m_dec.Open(), 0);
    EXPECT_EQ(s.openCalls, 2);
    EXPECT_EQ(m_dec.Close(), 0);
    EXPECT_FALSE(m_dec.HasInstance());
    // Closing without an instance succeeds and leaves the module alone, so the close count stays
    // at 2.
    EXPECT_EQ(m_dec.Close(), 0);
    EXPECT_EQ(s.closeCalls, 2);
    // Without an instance nothing reaches the module.
    const Bytes frame = Cat({kSc4, {0x41, 0x9A}});
    Bytes out(352 * 288 * 3 / 2);
    EXPECT_EQ(DecodeInto(m_dec, frame.data(), 6, out.data(), static_cast<int>(out.size())), DecodeStatus::kFailed);
    EXPECT_EQ(s.frameCalls, 0);
    // Reset opens again; a module without a picture fails.
    EXPECT_EQ(m_dec.Reset(), 0);
    EXPECT_TRUE(m_dec.HasInstance());
    s.frameResult = 1;
    EXPECT_EQ(DecodeInto(m_dec, frame.data(), 6, out.data(), static_cast<int>(out.size())), DecodeStatus::kFailed);
    s.frameResult = 0;
    s.openReturnsNull = 1;
    // The old instance is closed before the new one is asked for, so a failed reopening leaves the
    // decoder with none.
    EXPECT_EQ(m_dec.Reset(), -1);
    EXPECT_FALSE(m_dec.HasInstance());
    s.openReturnsNull = 0;
    {
        F264Decoder other;
        EXPECT_EQ(other.Open(), 0);
        EXPECT_EQ(s.openCalls, 5);
    }
    // Its destructor closed it.
    EXPECT_EQ(s.closeCalls, 4);
    EXPECT_EQ(s.releaseCalls, 4);
}

// throwIn picks the module entry that throws: 1 open, 2 decode, 3 close, 4 release. No exception
// may leave the decoder; each becomes a failure result.
TEST_F(FakeModule, ModuleFaultsBecomeFailures) {
    Captured captured;
    SetDebugCaptureHook(Capture, &captured);
    const Bytes frame = Cat({kSc4, {0x41, 0x9A}});
    Bytes out(64 * 48 * 3 / 2);
    // Comes before any fault is switched on, since a new size closes and reopens the instance and
    // would run into it.
    m_dec.SetPicSize(64, 48);

    m_state->throwIn = 2;
    EXPECT_EQ(DecodeInto(m_dec, frame.data(), 6, out.data(), static_cast<int>(out.size())), DecodeStatus::kFailed);
    EXPECT_NE(captured.text.find("Exception: h264_decode_frame unknown exception!\n"), std::string::npos);

    for (int where : {3, 4}) {  // close, release: the instance is kept
        m_state->throwIn = where;
        EXPECT_EQ(m_dec.Close(), -1) << where;
        EXPECT_TRUE(m_dec.HasInstance()) << where;
        // Reset has to close first, so it fails with the same fault and must not open a second
        // instance over the one it still holds.
        EXPECT_EQ(m_dec.Reset(), -1) << where;
        EXPECT_TRUE(m_dec.HasInstance()) << where;
    }
    m_state->throwIn = 0;
    // The kept instance can be closed once the fault is gone, so a failed Close may simply be
    // tried again.
    EXPECT_EQ(m_dec.Close(), 0);
    m_state->throwIn = 1;
    EXPECT_EQ(m_dec.Open(), -1);
    EXPECT_FALSE(m_dec.HasInstance());
    m_state->throwIn = 0;
    EXPECT_EQ(m_dec.Open(), 0);
    EXPECT_EQ(DecodeInto(m_dec, frame.data(), 6, out.data(), static_cast<int>(out.size())), DecodeStatus::kOutput);
    // The hook holds a pointer to a local of this test and has to be removed before that goes out
    // of scope.
    SetDebugCaptureHook(nullptr, nullptr);
}

TEST_F(FakeModule, InitialisationRunsOncePerLoadedFile) {
    const int before = m_state->initCalls;
    EXPECT_GE(before, 1);
    // Another user of the same file, with module state of its own.
    CritSec lock;
    const char* const names[] = {"F264DecInit", "F264DecOpen"};
    // The lambda runs the entry it is handed as the initialisation function. If this load ran it
    // again, the fake's count would rise.
    DecoderModule other(lock, F264Decoder::kModuleFile, names, 2, 0,
                        [](void* e) { reinterpret_cast<F264DecInitFn>(e)(); });
    other.Load();
    EXPECT_TRUE(other.HasAllEntries());
    // The same path means the same loaded file, without which the unchanged count below would
    // prove nothing.
    EXPECT_EQ(other.Path(), std::string(QL_TEST_FAKE_F264_DIR) + "/libf264.so");
    // The once-only rule therefore holds across DecoderModule objects and cannot rest on a flag
    // inside one of them.
    EXPECT_EQ(m_state->initCalls, before);
}

// A frame whose picture the module holds back is no failure: nothing is
// written, and the picture comes out of the module's flush entry later, in
// the configured layout. The flush entry is called only once a picture was
// held back, so a stream without reordering never meets it.
TEST_F(FakeModule, HeldPicturesComeOutOfTheFlushEntry) {
    const Bytes frame = Cat({kSc4, {0x41, 0x9A}});
    m_dec.SetPicSize(64, 48);
    Bytes out(64 * 48 * 3 / 2, 0x5A);
    // Each call gets a fresh DecodeOutput, so no result of an earlier drain can be mistaken for a
    // new one.
    auto drain = [&] {
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        return m_dec.Drain(o);
    };
    // The fake has pictures to give, but the decoder has not yet seen a frame answered as held, so
    // neither call may reach the module.
    m_state->heldPictures = 2;
    EXPECT_EQ(drain(), DecodeStatus::kNoOutput);
    m_dec.DropHeld();
    EXPECT_EQ(m_state->drainCalls + m_state->dropCalls, 0);

    m_state->frameResult = F264_DELAYED;
    DecodeOutput o{out.data(), static_cast<int>(out.size())};
    EXPECT_EQ(m_dec.Decode({frame.data(), static_cast<int>(frame.size())}, o), DecodeStatus::kNoOutput);
    EXPECT_TRUE(o.bHeld);
    EXPECT_EQ(out, Bytes(out.size(), 0x5A));
    // A frame without any picture is a failure and not a held one. It does not clear what was held
    // before: the drains below still give both pictures.
    m_state->frameResult = F264_NO_PICTURE;
    DecodeOutput none{out.data(), static_cast<int>(out.size())};
    EXPECT_EQ(m_dec.Decode({frame.data(), static_cast<int>(frame.size())}, none), DecodeStatus::kFailed);
    EXPECT_FALSE(none.bHeld);

    for (int i = 0; i < 2; ++i) {
        // Filled anew each round, so the second picture cannot pass on the bytes the first one
        // left behind.
        std::fill(out.begin(), out.end(), BYTE{0x5A});
        EXPECT_EQ(drain(), DecodeStatus::kOutput) << i;
        EXPECT_EQ(out, Expected(64, 48, 64, 48)) << i;
    }
    // Two drains gave pictures and this third one finds the module empty, which ends the draining;
    // the fourth is answered without a call, so the count stays at 3.
    EXPECT_EQ(drain(), DecodeStatus::kNoOutput);
    EXPECT_EQ(m_state->drainCalls, 3);
    EXPECT_EQ(drain(), DecodeStatus::kNoOutput) << "drained: the module is not asked again";
    EXPECT_EQ(m_state->drainCalls, 3);

    // Dropped at a seek: the next drain finds nothing.
    m_state->frameResult = F264_DELAYED;
    m_dec.Decode({frame.data(), static_cast<int>(frame.size())}, o);
    m_state->heldPictures = 1;
    // Now that a picture is held the drop does reach the module, unlike the one at the start of
    // the test.
    m_dec.DropHeld();
    EXPECT_EQ(m_state->dropCalls, 1);
    EXPECT_EQ(drain(), DecodeStatus::kNoOutput);
}
