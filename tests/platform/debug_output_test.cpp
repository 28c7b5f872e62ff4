/*
 * Drives the debug channel down both its routes, to an installed sink called from four threads and
 * to standard error when the sink is empty.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DebugOutputTest, AnInstalledSinkReceivesEveryTextWholeFromManyThreads) {
    std::vector<std::string> texts;  // guarded by the channel's own lock
    const platform::DebugSink previous =
        platform::set_debug_sink([&](std::string_view text) { texts.emplace_back(text); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < 100; ++k)
                platform::debug_output("thread " + std::to_string(t) + " line " +
                                       std::to_string(k));
        });
    for (auto& thread : threads) thread.join();
    // Swapped after the joins, when no thread can still write, and before `texts` goes out of
    // scope, since the sink holds it by reference.
    const platform::DebugSink mine = platform::set_debug_sink(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
    ASSERT_EQ(texts.size(), 400u);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    for (const std::string& text : texts) EXPECT_EQ(text.rfind("thread ", 0), 0u) << text;
}

TEST(DebugOutputTest, WithoutASinkTextGoesToStandardError) {
    platform::set_debug_sink({});
    testing::internal::CaptureStderr();
    platform::debug_output("to the console\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the console\n");
}

}  // namespace
