// Counts the heap allocations of a whole program, for tests and benchmarks
// that check a path allocates nothing. Include it in exactly one source file
// of a test or benchmark program: it replaces the global operator new and
// delete (which keep using malloc and free).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/engine/object_storage.h"

namespace platform::allocation_counter {
inline std::atomic<long> count{0};
// Allocations so far, by any thread.
inline long Count() { return count.load(std::memory_order_relaxed); }
// Scene objects and components are made in pools of their own (object_storage.h): each counts too.
inline const bool countsPooledObjects =
    (object_storage::SetAllocationHook([] { count.fetch_add(1, std::memory_order_relaxed); }), true);
}  // namespace platform::allocation_counter

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    platform::allocation_counter::count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    platform::allocation_counter::count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Over-aligned types (cache-line-aligned blocks) come through these.
void* operator new(std::size_t size, std::align_val_t alignment) {
    platform::allocation_counter::count.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;  // aligned_alloc wants a multiple
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
