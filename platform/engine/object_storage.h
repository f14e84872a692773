// Storage for scene objects and components, by size (not to be confused with
// the game's ObjectPool of reusable instances): every object of one
// size lies in blocks of its own, side by side in the order it was made.
//
// A frame walks the components of one kind in the order they became live,
// one after another; from a general heap they lie wherever their allocation
// fell, between the objects built with them (a character's skeleton, its
// names and lists), so a walk over a crowd follows no pattern the processor
// can read ahead. Kept apart by size, the characters of a crowd lie at one
// stride, and the walk streams through memory.
//
// A freed place is used again first (the last freed, first). Main thread
// only, as the objects themselves. Under AddressSanitizer every object comes
// from the general heap instead, so a read of a freed one is still reported.
#pragma once

#include <cstddef>

namespace platform::object_storage {

void* Allocate(std::size_t size);
void Free(void* place, std::size_t size) noexcept;

// A base for other objects a frame walks beside its components (one a
// character, made with it): their class makes them in the pools above too.
// Only for classes that are not deleted through a base of another size.
struct Pooled {
    static void* operator new(std::size_t size) { return Allocate(size); }
    static void operator delete(void* place, std::size_t size) noexcept { Free(place, size); }
};

// A program that counts its heap allocations (allocation_counter.h) is told
// of each object made here too.
using AllocationHook = void (*)();
void SetAllocationHook(AllocationHook hook);

}  // namespace platform::object_storage
