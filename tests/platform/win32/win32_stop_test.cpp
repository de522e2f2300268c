// A stop asked for on one thread ends a wait for it on another: the WinHTTP
// download waits so for the user's close, and the feed's background retrieval
// is stopped so when the program ends. The wake-up goes through the library's
// semaphore behind std::stop_callback; of the two kinds this toolchain's
// library has, one loses wake-ups here (cmake/mingw-w64-x86_64.cmake chooses
// the other), and then the waiting thread never returns: within a few hundred
// rounds under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

TEST(StopFromAnotherThread, EndsEveryWaitOnIt) {
    constexpr int rounds = 1000;
    std::atomic<int> ended{0};
    std::thread waits([&ended] {
        for (int round = 0; round < rounds; ++round) {
            std::stop_source source;
            std::mutex mutex;
            std::condition_variable_any changed;
            std::thread stopper([&source] { source.request_stop(); });
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, source.get_token(), [] { return false; });
            }
            stopper.join();
            ++ended;
        }
    });

    // A wait that misses its wake-up is stuck for good, so a generous bound
    // tells it from a slow machine.
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ended < rounds && std::chrono::steady_clock::now() < given_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended < rounds) {
        waits.detach();
        FAIL() << "a wait was never woken by its stop, in round " << ended + 1;
    }
    waits.join();
}

} // namespace
