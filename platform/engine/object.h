// Objects and references.
//
// Every scene object and component is an Object with an instance id that is
// unique for the run. Game code never keeps raw pointers to objects across
// frames: it keeps a Ref<T>, a small generational handle that reads as empty
// once its target has been destroyed, so "when it still exists" is a test,
// not a dangling pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/engine/object_storage.h"

namespace platform {

// Objects live in the pools of their size (object_storage.h).
class Object : public object_storage::Pooled {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int GetInstanceID() const { return instanceId; }

private:
    template <class T>
    friend class Ref;
    friend class ObjectTable;
    uint32_t slot;
    uint32_t generation;
    int instanceId;
};

// The run's table of live objects, indexed by slot; main thread only.
class ObjectTable {
public:
    static Object* Resolve(uint32_t slot, uint32_t generation) {
        const auto& t = Entries();
        if (slot >= t.size() || t[slot].generation != generation) return nullptr;
        return t[slot].object;
    }
    static size_t LiveCount();

private:
    friend class Object;
    struct Entry {
        Object* object = nullptr;
        uint32_t generation = 1;
    };
    static std::vector<Entry>& Entries();
    static std::vector<uint32_t>& FreeSlots();
};

// A non-owning reference that can tell when its target is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {  // NOLINT: implicit by design, like a pointer
        if (target) {
            const Object* o = target;
            slot = o->slot;
            generation = o->generation;
        }
    }
    Ref(T& target) : Ref(&target) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    // The target, or nullptr once it has been destroyed (or was never set).
    T* Get() const { return static_cast<T*>(ObjectTable::Resolve(slot, generation)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsSet() const { return slot != 0; }  // set once, whether or not still alive
    void Reset() { slot = generation = 0; }

    friend bool operator==(const Ref& a, const Ref& b) {
        return a.slot == b.slot && a.generation == b.generation;
    }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    uint32_t slot = 0;
    uint32_t generation = 0;
};

}  // namespace platform
