// The object pool: instances of a template that are handed out again once
// they have been deactivated, instead of being created anew.
//
// Take returns an inactive earlier instance of the same template (matched by
// the template's name), placed and activated, or a new instance when there
// is none. Give an instance back by deactivating it. One pool per world;
// pooled objects end with their scene like any other.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/world.h"

namespace platform {

class ObjectPool : public WorldSystem {
public:
    explicit ObjectPool(World& world) : world(world) {}
    static ObjectPool& Current() { return World::Current().System<ObjectPool>(); }

    SceneObject& Take(const Template& from, const glm::vec3& position, const glm::quat& rotation);
    // Instances of the template alive now (active or not).
    size_t Count(const std::string& templateName);

    void OnObjectDestroyed(SceneObject& object) override;

private:
    World& world;
    std::map<std::string, std::vector<Ref<SceneObject>>> pools;
};

}  // namespace platform
