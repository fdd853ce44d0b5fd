#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "module_folder.h"
#include "qlplayer.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "support/xrgb_reference.h"
#include "x_host.h"

// Tests on a real X display, the one QLPLAYER_TEST_DISPLAY names (.ci/test
// starts a virtual one): never the desktop's own by chance. Skipped without.
// The host's connection is one for the whole process and every test's
// windows go at its end: a connection of each test's own could be given the
// window ids of the last one, which the library still knows.
class X11Fixture : public ::testing::Test {
protected:
    static XHost& SharedHost() {
        static XHost shared;
        return shared;
    }

    void TearDown() override { host.DestroyWindows(); }

    void SetUp() override {
        const char* display = std::getenv("QLPLAYER_TEST_DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no test display (QLPLAYER_TEST_DISPLAY)";
        setenv("DISPLAY", display, 1);
        if (!host.Open())
            GTEST_SKIP() << "no X display at " << display;
    }

    // A recording of frames pictures of w x h at 25 a second, on disk.
    std::string Record(int w, int h, int frames) {
        SampleRecordingParams p;
        p.width = w;
        p.height = h;
        p.frames = frames;
        p.audio = false;
        rec = SampleRecording::MakeFd(p);
        references.clear();
        for (const SourcePicture& pic : rec.video.pictures)
            references.push_back(XrgbReference(pic.Y(), pic.U(), pic.V(), w, h));
        return dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    }

    // How close the pixels come to one of the recording's pictures (dB).
    double BestPsnr(const std::vector<uint32_t>& px) const {
        double best = 0;
        for (const auto& ref : references)
            best = std::max(best, PixelPsnr(px, ref));
        return best;
    }

    XHost& host = SharedHost();
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    SampleRecording rec;
    std::vector<std::vector<uint32_t>> references;
};
