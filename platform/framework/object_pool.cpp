/*
 * Recycles objects by template name: Take reactivates a recorded inactive instance or creates and
 * records a new one, and destroyed objects are dropped from the lists. Templates sharing a name
 * share a pool.
 */
#include "platform/framework/object_pool.h"

#include <algorithm>

#include "platform/engine/log.h"

namespace platform {

SceneObject& ObjectPool::Take(const Template& from, const glm::vec3& position, const glm::quat& rotation) {
    auto& pool = pools[from.name];
    // Must precede the loop, which dereferences the refs without a null check.
    std::erase_if(pool, [](const Ref<SceneObject>& r) { return !r || r->IsBeingDestroyed(); });
    for (const auto& ref : pool) {
        SceneObject* o = ref.Get();
        if (!o->ActiveSelf()) {
            // Placed before activation, so code that runs on activation finds the object in its
            // new position.
            o->SetPositionAndRotation(position, rotation);
            o->SetActive(true);
            return *o;
        }
    }
    if (!from) Log::Warning("the object pool was asked for the template \"" + from.name + "\", which builds nothing");
    SceneObject& made = world.Instantiate(from, position, rotation);
    pool.push_back(Ref<SceneObject>(&made));
    return made;
}

size_t ObjectPool::Count(const std::string& templateName) {
    auto it = pools.find(templateName);
    // Uses find so that a query creates no empty pool.
    if (it == pools.end()) return 0;
    std::erase_if(it->second, [](const Ref<SceneObject>& r) { return !r || r->IsBeingDestroyed(); });
    return it->second.size();
}

void ObjectPool::OnObjectDestroyed(SceneObject& object) {
    for (auto& [name, pool] : pools)
        std::erase_if(pool, [&](const Ref<SceneObject>& r) { return !r || r.Get() == &object; });
}

}  // namespace platform
