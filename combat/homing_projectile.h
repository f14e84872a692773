// The homing projectile and the visual-scripting bindings of targeting.
//
// The projectile steers its rigid body at every physics step (FixedUpdate,
// before the simulation of that step): after a delay it drives the body
// forward at a set speed and turns it towards the target by a bounded angle,
// for a limited time measured from its enabling.
#pragma once

#include <glm/glm.hpp>

#include "combat/targeting.h"
#include "platform/engine/component.h"
#include "platform/engine/world.h"
#include "platform/framework/action.h"
#include "platform/framework/condition.h"
#include "platform/framework/selectors.h"
#include "platform/framework/trigger.h"
#include "platform/framework/variables.h"
#include "platform/physics/rigidbody.h"

namespace Brastoke::Combat {

class HomingProjectile : public platform::Component {
public:
    enum class TargetingMode : int32_t { Target = 0, Targeter = 1 };
    static constexpr float VELOCITY_MULTIPLIER = 100.0f;

    TargetingMode targetMode = TargetingMode::Targeter;
    platform::ObjectSelector targetObject{platform::ObjectSelector::Type::Object};
    platform::ObjectSelector targeterObject;  // default the player
    platform::Ref<platform::Rigidbody> ammoRigidbody;
    glm::vec3 targetOffset{0.0f};               // world axes
    float secondsToWaitBeforePropelling = 0.5f;
    float propelForPeriodInSeconds = 10.0f;      // from enabling, delay included
    float maximumTurnAngle = 10.0f;              // degrees per physics step
    float velocity = 25.0f;
    // State.
    platform::Ref<platform::SceneObject> targetTransform;
    platform::Ref<Targeter> targeter;
    float propulsionTimer = 0.0f;

    bool IsTargetingModeTarget() const { return targetMode == TargetingMode::Target; }
    bool IsTargetingModeTargeter() const { return targetMode == TargetingMode::Targeter; }

    // `from` turned towards `to` by at most `maxDegrees`.
    static glm::quat RotateTowards(const glm::quat& from, const glm::quat& to, float maxDegrees);

protected:
    void OnEnable() override;
    void FixedUpdate() override;

private:
    platform::SceneObject* LookupTarget();
};

// Actions on the targeter of the selected object; each acts at once and
// completes in the next frame; without a targeter it does nothing.
template <class Self>
class TargeterAction : public platform::ActionBase<Self> {
public:
    platform::ObjectSelector targetObject;  // default the player

    bool InstantExecute(platform::SceneObject* target) override {
        Targeter* t = targetObject.GetComponent<Targeter>(target);
        if (!t) return true;
        return !static_cast<Self*>(this)->Act(*t, target);
    }
    platform::Routine Execute(platform::Ref<platform::SceneObject>) override { co_await platform::NextFrame{}; }
};

class AcquireInitialTargetAction : public TargeterAction<AcquireInitialTargetAction> {
public:
    bool Act(Targeter& t, platform::SceneObject*) {
        t.AcquireInitialTarget();
        return true;
    }
};

class CycleToNextTargetAction : public TargeterAction<CycleToNextTargetAction> {
public:
    bool reverseSelection = false;
    bool Act(Targeter& t, platform::SceneObject*) {
        t.CycleToNextTarget(reverseSelection);
        return true;
    }
};

class SetCurrentTargetAction : public TargeterAction<SetCurrentTargetAction> {
public:
    platform::VariableReference currentTargetVariable = platform::VariableReference::Global("");
    // False when the variable yields nothing: the action ends at once.
    bool Act(Targeter& t, platform::SceneObject*);
};

class SetTargetingEnabledAction : public TargeterAction<SetTargetingEnabledAction> {
public:
    bool isEnabled = true;
    bool Act(Targeter& t, platform::SceneObject*) {
        t.SetTargetingEnabled(isEnabled);
        return true;
    }
};

class ToggleTargetingEnabledAction : public TargeterAction<ToggleTargetingEnabledAction> {
public:
    bool Act(Targeter& t, platform::SceneObject*) {
        t.ToggleTargetingEnabled();
        return true;
    }
};

class StartAimingAtCurrentTargetAction : public TargeterAction<StartAimingAtCurrentTargetAction> {
public:
    bool Act(Targeter& t, platform::SceneObject*) {
        t.StartAimingAtTarget();
        return true;
    }
};

class StopAimingAtCurrentTargetAction : public TargeterAction<StopAimingAtCurrentTargetAction> {
public:
    bool Act(Targeter& t, platform::SceneObject*) {
        t.StopAimingAtTarget();
        return true;
    }
};

class HasTargetCondition : public platform::ConditionBase<HasTargetCondition> {
public:
    platform::ObjectSelector targetObject;
    bool Check(platform::SceneObject* target) const override {
        Targeter* t = targetObject.GetComponent<Targeter>(target);
        return t && t->HasTarget();
    }
};

class IsAimingAtCurrentTargetCondition : public platform::ConditionBase<IsAimingAtCurrentTargetCondition> {
public:
    platform::ObjectSelector targetObject;
    bool Check(platform::SceneObject* target) const override {
        Targeter* t = targetObject.GetComponent<Targeter>(target);
        return t && t->IsAimingAtTarget();
    }
};

// Fires with the new target (null on release) at every target change.
class OnTargetChangedTrigger : public platform::Trigger {
protected:
    void Start() override;
    void OnDestroy() override;

private:
    platform::EventHandle handle = 0;
};

// Fires with the target at every still-targeted event.
class OnContinuingToBeTargetedTrigger : public platform::Trigger {
protected:
    void Start() override;
    void OnDestroy() override;

private:
    platform::EventHandle handle = 0;
};

// Fires once, with its own object, each time the watched targetable turns untargetable.
class OnTargetBecomeUntargetableTrigger : public platform::Trigger {
public:
    platform::Ref<Targetable> targetable;
    bool isTriggered = false;

protected:
    void Update() override;
};

// Replaces the target object by an instance of a template (or just destroys it).
class ReplaceObjectAction : public platform::ActionBase<ReplaceObjectAction> {
public:
    platform::ObjectSelector targetObject{platform::ObjectSelector::Type::Invoker};
    platform::Template objectToInstantiate;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Registers every action, condition and trigger of the combat layer with the
// framework's registry; calling it again does nothing.
void RegisterCombatTypes();

}  // namespace Brastoke::Combat
