// Pushed stream bytes through the exports, as the play thread takes them out
// of the ring (seen through the raw record file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qlplayer.h"
#include "support/temp_dir.h"

namespace {
long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Waits (generously) until the file holds n bytes.
bool WaitForSize(const std::string& path, long n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (FileSize(path) >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Block(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 13 + size_t(seed)) & 0xFF);
    return s;
}

std::string AudioHead(size_t n) {
    return std::string("\x00\x00\x01\xF0\x1E\x02", 6) + char(n & 0xFF) + char((n >> 8) & 0xFF);
}

// Opens a stream on the port whose play thread copies every byte it takes
// out of the ring into the raw record file.
void OpenRecordingStream(LONG port, const std::string& record) {
    ASSERT_EQ(QL_PLAY_OpenStream(port, nullptr, 0, 100000), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(port, record.c_str(), 0), 1);
    ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
}

// Stops the port and gives what its play thread took out, once n bytes came.
std::string StopAndCollect(LONG port, const std::string& record, size_t n) {
    EXPECT_TRUE(WaitForSize(record, long(n)));
    EXPECT_EQ(QL_PLAY_Stop(port), 1);
    EXPECT_EQ(QL_PLAY_CloseStream(port), 1);
    return Slurp(record);
}

BOOL Input(LONG port, std::string& bytes) {
    return QL_PLAY_InputData(port, reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
}
}  // namespace

TEST(StreamInput, Port100FramesEachBlockAsOneUnit) {
    TempDir dir;
    std::string record = dir.File("raw.bin");
    ASSERT_NO_FATAL_FAILURE(OpenRecordingStream(100, record));

    std::string small = Block(300, 1);
    ASSERT_EQ(Input(100, small), 1);
    // An empty push is taken and frames nothing.
    std::string empty;
    EXPECT_EQ(Input(100, empty), 1);
    // Split into 65,535 + 34,457 bytes, whose two headers make the unit
    // 8 bytes larger than the ring: refused whole, nothing of it goes in.
    std::string tooBig = Block(99992, 2);
    EXPECT_EQ(Input(100, tooBig), 0);
    std::string large = Block(70000, 3);
    ASSERT_EQ(Input(100, large), 1);

    std::string expected = AudioHead(300) + small + AudioHead(65535) + large.substr(0, 65535) + AudioHead(4465) +
                           large.substr(65535);
    std::string got = StopAndCollect(100, record, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST(StreamInput, OtherPortsTakeTheBytesAlone) {
    TempDir dir;
    std::string record = dir.File("raw.bin");
    ASSERT_NO_FATAL_FAILURE(OpenRecordingStream(9, record));
    std::string a = Block(300, 4);
    std::string tooBig = Block(100001, 5);
    std::string b = Block(70000, 6);
    ASSERT_EQ(Input(9, a), 1);
    EXPECT_EQ(Input(9, tooBig), 0);
    ASSERT_EQ(Input(9, b), 1);
    EXPECT_TRUE(StopAndCollect(9, record, a.size() + b.size()) == a + b);
}
