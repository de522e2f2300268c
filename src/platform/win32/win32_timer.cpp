#include "platform/win32/win32_timer.h"

#include <mmsystem.h>

namespace platform {
namespace {

// timeBeginPeriod and timeEndPeriod must pair up; the count says how many of
// this program's timers hold the 1 ms period. Timers live on the one UI thread.
int timers_holding_period = 0;

void holdPeriod() {
    if (timers_holding_period++ == 0)
        timeBeginPeriod(1);
}

void releasePeriod() {
    if (--timers_holding_period == 0)
        timeEndPeriod(1);
}

} // namespace

TickTimer::TickTimer(HWND window, UINT message, WPARAM id) : shared_(std::make_unique<Shared>()) {
    shared_->window = window;
    shared_->message = message;
    shared_->id = id;
}

TickTimer::~TickTimer() {
    stop();
}

void TickTimer::start(int interval_ms) {
    if (running_)
        return;
    shared_->generation = ++generation_;
    shared_->pending = false;
    holdPeriod();
    const DWORD period = static_cast<DWORD>(interval_ms > 0 ? interval_ms : 1);
    if (!CreateTimerQueueTimer(&timer_, nullptr, fire, shared_.get(), period, period,
                               WT_EXECUTEINTIMERTHREAD)) {
        timer_ = nullptr;
        releasePeriod();
        return;
    }
    running_ = true;
}

void TickTimer::stop() {
    if (!running_)
        return;
    // Waits for a callback that is running now, so none uses `shared_` later.
    DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    timer_ = nullptr;
    running_ = false;
    ++generation_;
    releasePeriod();
}

bool TickTimer::take(LPARAM generation) {
    if (!running_ || generation != shared_->generation)
        return false;
    shared_->pending = false;
    return true;
}

void CALLBACK TickTimer::fire(void* context, BOOLEAN) {
    auto& shared = *static_cast<Shared*>(context);
    if (shared.pending.exchange(true))
        return;
    if (!PostMessageW(shared.window, shared.message, shared.id, shared.generation))
        shared.pending = false;
}

} // namespace platform
