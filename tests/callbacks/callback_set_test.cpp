// The callback set: enable flags, what each invoker hands its callback, and
// the decode callback's frame descriptions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "callback_set.h"

namespace {
// Every callback below records its arguments here, in order, as integers.
std::vector<intptr_t> g_args;

// Each argument is cast to intptr_t, so one vector can hold ports, sizes and addresses alike. The
// assignment replaces the earlier contents, so g_args shows the latest call alone, and two
// identical calls look like one.
template <typename... A>
void Record(A... a) {
    g_args = {intptr_t(a)...};
}
// Pointers are compared by address: a test passes when the callback got the very pointer handed
// in, not a copy with equal contents.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The description's fields are read during the call, so the test doesn't depend on how long info
// stays valid. The order here is the order of the want vector in the decode test.
void QL_CALL OnDec(LONG port, BYTE* buf, LONG size, DecFrameInfo* info, LONG frames, void* user) {
    Record(port, P(buf), size, info->nWidth, info->nHeight, info->nStamp, info->nType, info->nFrameRate, frames,
           P(user));
}
void QL_CALL OnDisplay(LONG port, BYTE* buf, LONG size, LONG w, LONG h, LONG stamp, LONG type, void* user) {
    Record(port, P(buf), size, w, h, stamp, type, P(user));
}
void QL_CALL OnDraw(LONG port, HDC dc, void* user) { Record(port, P(dc), P(user)); }
void QL_CALL OnPortUser(LONG port, void* user) { Record(port, P(user)); }
void QL_CALL OnAudio(LONG port, BYTE* buf, LONG size, LONG stamp, LONG type, void* user) {
    Record(port, P(buf), size, stamp, type, P(user));
}
// Records the address of info and not its fields, so the demux case expects the same struct back.
void QL_CALL OnDemux(LONG port, BYTE* buf, LONG size, DemuxFrameInfo* info, void* reserved, void* user) {
    Record(port, P(buf), size, P(info), P(reserved), P(user));
}
void QL_CALL OnPassword(LONG port, LONG reason, void* user) { Record(port, reason, P(user)); }
// The text is compared by content and stored as 1 or 0, since g_args holds integers; its address
// may differ from the literal's.
void QL_CALL OnExtension(LONG port, const char* info, void* user) {
    Record(port, std::string(info) == "ext" ? 1 : 0, P(user));
}
void QL_CALL OnVerify(LONG, void*, DWORD, void*) { ADD_FAILURE() << "the verify callback is never called"; }

BYTE g_buf[64];
// An arbitrary value that is compared and never dereferenced.
void* const kUser = reinterpret_cast<void*>(uintptr_t(0xC0FFEE));
// Integer forms for the expected vectors. Namespace variables initialise in order of definition,
// so kUser has to stay above this line.
const intptr_t U = P(kUser);
const intptr_t B = P(g_buf);
}  // namespace

TEST(CallBackSet, DecodeCallbackSeesTheFrameTypeCodes) {
    struct Case {
        const char* what;
        // For kind 1, a and b are width and height. For kind 2 they are bits per sample and sample
        // rate, with c the channel count: 16, 44100, 2 gives type 201, rate 44100 and a 0 x 0
        // size. 24-bit mono shares code 101 with 16-bit mono.
        int kind, a, b, c;
        LONG width, height, type, rate;
    } cases[] = {
        {"picture 704x576", 1, 704, 576, 0, 704, 576, 3, 0},  {"8-bit mono", 2, 8, 8000, 1, 0, 0, 100, 8000},
        {"16-bit mono", 2, 16, 16000, 1, 0, 0, 101, 16000},   {"8-bit stereo", 2, 8, 11025, 2, 0, 0, 200, 11025},
        {"16-bit stereo", 2, 16, 44100, 2, 0, 0, 201, 44100}, {"24-bit mono", 2, 24, 48000, 1, 0, 0, 101, 48000},
    };
    CallBackSet set(7);
    ASSERT_EQ(set.SetDecCallBack(OnDec, kUser, 1), 1);
    for (const auto& c : cases) {
        // Without this, a callback that was not called could pass on the previous case's record.
        g_args.clear();
        EXPECT_EQ(set.InvokeDecCallBack(c.kind, g_buf, 33, c.a, c.b, c.c), 1) << c.what;
        // Without a player the time, rate and picture count are 0.
        std::vector<intptr_t> want = {7, B, 33, c.width, c.height, 0, c.type, c.rate, 0, U};
        EXPECT_EQ(g_args, want) << c.what;
    }
}

TEST(CallBackSet, InvokersPassTheirArgumentsInOrder) {
    // Static storage lets the capture-free lambda in the table name it; dc is a local and has to
    // be captured.
    static DemuxFrameInfo demux;
    HDC dc = reinterpret_cast<HDC>(uintptr_t(0xDC));
    struct Case {
        const char* what;
        // The index IsSet uses for this callback. Kinds 0, 4 and 6 have no row here and are
        // exercised in the other tests.
        int kind;
        std::function<void(CallBackSet&)> set;
        std::function<BOOL(CallBackSet&)> invoke;
        // What the callback should record, port 5 first. The audio row expects stamp 0 and type
        // 100; the invoker's last argument, 8, does not appear in it.
        std::vector<intptr_t> want;
    } cases[] = {
        {"display",
         1,
         [](CallBackSet& s) { s.SetDisplayCallBack(OnDisplay, kUser); },
         [](CallBackSet& s) { return s.InvokeDisplayCallBack(g_buf, 352, 288, 152064); },
         {5, B, 152064, 352, 288, 0, 3, U}},
        {"draw",
         2,
         [](CallBackSet& s) { s.SetDrawFun(OnDraw, kUser); },
         [dc](CallBackSet& s) { return s.InvokeDrawFun(dc); },
         {5, P(dc), U}},
        {"index ready",
         3,
         [](CallBackSet& s) { s.SetFileRefCallBack(OnPortUser, kUser); },
         [](CallBackSet& s) { return s.InvokeFileRefCallBack(); },
         {5, U}},
        {"audio",
         5,
         [](CallBackSet& s) { s.SetAudioCallBack(OnAudio, kUser); },
         [](CallBackSet& s) { return s.InvokeAudioCallBack(g_buf, 640, 100, 8); },
         {5, B, 640, 0, 100, U}},
        {"encoding change",
         7,
         [](CallBackSet& s) { s.SetEncTypeChangeCallBack(OnPortUser, kUser); },
         [](CallBackSet& s) { return s.InvokeEncTypeChangeCallBack(); },
         {5, U}},
        {"file end",
         8,
         [](CallBackSet& s) { s.SetFileEndCallBack(OnPortUser, kUser); },
         [](CallBackSet& s) { return s.InvokeFileEndCallBack(); },
         {5, U}},
        {"demux",
         9,
         [](CallBackSet& s) { s.SetDemuxCallBack(OnDemux, kUser); },
         [](CallBackSet& s) { return s.InvokeDemuxCallBack(g_buf, 12, &demux); },
         {5, B, 12, P(&demux), 0, U}},
        {"password",
         10,
         [](CallBackSet& s) { s.SetNeedDecodePasswordCallBack(OnPassword, kUser); },
         [](CallBackSet& s) { return s.InvokeNeedDecodePasswordCallBack(2); },
         {5, 2, U}},
        {"extension",
         11,
         [](CallBackSet& s) { s.SetExtensionInfoCallBack(OnExtension, kUser); },
         [](CallBackSet& s) { return s.InvokeExtensionInfoCallBack("ext"); },
         {5, 1, U}},
    };
    for (const auto& c : cases) {
        // A new set for each row, as a registration left from an earlier row would fail the check
        // that the other kinds are off.
        CallBackSet s(5);
        g_args.clear();
        EXPECT_EQ(c.invoke(s), 0) << c.what << ": nothing registered";
        EXPECT_TRUE(g_args.empty()) << c.what;
        c.set(s);
        // Walks all the kinds, so a setter that switches on a neighbour's flag is caught too.
        for (int k = 0; k < CallBackSet::kKinds; ++k)
            EXPECT_EQ(s.IsSet(k), k == c.kind ? 1 : 0) << c.what << " kind " << k;
        EXPECT_EQ(c.invoke(s), 1) << c.what;
        EXPECT_EQ(g_args, c.want) << c.what;
    }
}

TEST(CallBackSet, EnableFlagsFollowTheRegisteredFunction) {
    CallBackSet s(0);
    // Runs one step past both ends: -1 and kKinds must answer 0 like an unregistered kind.
    for (int k = -1; k <= CallBackSet::kKinds; ++k)
        EXPECT_EQ(s.IsSet(k), 0) << k;
    // Armed from construction, before a source-buffer function is registered.
    EXPECT_TRUE(s.IsSourceBufArmed());

    // The decode callback needs both a function and the enable argument.
    struct Dec {
        DecCallBack fn;
        BOOL enable;
        // The expected IsSet(0), which is 1 for any non-zero enable: the last row passes 5 and
        // expects 1.
        BOOL set;
    } decs[] = {{OnDec, 1, 1}, {OnDec, 0, 0}, {nullptr, 1, 0}, {OnDec, 5, 1}};
    // The rows share one set, so their order matters: the second must clear the flag the first
    // raised, and the last must raise it again.
    for (const auto& d : decs) {
        // The setter returns 1 even when the kind ends up disabled.
        EXPECT_EQ(s.SetDecCallBack(d.fn, kUser, d.enable), 1);
        EXPECT_EQ(s.IsSet(0), d.set);
    }
    // A disabled decode callback with a function is still called when
    // invoked: the firing side tests IsSet first.
    s.SetDecCallBack(OnDec, kUser, 0);
    EXPECT_EQ(s.InvokeDecCallBack(1, g_buf, 1, 2, 2, 0), 1);
    EXPECT_EQ(s.InvokeDecCallBack(3, g_buf, 1, 2, 2, 0), 0);  // neither picture nor sound

    // A null function switches a kind off; the invoker then does nothing.
    s.SetFileEndCallBack(OnPortUser, kUser);
    EXPECT_EQ(s.IsSet(8), 1);
    // The user pointer is still given here, so the null function alone decides the flag.
    s.SetFileEndCallBack(nullptr, kUser);
    EXPECT_EQ(s.IsSet(8), 0);
    EXPECT_EQ(s.InvokeFileEndCallBack(), 0);

    // The verify callback is stored and enabled, and never called.
    EXPECT_EQ(s.SetVerifyCallBack(OnVerify, 10, 20, kUser), 1);
    EXPECT_EQ(s.IsSet(6), 1);

    // The source-buffer threshold goes with its function; arming is untouched.
    EXPECT_EQ(s.SetSourceBufCallBack(nullptr, 1234, kUser, nullptr), 1);
    // The null function keeps the kind off, yet the threshold passed with it is stored, as the
    // next check shows.
    EXPECT_EQ(s.IsSet(4), 0);
    EXPECT_EQ(s.GetSourceBufThreshold(), 1234u);
    EXPECT_TRUE(s.IsSourceBufArmed());
    // Not fired yet: nothing to re-arm. Without a player there is nothing to check.
    EXPECT_EQ(s.ResetSourceBufFlag(), 0);
    EXPECT_EQ(s.CheckSourceBuffer(), 0);
}
