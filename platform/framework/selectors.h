// Selectors: designer choices of "which object" resolved against an invoker
// (the object an action, condition or trigger runs for).
//
// The player is the object of the live PlayerHook, the camera the object of
// the live CameraHook (hooks.h). A selector whose choice cannot be resolved
// (no hook, no invoker, an unset or destroyed object, a variable that is
// missing or holds no object) yields null; callers then do nothing.
#pragma once

#include <glm/vec3.hpp>
#include <optional>

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/framework/variables.h"

namespace platform {

class ObjectSelector {
public:
    enum class Type { Player = 0, Camera = 1, Invoker = 2, Object = 3, Variable = 4 };

    Type type = Type::Player;
    Ref<SceneObject> object;     // Type::Object
    VariableReference variable;  // Type::Variable: a variable holding an object

    ObjectSelector() = default;
    explicit ObjectSelector(Type t) : type(t) {}
    static ObjectSelector Of(SceneObject* given) {
        ObjectSelector s(Type::Object);
        s.object = given;
        return s;
    }
    static ObjectSelector FromVariable(VariableReference reference) {
        ObjectSelector s(Type::Variable);
        s.variable = std::move(reference);
        return s;
    }

    SceneObject* Get(SceneObject* invoker) const;
    // The first component of type C on the resolved object, then below it.
    template <class C>
    C* GetComponent(SceneObject* invoker) const {
        SceneObject* o = Get(invoker);
        return o ? o->GetComponentInChildren<C>(true) : nullptr;
    }
};

// Chooses a character: the player, the invoker's own character, or a chosen
// one. It resolves to the character's scene object; the character component
// itself is found on that object (GetComponent<C>), or else in its parents
// for the invoker (an invoker may be a part of its character).
class CharacterSelector {
public:
    enum class Type { Player = 0, Invoker = 1, Character = 2 };

    Type type = Type::Player;
    Ref<SceneObject> character;  // Type::Character

    CharacterSelector() = default;
    explicit CharacterSelector(Type t) : type(t) {}
    static CharacterSelector Of(SceneObject* chosen) {
        CharacterSelector s(Type::Character);
        s.character = chosen;
        return s;
    }

    SceneObject* Get(SceneObject* invoker) const;
    template <class C>
    C* GetComponent(SceneObject* invoker) const {
        SceneObject* o = Get(invoker);
        if (!o) return nullptr;
        if (C* c = o->GetComponent<C>()) return c;
        return type == Type::Invoker ? o->GetComponentInParent<C>() : nullptr;
    }
};

// Chooses a world position: of an object (player, camera, invoker, a given
// one) or a fixed point, or a vector held in a variable, plus an offset
// (in world axes). Nothing when the choice cannot be resolved.
class PositionSelector {
public:
    enum class Type { Player = 0, Camera = 1, Invoker = 2, Object = 3, Point = 4, Variable = 5 };

    Type type = Type::Invoker;
    Ref<SceneObject> object;     // Type::Object
    glm::vec3 point{0.0f};       // Type::Point
    VariableReference variable;  // Type::Variable: a vector, or an object whose position is used
    glm::vec3 offset{0.0f};

    PositionSelector() = default;
    explicit PositionSelector(Type t) : type(t) {}
    static PositionSelector At(const glm::vec3& p) {
        PositionSelector s(Type::Point);
        s.point = p;
        return s;
    }

    std::optional<glm::vec3> Get(SceneObject* invoker) const;
};

}  // namespace platform
