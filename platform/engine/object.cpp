#include "platform/engine/object.h"

namespace platform {
namespace {
int nextInstanceId = 1;
}

std::vector<ObjectTable::Entry>& ObjectTable::Entries() {
    // Slot 0 is never handed out, so a default Ref resolves to nothing.
    static std::vector<Entry> entries(1);
    return entries;
}
std::vector<uint32_t>& ObjectTable::FreeSlots() {
    static std::vector<uint32_t> free;
    return free;
}
size_t ObjectTable::LiveCount() { return Entries().size() - 1 - FreeSlots().size(); }

Object::Object() : instanceId(nextInstanceId++) {
    auto& entries = ObjectTable::Entries();
    auto& free = ObjectTable::FreeSlots();
    if (!free.empty()) {
        slot = free.back();
        free.pop_back();
    } else {
        slot = static_cast<uint32_t>(entries.size());
        entries.push_back({});
    }
    entries[slot].object = this;
    generation = entries[slot].generation;
}

Object::~Object() {
    auto& e = ObjectTable::Entries()[slot];
    e.object = nullptr;
    // A new generation invalidates every Ref to this slot.
    if (++e.generation == 0) e.generation = 1;
    ObjectTable::FreeSlots().push_back(slot);
}

}  // namespace platform
