// Settings and unloading, through copies of libqlplayer.so loaded with dlopen
// from temporary folders: each copy has its own port table.
#include <gtest/gtest.h>

#include <string>

#include "port_manager.h"
#include "qlplayer.h"
#include "support/library_copy.h"
#include "support/temp_dir.h"

namespace {
// Gives -1 when the export is not found or the call writes nothing, so neither can pass for a real
// setting of 0 or 1.
BOOL PicQuality(LibraryCopy& lib, int port) {
    auto get = lib.Get<BOOL (*)(LONG, BOOL*)>("QL_PLAY_GetPictureQuality");
    if (!get)
        return -1;
    BOOL q = -1;
    get(port, &q);
    return q;
}
}  // namespace

TEST(Settings, ReadBesideTheLibraryFile) {
    // Without the file, the key or the [String] section, the values are 4 and 0. A value that is
    // not a number reads as 0, not as the default 4.
    struct Case {
        const char* ini;  // null: no settings file
        int fluency;
        int picQuality;
    } cases[] = {
        {nullptr, 4, 0},
        {"[String]\nFluency=2\n", 2, 0},
        {"[String]\nPicQuality=1\nFluency=7\n", 7, 1},
        {"[Other]\nFluency=2\n", 4, 0},
        {"[String]\nFluency=x\n", 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.ini)
            dir.Write("playConfig.ini", c.ini);
        // No library file is written here: the path alone tells the manager which folder to look
        // in and which file name it goes by.
        PortManager pm(dir.File("libqlplayer.so"));
        // One settings file applies to the low, middle and high port alike.
        for (int port : {0, 57, 100}) {
            EXPECT_EQ(pm.port[port].fluency.load(), c.fluency) << (c.ini ? c.ini : "none");
            EXPECT_EQ(pm.port[port].picQuality.load(), c.picQuality);
        }
    }
    // Another file name, even one differing only in letter case, reads nothing.
    TempDir dir;
    // If this file were read the values would be 2 and 1, so the 4 and 0 below show the defaults.
    dir.Write("playConfig.ini", "[String]\nFluency=2\nPicQuality=1\n");
    PortManager renamed(dir.File("LibQLPlayer.so"));
    EXPECT_EQ(renamed.port[0].fluency.load(), 4);
    EXPECT_EQ(renamed.port[0].picQuality.load(), 0);
}

// All three copies are loaded at the same time, so a setting shared between them would show. The
// third has the same settings file as the second and differs only in the case of its library name.
TEST(Settings, LoadedCopiesReadTheirOwnFolder) {
    TempDir plain, configured, renamed;
    configured.Write("playConfig.ini", "[String]\nPicQuality=1\n");
    renamed.Write("playConfig.ini", "[String]\nPicQuality=1\n");
    LibraryCopy a(plain, "libqlplayer.so");
    LibraryCopy b(configured, "libqlplayer.so");
    LibraryCopy c(renamed, "libQLplayer.so");
    EXPECT_EQ(PicQuality(a, 3), 0);
    EXPECT_EQ(PicQuality(b, 3), 1);
    EXPECT_EQ(PicQuality(c, 3), 0);
}

TEST(Lifetime, LoadAndUnloadCyclesRelease) {
    TempDir dir;
    std::string data(8192, 'x');
    std::string file = dir.Write("rec.bin", data);
    for (int cycle = 0; cycle < 4; ++cycle) {
        LibraryCopy lib(dir, "libqlplayer.so");
        // These pointers lead into this copy and are dead once it is closed, so each cycle looks
        // them up again.
        auto openFile = lib.Get<BOOL (*)(LONG, const char*)>("QL_PLAY_OpenFile");
        auto play = lib.Get<BOOL (*)(LONG, HWND)>("QL_PLAY_Play");
        auto stop = lib.Get<BOOL (*)(LONG)>("QL_PLAY_Stop");
        auto openStream = lib.Get<BOOL (*)(LONG, BYTE*, DWORD, DWORD)>("QL_PLAY_OpenStream");
        ASSERT_TRUE(openFile && play && stop && openStream);
        ASSERT_EQ(openFile(1, file.c_str()), 1);
        ASSERT_EQ(play(1, nullptr), 1);
        ASSERT_EQ(openStream(2, nullptr, 0, 60000), 1);
        ASSERT_EQ(play(2, nullptr), 1);
        // Cycles 0 and 2 unload with port 1 stopped but its file still open, cycles 1 and 3 with
        // both ports playing.
        if (cycle % 2 == 0) {
            EXPECT_EQ(stop(1), 1);
        }
        // Port 2 is left playing: unloading stops it before freeing it.
        lib.Close();
        // A copy that stayed loaded would carry its port table into the next cycle, which loads
        // from the same path.
        EXPECT_FALSE(lib.StillLoaded());
    }
}
