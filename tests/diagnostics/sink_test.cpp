#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/diagnostics.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

std::string lineOf(int thread, int n) { return "thread " + std::to_string(thread) + " line " + std::to_string(n); }

// Each of kThreads threads says numbered lines until `round` has run kRounds times on the calling thread
// (each says at least one); returns how many lines each thread said.
template <class Round>
std::vector<int> sayFromThreads(Round round) {
    std::latch start(kThreads + 1);
    std::atomic<bool> stop{false};
    std::vector<int> said(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            int n = 0;
            do diagnostics::sayf("thread %d line %d", t, n++);
            while (!stop);
            said[t] = n;
        });
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) round();
    stop = true;
    for (auto& t : threads) t.join();
    return said;
}

std::vector<std::string> linesSaid(const std::vector<int>& said) {
    std::vector<std::string> lines;
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < said[t]; ++n) lines.push_back(lineOf(t, n));
    return lines;
}

TEST(Sink, LinesFromSeveralThreadsAllArriveInTheirOrder) {
    diagnostics::Capture capture;
    const std::vector<int> said = sayFromThreads([] { std::this_thread::yield(); });
    // Each thread's lines, in the order it said them, and nothing else.
    std::vector<std::vector<std::string>> byThread(kThreads);
    for (const std::string& line : capture.lines()) {
        int t = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d", &t), 1) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        byThread[t].push_back(line);
    }
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> expected;
        for (int n = 0; n < said[t]; ++n) expected.push_back(lineOf(t, n));
        EXPECT_EQ(byThread[t], expected) << "thread " << t;
    }
}

// The host swaps its sink while the platform layers talk: each line reaches exactly one sink, a sink
// replaced while a line is on its way still takes that line, and each sink sees a thread's lines in order.
TEST(Sink, SinksReplacedWhileOthersSayLoseNoLine) {
    struct Store {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    diagnostics::Capture outer;
    std::vector<std::shared_ptr<Store>> stores;
    const std::vector<int> said = sayFromThreads([&] {
        auto store = stores.emplace_back(std::make_shared<Store>());
        diagnostics::Sink previous = diagnostics::setSink([store](const std::string& line) {
            std::lock_guard lock(store->mutex);
            store->lines.push_back(line);
        });
        std::this_thread::yield();
        diagnostics::setSink(std::move(previous));
    });
    std::vector<std::vector<std::string>> sinks{outer.lines()};
    for (const auto& store : stores) sinks.push_back(store->lines);  // every thread has ended

    std::vector<std::string> all;
    for (const auto& lines : sinks) {
        std::vector<int> next(kThreads, 0);
        for (const std::string& line : lines) {
            int t = 0, n = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &n), 2) << line;
            EXPECT_GE(n, next[t]) << line;
            next[t] = n + 1;
        }
        all.insert(all.end(), lines.begin(), lines.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = linesSaid(said);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

// A sink may say more itself: the lock is not held while it runs.
TEST(Sink, ASinkThatSaysMoreDoesNotDeadlock) {
    diagnostics::Capture capture;
    auto depth = std::make_shared<int>(0);
    diagnostics::Sink forward = diagnostics::setSink(nullptr);
    diagnostics::setSink([forward, depth](const std::string& line) {
        forward(line);
        if ((*depth)++ == 0) diagnostics::say("echo: " + line);
    });
    std::thread([] { diagnostics::say("first"); }).join();
    diagnostics::setSink(forward);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first", "echo: first"}));
}

}  // namespace
