// What QL_PLAY_OpenFile takes: regular files only, and never a wait in the
// open itself, which runs under the port's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "callbacks/wait_until.h"
#include "qlplayer.h"
#include "source_fixtures.h"
#include "support/temp_dir.h"

using namespace fixtures;

TEST(OpenFileKinds, AFifoIsRefusedAtOnceAndOnlyRegularFilesOpen) {
    TempDir dir;
    std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string file = dir.Write("rec.bin", Filler(4096));
    ASSERT_EQ(symlink(file.c_str(), dir.File("link").c_str()), 0);

    // No writer ever opens the FIFO: an open that waits for one never
    // returns by itself. The test releases it so that it fails instead.
    std::atomic<bool> done{false};
    std::atomic<BOOL> result{-1};
    std::thread opener([&] {
        result = QL_PLAY_OpenFile(3, fifo.c_str());
        done = true;
    });
    bool returnedAlone = WaitUntil([&] { return done.load(); }, std::chrono::seconds(20));
    if (!returnedAlone) {
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        WaitUntil([&] { return done.load(); });
        if (writer >= 0)
            close(writer);
    }
    opener.join();
    EXPECT_TRUE(returnedAlone);
    EXPECT_EQ(result.load(), 0);

    struct Case {
        std::string path;
        BOOL opens;
    } cases[] = {
        {"/dev/zero", 0}, {"/dev/null", 0},
        {dir.Path(), 0},  {dir.File("link"), 1},  // a link to a regular file is that file
        {file, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QL_PLAY_OpenFile(3, c.path.c_str()), c.opens) << c.path;
        if (c.opens) {
            EXPECT_EQ(QL_PLAY_CloseFile(3), 1);
        }
    }
}
