/*
 * Hands out and takes back raw memory from one SizePool per rounded size. Allocate rounds the
 * request, finds or makes the pool in the shared map and takes a place; Free must be given the
 * same size, because that size alone leads back to the pool. One mutex covers the map, its pools
 * and the hook. With VARKUN_POOL_OFF defined, both calls go to the global heap and the hook is not
 * called.
 */
#include "platform/engine/object_storage.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VARKUN_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARKUN_POOL_OFF 1
#endif
#endif

namespace platform::object_storage {
namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kBlockBytes = 32 * 1024;

}  // namespace

// Large objects start on a cache line, so the fields at their front share one;
// small ones are packed at the usual alignment.
std::size_t RoundedSize(std::size_t size) {
    if (size == 0) size = 1;
    // With a usual alignment of 16, 100 becomes 112 and 300 becomes 320; rounding a result again
    // leaves it unchanged.
    const std::size_t unit = size >= 4 * kLine ? kLine : alignof(std::max_align_t);
    return (size + unit - 1) / unit * unit;
}

SizePool::SizePool(std::size_t placeSize) : size(RoundedSize(placeSize)) {}

void* SizePool::Take() {
    if (free) {
        FreePlace* place = free;
        free = place->next;
        return place;
    }
    if (next == end) {
        // At 320 bytes a block holds 102 places; above 4096 bytes the minimum of 8 decides.
        const std::size_t count = std::max<std::size_t>(8, kBlockBytes / size);
        // Over-allocated by a line, so the first place can start on one.
        blocks.push_back(std::make_unique<std::byte[]>(count * size + kLine));
        auto start = reinterpret_cast<std::uintptr_t>(blocks.back().get());
        start = (start + kLine - 1) / kLine * kLine;
        next = reinterpret_cast<std::byte*>(start);
        end = next + count * size;
    }
    void* place = next;
    next += size;
    return place;
}

void SizePool::Give(void* place) {
    // The link overwrites the start of the place itself, so the object there must already be
    // destroyed.
    auto* p = static_cast<FreePlace*>(place);
    p->next = free;
    free = p;
}

namespace {

struct Pools {
    std::mutex mutex;
    std::unordered_map<std::size_t, SizePool> bySize;  // by rounded size
    AllocationHook hook = nullptr;
};

Pools& Shared() {
    static Pools* pools = new Pools;  // never freed: objects may outlive every static
    return *pools;
}

}  // namespace

void* Allocate(std::size_t size) {
#ifdef VARKUN_POOL_OFF
    return ::operator new(size);
#else
    Pools& pools = Shared();
    const std::size_t rounded = RoundedSize(size);
    std::lock_guard lock(pools.mutex);
    // Runs with the mutex held, so the hook must not make or free a pooled object itself.
    if (pools.hook) pools.hook();
    return pools.bySize.try_emplace(rounded, rounded).first->second.Take();
#endif
}

void Free(void* place, std::size_t size) noexcept {
    if (!place) return;
#ifdef VARKUN_POOL_OFF
    (void)size;
    ::operator delete(place);
#else
    Pools& pools = Shared();
    std::lock_guard lock(pools.mutex);
    pools.bySize.at(RoundedSize(size)).Give(place);
#endif
}

void SetAllocationHook(AllocationHook hook) {
    Pools& pools = Shared();
    std::lock_guard lock(pools.mutex);
    pools.hook = hook;
}

}  // namespace platform::object_storage
