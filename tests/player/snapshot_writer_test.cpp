// The snapshot writers through their exports: BMP and JPEG files read back
// (size, orientation, colours), the size rules, the 176 x 120 layout, file
// names, the base-layer file and files that cannot be written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <mutex>

#include "debug_output.h"
#include "qlplayer.h"
#include "snapshot.h"
#include "snapshot_files.h"
#include "snapshot_writer.h"
#include "support/temp_dir.h"
#include "yv12_to_rgb24.h"

using namespace snapshot_test;

namespace {

// A failed stat of whatever cause counts as absent, and a folder counts as present, so a test may
// ask about a name whose folder was never made.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Collects the debug output written while an object of this type is in scope. The hook holds this
// object's address, so the destructor takes the hook out before the members go. It sets null and
// does not bring back an earlier hook, so two of these should not overlap.
struct DebugTexts {
    DebugTexts() { SetDebugCaptureHook(&DebugTexts::On, this); }
    ~DebugTexts() { SetDebugCaptureHook(nullptr, nullptr); }
    static void On(const char* text, void* user) {
        auto* self = static_cast<DebugTexts*>(user);
        // The same lock is taken by Text(), so a message arriving from another thread cannot
        // change the string while a test copies it.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->all += text;
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex);
        return all;
    }
    std::mutex mutex;
    std::string all;
};

// The vector's own length goes in as the buffer size, so the size rules see exactly what the
// picture holds. A test that wants to claim another size calls the export directly.
BOOL Bmp(SourcePicture& p, const std::string& path) {
    return QL_PLAY_ConvertToBmpFile(p.data.data(), LONG(p.data.size()), p.width, p.height, 0, path.c_str());
}

// The tests expect three results from this export: 1 for a file written, 0 for a refused buffer or
// size, -1 for a file that cannot be written. The BMP export gives 0 for both kinds of failure.
BOOL Jpeg(SourcePicture& p, int quality, const std::string& path) {
    return QL_PLAY_ConvertToJpgFile(p.data.data(), LONG(p.data.size()), p.width, p.height, quality, path.c_str());
}

// True when every sample of column x (or row y, x < 0) is 0.
bool Black(const RgbImage& img, int x, int y) {
    // With x >= 0 the loop runs down the column and y is ignored; with x < 0 it runs along row y.
    for (int i = 0; i < (x >= 0 ? img.height : img.width); ++i) {
        const uint8_t* p = x >= 0 ? img.At(x, i) : img.At(i, y);
        if (p[0] || p[1] || p[2])
            return false;
    }
    return true;
}

// The writers' files as the table conversion and libjpeg make them from a
// cleared buffer, a row per call to the encoder: what the files held before
// the writers converted in vector steps and strips.
std::vector<uint8_t> TableRgb(const SourcePicture& p, Rgb24Order order, ptrdiff_t stride, bool bottomUp) {
    // The zero fill matters: samples the conversion does not reach, such as the last column of an
    // odd width and the padding at the end of a BMP row, stay 0 and are compared as such.
    std::vector<uint8_t> rows(size_t(stride) * p.height, 0);
    yv12_to_rgb24_rows(RowPath::kScalar, order, rows.data(), stride, p.Y(), p.U(), p.V(), p.width, p.width / 2, p.width,
                       bottomUp ? -p.height : p.height);
    return rows;
}

// Sizes go into the header as they are, with no doubling. A field such as 704 x 288, which the BMP
// export writes as 704 x 576, therefore cannot be compared with this file.
std::vector<uint8_t> TableBmp(const SourcePicture& p) {
    // Rows are rounded up to a multiple of 4 bytes: width 6 gives (18 + 3) & ~3 = 20, width 8
    // gives 24 with no padding.
    const size_t row = (size_t(p.width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> file(54, 0);
    // Each entry is offset, value, number of bytes. Header bytes not listed here stay 0 from the
    // fill above.
    const uint32_t fields[][3] = {
        {2, uint32_t(54 + row * p.height), 4}, {10, 54, 4}, {14, 40, 4}, {18, uint32_t(p.width), 4},
        {22, uint32_t(p.height), 4},           {26, 1, 2},  {28, 24, 2}};
    file[0] = 'B';
    file[1] = 'M';
    // Values are stored low byte first: width 704 (0x02C0) becomes C0 02 00 00 at offsets 18 to
    // 21.
    for (const auto& f : fields)
        for (uint32_t i = 0; i < f[2]; ++i)
            file[f[0] + i] = uint8_t(f[1] >> (8 * i));
    const std::vector<uint8_t> rows = TableRgb(p, Rgb24Order::kBgr, ptrdiff_t(row), true);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

std::vector<uint8_t> TableJpeg(const SourcePicture& p, int quality) {
    const std::vector<uint8_t> rgb = TableRgb(p, Rgb24Order::kRgb, ptrdiff_t(p.width) * 3, false);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null pointer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The memory then belongs to this function.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input fields are set first. They also load the
    // tables for a default quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&c);
    // libjpeg takes quality 0, used by the 176 x 144 row, as 1.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The cast is needed because JSAMPROW is not const; the encoder only reads the row.
        // Writing it advances next_scanline, which both picks the next row and ends the loop.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * p.width * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // out and size are final only after jpeg_finish_compress, and destroying the compressor does
    // not release the buffer, hence the copy here and the free after it.
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace

TEST(SnapshotBmp, SizesRowsAndColours) {
    TempDir dir;
    struct Row {
        int w, h;
        int outW, outH;
        const char* what;
    } rows[] = {
        {6, 4, 6, 4, "rows of 20 bytes: 18 of pixels, 2 of padding"},
        {8, 6, 8, 6, "no padding"},
        {704, 288, 704, 576, "one field: every row twice"},
        {352, 576, 704, 576, "half width: every sample twice"},
        {640, 240, 640, 480, "the smallest field"},
        {704, 576, 704, 576, "a full picture as it is"},
        {720, 480, 720, 480, "not a field"},
        {7, 4, 7, 4, "odd width: the last column is black"},
        {6, 5, 6, 5, "odd height: the top row, converted last, is black"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << ": " << r.what);
        SourcePicture pic = MediaFactory::TestPicture(r.w, r.h, 3);
        const std::string path = dir.File("pic.bmp");
        ASSERT_EQ(Bmp(pic, path), 1);
        const RgbImage img = ReadBmp(path);
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.width, r.outW);
        EXPECT_EQ(img.height, r.outH);
        // Whole-number factors from source to output: 352 x 576 to 704 x 576 gives sx = 2, sy = 1.
        // The reference keeps the source size, and MaxDifference divides the output coordinates by
        // these.
        const int sx = r.outW / r.w, sy = r.outH / r.h;
        const RgbImage ref = ReferenceRgb(pic.data.data(), r.w, r.h);
        // Leaves the black last column of an odd width out of the colour comparison: 7 becomes 6.
        const int evenW = r.outW & ~1;
        if (r.h % 2) {
            // For an odd height only the top row is checked; the other rows are not compared with
            // the reference.
            EXPECT_TRUE(Black(img, -1, 0));
        } else {
            // Two levels are allowed because the reference is rounded from floating point while
            // the writer uses integer arithmetic.
            EXPECT_LE(MaxDifference(img, ref, evenW, r.outH, sx, sy), 2);
        }
        if (r.w % 2) {
            EXPECT_TRUE(Black(img, r.outW - 1, 0));
        }
    }
    // Mid-grey: (112 x 9535) >> 13 = 130 in every channel.
    SourcePicture grey = ToSource(8, 8, std::vector<uint8_t>(96, 128));
    // The 96 bytes are 64 of luma and 32 of chroma, all 128. Chroma 128 adds no colour, so each
    // channel depends on luma alone: 128 - 16 = 112, and 112 x 9535 / 8192 = 130.36, cut to 130.
    ASSERT_EQ(Bmp(grey, dir.File("grey.bmp")), 1);
    const RgbImage img = ReadBmp(dir.File("grey.bmp"));
    ASSERT_TRUE(img.ok);
    // Compared exactly, unlike the pictures above, so a change in the integer factor or its
    // rounding shows here.
    EXPECT_EQ(img.rgb, std::vector<uint8_t>(8 * 8 * 3, 130));
}

TEST(SnapshotJpeg, DecodedByLibjpeg) {
    TempDir dir;
    struct Row {
        int w, h, quality;
        double minPsnr;
    } rows[] = {{704, 576, 90, 35},
                {176, 144, 50, 30},
                {1920, 1080, 50, 30},
                {352, 288, 100, 38},
                {704, 288, 50, 30} /* no size fix-ups */,
                {7, 5, 75, 0} /* odd: decodes, size kept */};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " quality " << r.quality);
        SourcePicture pic = MediaFactory::TestPicture(r.w, r.h, 7);
        const std::string path = dir.File("pic.jpg");
        ASSERT_EQ(Jpeg(pic, r.quality, path), 1);
        const RgbImage img = ReadJpeg(path);
        ASSERT_TRUE(img.ok);
        // The size must equal the source's even for 704 x 288, which the BMP export would double
        // in height.
        EXPECT_EQ(img.width, r.w);
        EXPECT_EQ(img.height, r.h);
        // A minimum of 0 means that the colours are not compared. Psnr returns 0 for images of
        // different sizes, so a wrong size cannot pass a real minimum.
        if (r.minPsnr > 0) {
            EXPECT_GE(Psnr(img, ReferenceRgb(pic.data.data(), r.w, r.h)), r.minPsnr);
        }
    }
}

TEST(SnapshotWriters, FilesHoldTheTableConversionsBytes) {
    // Camera pictures at sizes that end the encoder's blocks and bands of
    // 16 rows in every way (an odd side black; an even side not filling a
    // block, its last row or column repeated), and around the vector steps;
    // each name first holds a longer file, which the snapshot replaces whole.
    TempDir dir;
    struct Row {
        int w, h, quality;
    } rows[] = {{704, 576, 50}, {1920, 1080, 50}, {352, 288, 100}, {176, 144, 0}, {7, 5, 75}, {33, 17, 50},
                {18, 18, 100},  {30, 34, 50},     {6, 31, 50},     {2, 1, 50},    {1, 2, 50}, {58, 42, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " quality " << r.quality);
        SourcePicture pic = MediaFactory::CameraPicture(r.w, r.h, 3);
        const std::string jpg = dir.Write("pic.jpg", std::string(size_t(r.w) * r.h * 4 + 100, 'x'));
        ASSERT_EQ(Jpeg(pic, r.quality, jpg), 1);
        EXPECT_TRUE(ReadBytes(jpg) == TableJpeg(pic, r.quality));
        // Quality only selects which rows also make a BMP; it is not passed on. None of the
        // selected sizes is one that the BMP export doubles.
        if (r.quality == 50) {
            // The old content outlasts even the smallest BMP: for 1 x 2 it is 108 bytes against 54
            // + 2 x 4 = 62. Bytes left over from it would make the comparison fail.
            const std::string bmp = dir.Write("pic.bmp", std::string(size_t(r.w) * r.h * 4 + 100, 'x'));
            ASSERT_EQ(Bmp(pic, bmp), 1);
            EXPECT_TRUE(ReadBytes(bmp) == TableBmp(pic));
        }
    }
}

TEST(SnapshotWriters, SizeRefusals) {
    TempDir dir;
    // Holds 608,256 bytes, exactly one 704 x 576 picture, so the row that claims one byte less is
    // just too small.
    std::vector<uint8_t> buf(704 * 576 * 3 / 2, 100);
    struct Row {
        const char* what;
        bool nullBuf;
        // The size is what the call claims, not always the buffer's length. For 20000 x 20000 the
        // claim covers the 600,000,000 bytes needed, so only the W x H x 6 rule (2,400,000,000)
        // can refuse it. For 65536 x 65536 the product is 2^32, which is 0 in 32 bits and would
        // pass a wrapped size check.
        LONG size, w, h;
    } rows[] = {
        {"null buffer", true, LONG(buf.size()), 704, 576},
        {"size 0", false, 0, 704, 576},
        {"negative size", false, -1, 704, 576},
        {"one byte short", false, LONG(buf.size()) - 1, 704, 576},
        {"width 0", false, LONG(buf.size()), 0, 576},
        {"negative width", false, LONG(buf.size()), -704, 576},
        {"negative height", false, LONG(buf.size()), 704, -576},
        {"W x H x 6 beyond 32 bits", false, INT32_MAX, 20000, 20000},
        {"W x H x 3/2 wrapping to a small size", false, LONG(buf.size()), 65536, 65536},
    };
    DebugTexts texts;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BYTE* p = r.nullBuf ? nullptr : buf.data();
        EXPECT_EQ(QL_PLAY_ConvertToBmpFile(p, r.size, r.w, r.h, 0, dir.File("x.bmp").c_str()), 0);
        EXPECT_EQ(QL_PLAY_ConvertToJpgFile(p, r.size, r.w, r.h, 50, dir.File("x.jpg").c_str()), 0);
        // A refusal must come before the file is opened. The names are shared by all rows, so the
        // one call that succeeds comes after the loop.
        EXPECT_FALSE(Exists(dir.File("x.bmp")));
        EXPECT_FALSE(Exists(dir.File("x.jpg")));
    }
    EXPECT_NE(texts.Text().find("抓图失败， buf==NULL"), std::string::npos);
    // A larger buffer than needed is fine.
    EXPECT_EQ(QL_PLAY_ConvertToBmpFile(buf.data(), LONG(buf.size()), 352, 288, 0, dir.File("x.bmp").c_str()), 1);
}

TEST(SnapshotBmp, The176x120Layouts) {
    TempDir dir;
    SourcePicture pic = MediaFactory::TestPicture(176, 120, 2);
    const RgbImage ref = ReferenceRgb(pic.data.data(), 176, 120);
    // Exactly the 176 x 120 layout (31,680 bytes): converted as it is, with
    // nothing read past it.
    ASSERT_EQ(pic.data.size(), 31680u);
    // The vector ends with the picture's last chroma byte, so reading it by the 128-row layout
    // would run past its end.
    ASSERT_EQ(Bmp(pic, dir.File("a.bmp")), 1);
    RgbImage img = ReadBmp(dir.File("a.bmp"));
    ASSERT_TRUE(img.ok);
    EXPECT_LE(MaxDifference(img, ref, 176, 120), 2);

    // The 176 x 128 layout (33,792 bytes), chroma after 128 luma rows: the
    // top 120 rows are converted, and the host's buffer is left as it was.
    std::vector<uint8_t> coded(33792, 0);
    std::memcpy(coded.data(), pic.Y(), 176 * 120);
    // Sixty chroma rows of 88 bytes go into planes that have room for 64: U starts at 22,528 and V
    // at 28,160. The luma rows 120 to 127 stay 0, so a writer looking for U right after 120 rows,
    // at 21,120, would read zeros and miss the reference colours.
    for (int r = 0; r < 60; ++r) {
        std::memcpy(coded.data() + 176 * 128 + r * 88, pic.U() + r * 88, 88);
        std::memcpy(coded.data() + 176 * 128 * 5 / 4 + r * 88, pic.V() + r * 88, 88);
    }
    const std::vector<uint8_t> before = coded;
    ASSERT_EQ(QL_PLAY_ConvertToBmpFile(coded.data(), LONG(coded.size()), 176, 120, 0, dir.File("b.bmp").c_str()), 1);
    EXPECT_EQ(coded, before);
    img = ReadBmp(dir.File("b.bmp"));
    ASSERT_TRUE(img.ok);
    EXPECT_LE(MaxDifference(img, ref, 176, 120), 2);
}

TEST(SnapshotWriters, FilesThatCannotBeWritten) {
    TempDir dir;
    SourcePicture pic = MediaFactory::TestPicture(64, 48, 0);
    const std::string notAFolder = dir.Write("plain", "x");
    // The converters create no folders; a folder that is a file cannot hold one.
    EXPECT_EQ(Bmp(pic, dir.File("missing/x.bmp")), 0);
    EXPECT_EQ(Jpeg(pic, 50, dir.File("missing/x.jpg")), -1);
    EXPECT_EQ(Bmp(pic, notAFolder + "/x.bmp"), 0);
    EXPECT_EQ(Jpeg(pic, 50, notAFolder + "/x.jpg"), -1);
    // The folder itself is given as the file name, so opening it for writing fails.
    EXPECT_EQ(Jpeg(pic, 50, dir.Path()), -1) << "a folder";
    EXPECT_EQ(QL_PLAY_ConvertToJpgFile(pic.data.data(), LONG(pic.data.size()), 64, 48, 50, nullptr), -1);
    // A file that cannot grow past 4,000 bytes: libjpeg's write error fails
    // the call (without ending the process), and both writers remove what
    // they began.
    SourcePicture big = MediaFactory::TestPicture(352, 288, 0);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // leaves the write to fail with an error that the writers can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the saved value can be set again
    // without privileges.
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are kept and checked only once the limit is lifted, so the test's own output is not
    // subject to it. The BMP would need 304,182 bytes, far beyond 4,000.
    const BOOL jpeg = Jpeg(big, 100, dir.File("cut.jpg"));
    const BOOL bmp = Bmp(big, dir.File("cut.bmp"));
    // The limit goes back before the signal handler, so no write can meet the small limit with the
    // default action in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(jpeg, -1);
    EXPECT_EQ(bmp, 0);
    EXPECT_FALSE(Exists(dir.File("cut.jpg")));
    EXPECT_FALSE(Exists(dir.File("cut.bmp")));
}

TEST(SnapshotNames, ExtensionAndBaseLayerName) {
    struct Row {
        const char* name;
        const char* extension;
        bool jpeg;
        const char* base;
    } rows[] = {
        {"x.jpg", ".jpg", true, "x_base.jpg"},
        {"x.JPG", ".JPG", false, "x_base.JPG"},
        {"x.jpeg", ".jpeg", false, "x_base.jpeg"},
        {"snap", "", false, "snap_base"},
        {"a.b/pic", "", false, "a.b/pic_base"},
        {"a.b\\pic", "", false, "a.b\\pic_base"},
        {"a.b/pic.jpg", ".jpg", true, "a.b/pic_base.jpg"},
        {"D:\\snap.v2\\a\\x.bmp", ".bmp", false, "D:\\snap.v2\\a\\x_base.bmp"},
        {"dir/x.tar.jpg", ".jpg", true, "dir/x.tar_base.jpg"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The expected values fix the rules: a dot counts only after the last / or \, only the
        // last dot starts the extension, and the JPEG test is for ".jpg" in lower case.
        EXPECT_STREQ(snapshot::Extension(r.name), r.extension);
        EXPECT_EQ(snapshot::IsJpegName(r.name), r.jpeg);
        EXPECT_EQ(snapshot::BaseLayerName(r.name), r.base);
    }
}

TEST(SnapshotFiles, BaseLayerOnlyWhenTheBufferHoldsIt) {
    TempDir dir;
    const SourcePicture full = MediaFactory::TestPicture(352, 288, 1);
    const SourcePicture base = MediaFactory::TestPicture(176, 144, 9);
    std::vector<uint8_t> pic = full.data;
    // The base layer follows the full picture directly: 152,064 bytes, then 38,016, together
    // 190,080.
    pic.insert(pic.end(), base.data.begin(), base.data.end());
    // Captures pic by reference, so the resize further down changes what the last call passes.
    auto save = [&](int svcMode, const std::string& name) {
        snapshot::SnapshotFiles files;
        EXPECT_TRUE(snapshot::MakeSnapshotFiles(pic.data(), pic.size(), 352, 288, svcMode, name.c_str(), &files));
        return snapshot::WriteSnapshotFiles(files);
    };

    EXPECT_EQ(save(2, dir.File("x.bmp")), 1);
    RgbImage img = ReadBmp(dir.File("x.bmp"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, 352);
    EXPECT_LE(MaxDifference(img, ReferenceRgb(full.data.data(), 352, 288), 352, 288), 2);
    img = ReadBmp(dir.File("x_base.bmp"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, 176);
    EXPECT_EQ(img.height, 144);
    EXPECT_LE(MaxDifference(img, ReferenceRgb(base.data.data(), 176, 144), 176, 144), 2);

    // Without SVC mode 2 there is one file; a one-layer picture in mode 2
    // writes its one file, and nothing from past its buffer.
    EXPECT_EQ(save(1, dir.File("y.jpg")), 1);
    EXPECT_TRUE(ReadJpeg(dir.File("y.jpg")).ok);
    EXPECT_FALSE(Exists(dir.File("y_base.jpg")));
    // One byte short of both layers, 190,079, so the base layer no longer fits and must be left
    // out rather than read past the end.
    pic.resize(full.data.size() + base.data.size() - 1);
    // A name without an extension is written as a BMP, which ReadBmp confirms; its base file would
    // have been z_base.
    EXPECT_EQ(save(2, dir.File("z")), 1);
    EXPECT_TRUE(ReadBmp(dir.File("z")).ok);
    EXPECT_FALSE(Exists(dir.File("z_base")));
}
