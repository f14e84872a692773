// Conditions: questions answered true or false for a target (the invoker),
// and condition lists, which hold when every condition in them holds.
//
// A condition with a missing target or missing data answers what its own
// rule says for that case (usually false) and never stops its caller.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/scene_object.h"

namespace platform {

class Condition {
public:
    virtual ~Condition() = default;
    // Evaluated for `target` (may be null).
    virtual bool Check(SceneObject* target) const = 0;
    virtual std::unique_ptr<Condition> Clone() const = 0;

protected:
    Condition() = default;
    Condition(const Condition&) = default;
    Condition& operator=(const Condition&) = default;
};

// Base of concrete conditions: supplies Clone from the copy constructor.
template <class Self>
class ConditionBase : public Condition {
public:
    std::unique_ptr<Condition> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
};

// An ordered list of conditions; it holds when all of them hold (an empty
// list holds). Checking stops at the first that does not hold. Unset
// entries count as holding. Copying copies the conditions.
class ConditionList {
public:
    std::vector<std::unique_ptr<Condition>> conditions;

    ConditionList() = default;
    ConditionList(const ConditionList& other);
    ConditionList& operator=(const ConditionList& other);
    ConditionList(ConditionList&&) noexcept = default;
    ConditionList& operator=(ConditionList&&) noexcept = default;

    bool Check(SceneObject* target) const;

    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *owned;
        conditions.push_back(std::move(owned));
        return added;
    }
    bool Empty() const { return conditions.empty(); }
};

}  // namespace platform
