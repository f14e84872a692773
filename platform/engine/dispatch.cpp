/*
 * Passes work between threads: one mutex guards the deque, and a drain takes the whole batch out
 * before running it.
 */
#include "platform/engine/dispatch.h"

namespace platform {

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    items.push_back(std::move(work));
}

size_t MainThreadQueue::Drain() {
    {
        // Most frames have nothing posted: an empty deque would still allocate.
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty()) return 0;
    }
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        batch.swap(items);
    }
    // No lock is held here, so work that calls Post does not deadlock on the non-recursive mutex.
    for (auto& w : batch) w();
    return batch.size();
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard<std::mutex> lock(mutex);
    return items.size();
}

MainThreadQueue& MainThreadQueue::Main() {
    static MainThreadQueue queue;
    return queue;
}

}  // namespace platform
