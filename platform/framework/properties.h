// Designer values that are either a constant or a reference to a variable,
// read each time they are used with an invoker (usually the owning object).
#pragma once

#include <glm/vec2.hpp>

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/framework/variables.h"

namespace platform {

// A number: the constant, or the number held by the variable. A variable that
// is missing or holds no number reads as 0; a bool reads as 1 or 0.
class NumberProperty {
public:
    enum class Source { Constant = 0, Variable = 1 };

    Source source = Source::Constant;
    double constant = 0.0;
    VariableReference variable;

    NumberProperty() = default;
    NumberProperty(double value) : constant(value) {}  // NOLINT: a constant, as designers write it
    explicit NumberProperty(VariableReference reference) : source(Source::Variable), variable(std::move(reference)) {}

    float GetValue(SceneObject* invoker) const { return static_cast<float>(GetDouble(invoker)); }
    double GetDouble(SceneObject* invoker) const;
    int GetInt(SceneObject* invoker) const;  // rounded to the nearest integer
};

// A 2-vector: each component is a number property.
class Vector2Property {
public:
    NumberProperty x, y;

    Vector2Property() = default;
    Vector2Property(float vx, float vy) : x(vx), y(vy) {}
    glm::vec2 GetValue(SceneObject* invoker) const { return {x.GetValue(invoker), y.GetValue(invoker)}; }
};

// An object: the given one, or the object held by the variable (null when the
// variable is missing, holds no object, or the object has been destroyed).
class ObjectProperty {
public:
    enum class Source { Constant = 0, Variable = 1 };

    Source source = Source::Constant;
    Ref<SceneObject> constant;
    VariableReference variable;

    ObjectProperty() = default;
    ObjectProperty(SceneObject* given) : constant(given) {}  // NOLINT
    explicit ObjectProperty(VariableReference reference) : source(Source::Variable), variable(std::move(reference)) {}

    SceneObject* GetValue(SceneObject* invoker) const;
};

}  // namespace platform
