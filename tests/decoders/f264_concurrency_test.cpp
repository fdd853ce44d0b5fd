// Several ports decode at once: the first opens race for the one load of the
// module, then each thread decodes through an instance of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decode_into.h"
#include "decoder_module.h"
#include "f264_decoder.h"
#include "module_folder.h"
#include "support/media_factory.h"

TEST(F264Concurrency, FirstOpensShareOneLoad) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    constexpr int kThreads = 4;
    std::vector<H264Stream> streams;
    // The widths differ, 176, 192, 208 and 224, so a picture that ended up in another thread's
    // decoder could not match its source. Encoding is finished before the threads start, which
    // keeps it out of the race.
    for (int t = 0; t < kThreads; ++t)
        streams.push_back(MediaFactory::EncodeH264(176 + 16 * t, 120, 6, 25, 3));
    std::atomic<int> ready{0};
    // Each thread writes its own element only, so the vectors need no lock. The -2 differs from
    // the 0 that a good Open gives and marks a slot nobody filled.
    std::vector<int> opened(kThreads, -2), decoded(kThreads, 0), good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is taken by value because the loop goes on changing it; what is taken by reference
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const H264Stream& s = streams[t];
            F264Decoder dec;
            // A start gate: each thread counts itself in and spins until all four are there, so
            // that the Open calls come as close together as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            opened[t] = dec.Open();
            dec.SetPicSize(s.width, s.height);
            std::vector<BYTE> out(static_cast<size_t>(s.width) * s.height * 3 / 2);
            for (size_t i = 0; i < s.units.size(); ++i) {
                const auto& u = s.units[i];
                if (DecodeInto(dec, u.bytes.data(), static_cast<int>(u.bytes.size()), out.data(),
                               static_cast<int>(out.size())) != DecodeStatus::kOutput)
                    continue;
                ++decoded[t];
                if (MediaFactory::Psnr(out.data(), s.pictures[i].Y(), s.pictures[i].LumaSize()) > 35.0)
                    ++good[t];
            }
        });
    }
    // The results are read only after the joins, which make the threads' plain writes visible
    // here.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(opened[t], 0) << t;
        EXPECT_EQ(decoded[t], 6) << t;
        EXPECT_EQ(good[t], 6) << t;
    }
    EXPECT_TRUE(F264Decoder::Module().HasAllEntries());
}
