/*
 * Turns a designer's choice into a scene object or a world position at the moment of the call.
 * Nothing is cached, so a choice follows the current player, camera or variable value, and an
 * unresolved one comes back as null or an empty optional.
 */
#include "platform/framework/selectors.h"

#include "platform/framework/hooks.h"

namespace platform {

SceneObject* ObjectSelector::Get(SceneObject* invoker) const {
    switch (type) {
        case Type::Player: return PlayerHook::Object();
        case Type::Camera: return CameraHook::Object();
        case Type::Invoker: return invoker;
        case Type::Object: return object.Get();
        case Type::Variable: {
            auto value = variable.Get(invoker);
            return value ? value->AsObject() : nullptr;
        }
    }
    // Reached only when type holds a number outside the enum.
    return nullptr;
}

SceneObject* CharacterSelector::Get(SceneObject* invoker) const {
    switch (type) {
        case Type::Player: return PlayerHook::Object();
        case Type::Invoker: return invoker;
        case Type::Character: return character.Get();
    }
    return nullptr;
}

std::optional<glm::vec3> PositionSelector::Get(SceneObject* invoker) const {
    SceneObject* from = nullptr;
    switch (type) {
        case Type::Player: from = PlayerHook::Object(); break;
        case Type::Camera: from = CameraHook::Object(); break;
        case Type::Invoker: from = invoker; break;
        case Type::Object: from = object.Get(); break;
        // A point of (1, 0, 0) with an offset of (0, 2, 0) gives (1, 2, 0); no object is needed.
        case Type::Point: return point + offset;
        case Type::Variable: {
            auto value = variable.Get(invoker);
            if (!value) return std::nullopt;
            // A vector is tried first; otherwise the value is taken as an object, and a null one
            // ends as no position below.
            if (auto v = value->AsVector3()) return *v + offset;
            from = value->AsObject();
            break;
        }
    }
    if (!from) return std::nullopt;
    return from->Position() + offset;
}

}  // namespace platform
