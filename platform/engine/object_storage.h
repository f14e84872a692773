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
#include <memory>
#include <new>
#include <vector>

namespace platform::object_storage {

// The size objects of `size` bytes are kept at: a multiple of the usual
// alignment, and of a cache line for objects of four lines or more.
std::size_t RoundedSize(std::size_t size);

// The places of one size: taken from blocks of about 32 KiB side by side, the
// first of a block on a cache line; a place given back is taken again first.
// Blocks are kept until the pool goes. Not locked (Allocate below locks).
class SizePool {
public:
    explicit SizePool(std::size_t placeSize);  // rounded with RoundedSize
    void* Take();
    void Give(void* place);
    std::size_t PlaceSize() const { return size; }

private:
    struct FreePlace {
        FreePlace* next;
    };
    std::size_t size;
    FreePlace* free = nullptr;
    std::byte* next = nullptr;  // the unused rest of the newest block
    std::byte* end = nullptr;
    std::vector<std::unique_ptr<std::byte[]>> blocks;
};

// A place for an object of `size` bytes from the pool of its size (or, under
// AddressSanitizer, from the general heap).
void* Allocate(std::size_t size);
void Free(void* place, std::size_t size) noexcept;

// A base whose classes are made in the pools above: every scene object and
// component (through Object), and other objects a frame walks beside them
// (one a character, made with it). Only for classes deleted as themselves or
// through a base with a virtual destructor, so the size freed is the size
// made; over-aligned ones come from the general heap.
struct Pooled {
    static void* operator new(std::size_t size) { return Allocate(size); }
    static void operator delete(void* place, std::size_t size) noexcept { Free(place, size); }
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* place, std::size_t size, std::align_val_t alignment) noexcept {
        (void)size;
        ::operator delete(place, alignment);
    }
};

// A program that counts its heap allocations (allocation_counter.h) is told
// of each object made here too.
using AllocationHook = void (*)();
void SetAllocationHook(AllocationHook hook);

}  // namespace platform::object_storage
