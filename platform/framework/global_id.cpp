/*
 * Keeps a process-wide table from id text to the component that holds it. GetID, Of and Awake all
 * lead to Assign, which picks a free id and records it; OnDestroy gives it back. An entry whose
 * component is gone counts as free.
 */
#include "platform/framework/global_id.h"

#include <unordered_map>

#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace platform {
namespace {

std::unordered_map<std::string, Ref<GlobalID>>& Taken() {
    static std::unordered_map<std::string, Ref<GlobalID>> taken;
    return taken;
}

// Climbs to the root and puts each level in front, giving for example "Main/Room[0]/Chest[2]". The
// sibling index keeps objects of equal name apart.
std::string HierarchyPath(SceneObject& object) {
    std::string path;
    for (SceneObject* o = &object; o; o = o->Parent()) {
        size_t index = 0;
        if (SceneObject* parent = o->Parent()) {
            for (size_t i = 0; i < parent->ChildCount(); ++i)
                if (&parent->Child(i) == o) index = i;
        } else {
            World& world = o->GetWorld();
            for (size_t i = 0; i < world.RootCount(); ++i)
                if (&world.RootAt(i) == o) index = i;
        }
        path = "/" + o->Name() + "[" + std::to_string(index) + "]" + path;
    }
    return object.GetWorld().ActiveSceneName() + path;
}

}  // namespace

bool GlobalID::IsTaken(const std::string& id) {
    auto it = Taken().find(id);
    return it != Taken().end() && it->second;
}

void GlobalID::Assign() {
    // Runs once, so moving or renaming the object later does not derive a new id.
    if (assigned) return;
    assigned = true;
    std::string base = gid.empty() ? HierarchyPath(Owner()) : gid;
    std::string id = base;
    for (int n = 2; IsTaken(id); ++n) id = base + "#" + std::to_string(n);
    if (id != base && !gid.empty()) Log::Warning("the global id \"" + base + "\" is already taken; using \"" + id + "\"");
    gid = id;
    Taken()[gid] = Ref<GlobalID>(this);
}

const std::string& GlobalID::GetID() {
    Assign();
    return gid;
}

const std::string& GlobalID::Of(SceneObject& object) {
    GlobalID* id = object.GetComponent<GlobalID>();
    if (!id) id = &object.AddComponent<GlobalID>();
    return id->GetID();
}

void GlobalID::Awake() { Assign(); }

void GlobalID::OnDestroy() {
    auto it = Taken().find(gid);
    // The entry may belong to another component with the same text, for instance when this one
    // never got its id assigned; that one must stay.
    if (it != Taken().end() && (it->second.Get() == this || !it->second)) Taken().erase(it);
}

}  // namespace platform
