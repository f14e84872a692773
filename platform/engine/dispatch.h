// The main-thread queue. Service completions that arrive on worker threads
// are posted here; the frame loop drains it once a frame (see world.h for
// where in the frame), so everything the game sees runs on the main thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class MainThreadQueue {
public:
    // Safe from any thread.
    void Post(std::function<void()> work);
    // Runs what was posted before this call, in posting order, on the caller's
    // thread; work posted while draining runs at the next drain. Returns how
    // many ran.
    size_t Drain();
    size_t Pending() const;

    // The queue the running world drains. Always available.
    static MainThreadQueue& Main();

private:
    mutable std::mutex mutex;
    std::deque<std::function<void()>> items;
};

}  // namespace platform
