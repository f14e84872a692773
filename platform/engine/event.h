#pragma once
// Multicast callback lists.
//
// Add returns a handle; Remove(handle) detaches that callback (removing what is not there does
// nothing). Raise calls every callback in the order they were added, synchronously. A callback
// may add or remove callbacks while the event is being raised: removed ones are not called
// again, added ones are first called by the next Raise.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

using EventHandle = std::uint64_t;

template <typename... Args>
class Event {
public:
    using Callback = std::function<void(Args...)>;

    EventHandle Add(Callback callback) {
        const EventHandle handle = ++lastHandle;
        entries.push_back({handle, std::move(callback)});
        return handle;
    }

    void Remove(EventHandle handle) {
        for (auto& entry : entries) {
            if (entry.handle == handle) {
                entry.handle = 0;  // swept after the outermost Raise finishes
                entry.callback = nullptr;
            }
        }
        if (raiseDepth == 0) Sweep();
    }

    void Clear() {
        for (auto& entry : entries) {
            entry.handle = 0;
            entry.callback = nullptr;
        }
        if (raiseDepth == 0) entries.clear();
    }

    void Raise(Args... args) {
        ++raiseDepth;
        const std::size_t count = entries.size();  // callbacks added while raising wait for the next Raise
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].handle == 0) continue;
            Callback callback = entries[i].callback;  // a copy: the callback may remove itself
            callback(args...);
        }
        if (--raiseDepth == 0) Sweep();
    }

    std::size_t Count() const {
        std::size_t n = 0;
        for (const auto& entry : entries) n += entry.handle != 0 ? 1 : 0;
        return n;
    }
    bool Empty() const { return Count() == 0; }

private:
    struct Entry {
        EventHandle handle;
        Callback callback;
    };
    void Sweep() {
        std::erase_if(entries, [](const Entry& entry) { return entry.handle == 0; });
    }
    std::vector<Entry> entries;
    EventHandle lastHandle = 0;
    int raiseDepth = 0;
};

}  // namespace platform
