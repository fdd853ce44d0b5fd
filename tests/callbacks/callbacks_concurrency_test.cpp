// Registrations racing with firings and with each other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "callback_set.h"
#include "globals.h"
#include "port_reports.h"
#include "qlplayer.h"
#include "qlplayer_host.h"

namespace {
constexpr int kFns = 3;
// tags[i] is the one user value registered with function i.
int g_tags[kFns];
std::atomic<int> g_mismatches{0};
std::atomic<int> g_calls{0};

template <int I>
void QL_CALL OnEnd(LONG, void* user) {
    if (user != &g_tags[I])
        ++g_mismatches;
    ++g_calls;
}
template <int I>
void QL_CALL OnDec(LONG, BYTE*, LONG, DecFrameInfo*, LONG, void* user) {
    if (user != &g_tags[I])
        ++g_mismatches;
    ++g_calls;
}
template <int I>
void QL_CALL OnSourceBuf(LONG, DWORD, void* user, void*) {
    if (user != &g_tags[I])
        ++g_mismatches;
    ++g_calls;
}
const FileEndCallBack kEnd[kFns] = {OnEnd<0>, OnEnd<1>, OnEnd<2>};
const DecCallBack kDec[kFns] = {OnDec<0>, OnDec<1>, OnDec<2>};
const SourceBufCallBack kSourceBuf[kFns] = {OnSourceBuf<0>, OnSourceBuf<1>, OnSourceBuf<2>};
}  // namespace

TEST(CallbacksConcurrency, UserValueAlwaysMatchesItsFunction) {
    const int port = 9;
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(port, kEnd[0], &g_tags[0]), 1);
    auto set = g_portManager.port[port].callbacks.Get();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                int k = (i + t) % kFns;
                QL_PLAY_SetFileEndCallBack(port, kEnd[k], &g_tags[k]);
                QL_PLAY_SetDecCallBackEx(port, kDec[k], &g_tags[k]);
                QL_PLAY_SetSourceBufCallBack(port, 0, kSourceBuf[k], &g_tags[k], nullptr);
                if (i % 7 == 0)
                    QL_PLAY_SetFileEndCallBack(port, nullptr, nullptr);
            }
            stop = true;
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            BYTE buf[4] = {};
            // Fire for as long as the setters run, and at least a while, so the
            // check holds even when the setters finish first.
            for (int n = 0; !stop || n < 2000; ++n) {
                set->InvokeFileEndCallBack();
                set->InvokeDecCallBack(2, buf, 4, 16, 8000, 1);
                set->CheckSourceBuffer();  // no player on the port: never fires
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(g_mismatches.load(), 0);
    EXPECT_GT(g_calls.load(), 0);
}

TEST(CallbacksConcurrency, FirstSettersOnAPortShareOneSet) {
    // Per port, one thread per kind registers at the same moment; every
    // registration must land in the one set the port keeps.
    for (int port = 0; port < QL_PORT_COUNT; ++port) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k) {
            threads.emplace_back([&, k] {
                ++ready;
                while (ready.load() < 4) {
                }
                switch (k) {
                case 0:
                    QL_PLAY_SetFileEndCallBack(port, kEnd[0], &g_tags[0]);
                    break;
                case 1:
                    QL_PLAY_SetDecCallBackEx(port, kDec[0], &g_tags[0]);
                    break;
                case 2:
                    QL_PLAY_SetSourceBufCallBack(port, 5, kSourceBuf[0], &g_tags[0], nullptr);
                    break;
                default:
                    QL_PLAY_SetEncTypeChangeCallBack(port, kEnd[1], &g_tags[1]);
                    break;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        auto set = g_portManager.port[port].callbacks.Get();
        ASSERT_NE(set, nullptr);
        for (int kind : {0, 4, 7, 8})
            EXPECT_EQ(set->IsSet(kind), 1) << "port " << port << " kind " << kind;
    }
}

TEST(CallbacksConcurrency, MessageTargetIsReadAsOnePair) {
    // Window A always gets message 0x500, window B 0x600: a post that paired
    // one registration's window with another's number would show up.
    const int port = 11;
    HWND a = QLW_CreateWindow(4, 4, 0, 0), b = QLW_CreateWindow(4, 4, 0, 0);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(port, a, 0x500), 1);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) {
            if (i % 2)
                QL_PLAY_SetFileEndMsg(port, a, 0x500);
            else
                QL_PLAY_SetFileEndMsg(port, b, 0x600);
        }
        stop = true;
    });
    std::atomic<int> wrong{0}, taken{0};
    auto drain = [&](HWND w, UINT want) {
        UINT msg;
        while (QLW_TakeMessage(w, &msg, nullptr, nullptr)) {
            if (msg != want)
                ++wrong;
            ++taken;
        }
    };
    std::thread poster([&] {
        // At least one post, even when the setter finishes first.
        do {
            ReportFileEnd(port);
            drain(a, 0x500);
            drain(b, 0x600);
        } while (!stop);
    });
    setter.join();
    poster.join();
    drain(a, 0x500);
    drain(b, 0x600);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(taken.load(), 0);
    QLW_DestroyWindow(a);
    QLW_DestroyWindow(b);
}
