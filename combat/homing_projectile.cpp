/*
 * Steers a projectile's rigid body and ties targeting events to scripted triggers and actions.
 * OnEnable restarts the timer and finds the body; FixedUpdate then looks the target up at each
 * step, sets the velocity and turns the body. The two listener triggers subscribe in Start and
 * unsubscribe in OnDestroy, while the untargetable trigger polls each frame.
 */
#include "combat/homing_projectile.h"

#include <algorithm>
#include <cmath>

#include "platform/character/interpolation.h"

namespace Brastoke::Combat {

using platform::SceneObject;

glm::quat HomingProjectile::RotateTowards(const glm::quat& from, const glm::quat& to, float maxDegrees) {
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped before the angle is taken.
    const float dot = std::fabs(glm::dot(from, to));
    if (dot > 0.999999f) return to;
    const float angle = glm::degrees(2.0f * std::acos(std::min(dot, 1.0f)));
    if (angle <= maxDegrees) return to;
    // For 40 degrees to go and a limit of 10, this goes a quarter of the way.
    return platform::Slerp(from, to, maxDegrees / angle);
}

void HomingProjectile::OnEnable() {
    propulsionTimer = 0.0f;
    if (!ammoRigidbody) {
        platform::Rigidbody* own = Owner().GetComponent<platform::Rigidbody>();
        ammoRigidbody = own ? own : &Owner().AddComponent<platform::Rigidbody>();
    }
    targetTransform = LookupTarget();
}

// When the chosen source yields nothing, the last target is returned, so a projectile keeps homing
// after its targeter lets go.
SceneObject* HomingProjectile::LookupTarget() {
    if (targetMode == TargetingMode::Targeter) {
        if (!targeter)
            if (SceneObject* o = targeterObject.Get(&Owner())) {
                Targeter* found = o->GetComponent<Targeter>();
                targeter = found ? found : o->GetComponentInChildren<Targeter>();
            }
        if (Targeter* t = targeter.Get(); t && t->HasTarget()) return t->GetCurrentTarget();
    } else if (targetMode == TargetingMode::Target) {
        if (SceneObject* o = targetObject.Get(&Owner())) return o;
    }
    return targetTransform.Get();
}

void HomingProjectile::FixedUpdate() {
    targetTransform = LookupTarget();
    SceneObject* target = targetTransform.Get();
    if (!target) return;
    const float dt = static_cast<float>(GetWorld().FixedDeltaTime());
    // Steps without a target return above and do not advance the timer.
    propulsionTimer += dt;
    if (propulsionTimer < secondsToWaitBeforePropelling || propulsionTimer > propelForPeriodInSeconds) return;
    platform::Rigidbody* body = ammoRigidbody.Get();
    if (!body) return;
    SceneObject& self = Owner();
    // The step length is a factor of the speed: 25 * 100 * 0.02 gives 50.
    body->SetVelocity(self.Forward() * velocity * VELOCITY_MULTIPLIER * dt);
    const glm::vec3 toward = target->Position() + targetOffset - self.Position();
    if (glm::length(toward) < 1e-6f) return;
    const glm::quat goal = platform::LookRotation(glm::normalize(toward), {0.0f, 1.0f, 0.0f});
    body->MoveRotation(RotateTowards(self.Rotation(), goal, maximumTurnAngle));
}

// ---- bindings ----

bool SetCurrentTargetAction::Act(Targeter& t, SceneObject*) {
    const auto value = currentTargetVariable.Get(nullptr);
    if (!value) return false;
    t.SetCurrentTarget(value->AsObject());
    return true;
}

void OnTargetChangedTrigger::Start() {
    handle = Targetable::AddListenerOnTargetChanged([this](SceneObject* o) { Execute(o); });
}
// The listener captures this, so it must be removed before the trigger is gone.
void OnTargetChangedTrigger::OnDestroy() {
    if (handle) Targetable::RemoveListenerOnTargetChanged(handle);
    handle = 0;
}

void OnContinuingToBeTargetedTrigger::Start() {
    handle = Targetable::AddListenerOnContinuingToBeTargeted([this](SceneObject* o) { Execute(o); });
}
void OnContinuingToBeTargetedTrigger::OnDestroy() {
    if (handle) Targetable::RemoveListenerOnContinuingToBeTargeted(handle);
    handle = 0;
}

// isTriggered holds back repeats until the object can be targeted again.
void OnTargetBecomeUntargetableTrigger::Update() {
    Targetable* t = targetable.Get();
    if (!t) return;
    const bool can = t->CanBeTargeted();
    if (can && isTriggered) isTriggered = false;
    if (!isTriggered && !can) {
        isTriggered = true;
        Execute(&Owner());
    }
}

bool ReplaceObjectAction::InstantExecute(SceneObject* target) {
    SceneObject* o = targetObject.Get(target);
    if (!o) return true;
    platform::World& world = o->GetWorld();
    // The replacement takes its pose from the old object, so it is made before that one is
    // destroyed.
    if (objectToInstantiate) world.Instantiate(objectToInstantiate, o->Position(), o->Rotation());
    world.Destroy(*o);
    return true;
}

}  // namespace Brastoke::Combat
