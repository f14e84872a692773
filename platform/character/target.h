// A target position: a fixed world point, or a point that follows a
// transform. Used by the face-direction override and by camera targets.
#pragma once

#include <glm/glm.hpp>
#include <optional>

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

namespace platform {

struct TargetPosition {
    enum class Type { Position = 0, Transform = 1 };

    Type type = Type::Position;
    glm::vec3 position{0.0f};    // Type::Position: the world point
    Ref<SceneObject> transform;  // Type::Transform: the object followed
    glm::vec3 offset{0.0f};      // Type::Transform: added to its position, in world axes

    static TargetPosition At(const glm::vec3& point) {
        TargetPosition t;
        t.position = point;
        return t;
    }
    static TargetPosition Following(SceneObject* followed, const glm::vec3& worldOffset = glm::vec3(0.0f)) {
        TargetPosition t;
        t.type = Type::Transform;
        t.transform = followed;
        t.offset = worldOffset;
        return t;
    }

    // The world point now; nothing when the followed object is gone (or was never set).
    std::optional<glm::vec3> Get() const {
        if (type == Type::Position) return position;
        if (SceneObject* o = transform.Get()) return o->Position() + offset;
        return std::nullopt;
    }
};

// A camera target has the same two forms.
using CameraTarget = TargetPosition;

}  // namespace platform
