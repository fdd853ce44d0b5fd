// libp3gpp.so, loaded as the library loads it, read back by libavformat.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <fstream>
#include <iterator>

#include "p3gpp/p3gpp_api.h"
#include "support/media_factory.h"
#include "support/media_readback.h"
#include "support/temp_dir.h"

namespace {
// A pointer stays null when its symbol is missing, so each test asserts the entry points it uses
// before calling them.
struct P3gpp {
    Kq3gpInitFn init;
    DecSpsFn sps;
    Kq3gpSetParamFn setParam;
    Kq3gpInputDataFn input;
    Kq3gpCleanFn clean;

    static P3gpp Load() {
        // RTLD_NOW makes an unresolved dependency fail here, with a message from dlerror, and not
        // at some later call. The handle is never closed, so the pointers stay valid until the
        // process ends.
        void* m = dlopen((std::string(QL_TEST_MODULE_DIR) + "/libp3gpp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m, nullptr) << dlerror();
        // Value-initialised, so a failed load returns all nulls and the caller's ASSERT_TRUE stops
        // the test.
        P3gpp p{};
        if (!m)
            return p;
        p.init = reinterpret_cast<Kq3gpInitFn>(dlsym(m, "kq3gp_init"));
        p.sps = reinterpret_cast<DecSpsFn>(dlsym(m, "decsps"));
        p.setParam = reinterpret_cast<Kq3gpSetParamFn>(dlsym(m, "kq3gp_setparam"));
        p.input = reinterpret_cast<Kq3gpInputDataFn>(dlsym(m, "kq3gp_inputdata"));
        p.clean = reinterpret_cast<Kq3gpCleanFn>(dlsym(m, "kq3gp_clean"));
        return p;
    }
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(P3gppModule, DecspsReadsTheDisplayedSizeOfEveryKindOfParameterSet) {
    const P3gpp m = P3gpp::Load();
    ASSERT_TRUE(m.sps);
    struct Case {
        std::vector<uint8_t> bytes;
        int result, width, height;
        const char* what;
    };
    const H264Stream cif = MediaFactory::EncodeH264(352, 288, 2);
    const H264Stream hd = MediaFactory::EncodeH264(1920, 1080, 1);
    // H.264 codes whole 16-line macroblock rows: 1080 lines need 68 rows, or 1088 lines, and
    // cropping removes the last 8. A parser that ignored cropping would report 1088.
    std::vector<Case> cases = {
        {cif.units[0].bytes, 0, 352, 288, "baseline key frame"},
        {hd.units[0].bytes, 0, 1920, 1080, "cropped to 1080 lines"},
        {ReadFile(std::string(QL_TEST_SOURCE_DIR) + "/fuzz/corpus/decsps/high_field_cropped_sps"), 0, 704, 568,
         "high profile, scaling lists, field coding, cropped"},
        {cif.units[1].bytes, -1, 0, 0, "predicted frame"},
        {std::vector<uint8_t>(cif.units[0].bytes.begin(), cif.units[0].bytes.begin() + 8), -1, 0, 0, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No expected size is -7, so a call that returns 0 without storing both values fails. When
        // -1 is expected, the sizes are not compared.
        int32_t w = -7, h = -7;
        EXPECT_EQ(m.sps(c.bytes.data(), int32_t(c.bytes.size()), &w, &h), c.result);
        if (c.result == 0) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST(P3gppModule, FramesWrittenReadBackByteEqual) {
    const P3gpp m = P3gpp::Load();
    ASSERT_TRUE(m.init && m.setParam && m.input && m.clean);
    TempDir dir;
    const std::string path = dir.File("out.3gp");
    const H264Stream s = MediaFactory::EncodeH264(352, 288, 30, 25, 10);
    void* w = m.init(path.c_str());
    ASSERT_NE(w, nullptr);
    // Both refused calls, this one and the one after setParam, must leave the writer usable,
    // because the same handle takes the whole stream next.
    EXPECT_EQ(m.input(w, s.units[0].bytes.data(), int32_t(s.units[0].bytes.size())), -1);  // no size yet
    ASSERT_EQ(m.setParam(w, 352, 288, 0, 1700000000, 0, 0), 0);
    // A frame without parameter sets cannot begin the file.
    EXPECT_EQ(m.input(w, s.units[1].bytes.data(), int32_t(s.units[1].bytes.size())), -1);
    // Feeding starts again at unit 0. The packet count checked below equals the unit count, so the
    // refused frames may leave nothing in the file.
    for (const auto& u : s.units)
        ASSERT_EQ(m.input(w, u.bytes.data(), int32_t(u.bytes.size())), 0);
    // The file is read back only after this call, and the handle is not used again.
    m.clean(w);

    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ASSERT_EQ(rb.streams.size(), 1u);
    EXPECT_EQ(rb.streams[0].codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(rb.streams[0].width, 352);
    EXPECT_EQ(rb.streams[0].height, 288);
    ASSERT_EQ(rb.packets.size(), s.units.size());
    for (size_t i = 0; i < s.units.size(); ++i) {
        SCOPED_TRACE(i);
        // The flag differs by side because 3GP samples hold length-prefixed units. Comparing the
        // split units leaves the framing out of the result.
        EXPECT_EQ(H264Units(rb.packets[i].bytes, true), H264Units(s.units[i].bytes, false));
        EXPECT_EQ(rb.packets[i].key, s.units[i].key);
    }
    // A path whose folder does not exist must give null, not a handle that fails later.
    EXPECT_EQ(m.init((dir.Path() + "/no/such/folder/x.3gp").c_str()), nullptr);
}

// Frames come in decoding order; the file presents each at its place in
// display order, decoded before it is presented, the whole lasting as long
// as the stream: with B-frames (x264's default, B-pyramid), over several
// IDR groups, and without reordering, where nothing changes.
TEST(P3gppModule, FramesArePresentedInDisplayOrder) {
    const P3gpp m = P3gpp::Load();
    ASSERT_TRUE(m.init && m.setParam && m.input && m.clean);
    TempDir dir;
    const struct {
        const char* what;
        H264Stream stream;
    } cases[] = {
        {"two B-frames, three groups", MediaFactory::EncodeH264(176, 144, 60, 25, 25, 2)},
        {"three B-frames at 10 fps", MediaFactory::EncodeH264(176, 144, 40, 10, 40, 3)},
        {"a camera stream with B-frames", MediaFactory::EncodeCameraH264(320, 240, 30, 400000, 25, 15, 2)},
        {"no B-frames", MediaFactory::EncodeH264(176, 144, 30, 25, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const H264Stream& s = c.stream;
        // Every case writes to the same path, so init has to replace the previous file; leftover
        // packets would break the count below.
        const std::string path = dir.File("order.3gp");
        void* w = m.init(path.c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(m.setParam(w, s.width, s.height, 0, 1700000000, 0, 0), 0);
        for (const auto& u : s.units)
            ASSERT_EQ(m.input(w, u.bytes.data(), int32_t(u.bytes.size())), 0);
        m.clean(w);

        MediaReadBack rb;
        ASSERT_TRUE(MediaReadBack::Read(path, &rb));
        ASSERT_EQ(rb.packets.size(), s.units.size());
        // Length of one frame in time base ticks. With a time base of 1/90000 at 25 fps it is
        // 90000 / 25 = 3600.
        const int64_t frame = int64_t(rb.streams[0].timeBaseDen) / (int64_t(rb.streams[0].timeBaseNum) * s.fps);
        ASSERT_GT(frame, 0);
        // Times are measured from the earliest presentation time, so a constant offset added for
        // reordering does not matter.
        int64_t first = INT64_MAX;
        for (const auto& p : rb.packets)
            first = std::min(first, p.pts);
        for (size_t i = 0; i < s.units.size(); ++i) {
            SCOPED_TRACE(i);
            const MediaReadBack::Packet& p = rb.packets[i];
            EXPECT_EQ(H264Units(p.bytes, true), H264Units(s.units[i].bytes, false));
            // For units decoded with display places 0, 3, 1, 2 and 3600 ticks a frame, the offsets
            // must be 0, 10800, 3600, 7200.
            EXPECT_EQ(p.pts - first, int64_t(s.units[i].display) * frame);
            EXPECT_LE(p.dts, p.pts);
            if (s.bFrames == 0) {
                EXPECT_EQ(p.dts, p.pts);
            }
        }
        // 60 units at 25 fps must last 2.4 s, to within a millisecond. A last frame without a
        // duration would come out 0.04 s short.
        EXPECT_NEAR(rb.Seconds(0), double(s.units.size()) / s.fps, 0.001);
    }
}
