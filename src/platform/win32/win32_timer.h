// The ticking of a Timer control. A timer-queue timer keeps the schedule (a
// periodic kernel timer, so the ticks do not drift as the window's work
// varies) and posts one message to the window per tick; a tick that finds the
// previous one still waiting in the queue is dropped, so ticks missed while
// the window was busy are not made up afterwards. While any timer runs, the
// system timer runs at 1 ms (timeBeginPeriod) so that a 10 ms interval is kept.
#pragma once

#include "platform/win32/win32_api.h"

#include <atomic>
#include <memory>

namespace platform {

class TickTimer {
public:
    /// Ticks arrive as `message` to `window` with `id` as wParam.
    TickTimer(HWND window, UINT message, WPARAM id);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    /// Starts ticking every `interval_ms`; nothing when it runs already.
    void start(int interval_ms);
    /// Stops; a tick already posted is ignored when it arrives (see take).
    void stop();
    bool running() const { return running_; }
    /// Called for each tick message: true when the tick is to be handled, false
    /// for one posted before the last stop.
    bool take(LPARAM generation);
    /// What the next tick message carries as its lParam.
    LPARAM generation() const { return shared_->generation; }

private:
    struct Shared {
        HWND window;
        UINT message;
        WPARAM id;
        LPARAM generation;
        std::atomic<bool> pending{false};
    };
    static void CALLBACK fire(void* context, BOOLEAN);

    std::unique_ptr<Shared> shared_;
    HANDLE timer_ = nullptr;
    LPARAM generation_ = 0;
    bool running_ = false;
};

} // namespace platform
