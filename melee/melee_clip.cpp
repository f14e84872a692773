/*
 * Starting a clip sets the character's windows and posture first, then the sound, the cross-faded
 * gesture, the curve-driven root movement and the start actions. The hit pause is separate: it
 * lowers one time-scale layer and leaves a routine to restore it, tracked through a shared handle.
 * Start and hit actions share one helper that instantiates a template and runs its action list.
 */
#include "melee/melee_clip.h"

#include <algorithm>

#include "melee/character_melee.h"
#include "platform/framework/action_list.h"
#include "platform/framework/singleton.h"
#include "platform/framework/time_layers.h"

namespace Korvane::Melee {

void MeleeClip::Play(CharacterMelee& melee) {
    const float length = Length();
    if (interruptible == Interrupt::Uninterruptible) melee.SetUninterruptable(length);
    if (vulnerability == Vulnerable::Invincible) melee.SetInvincibility(length);
    // Watches the character across the posture change, since a subscriber may destroy it; nothing
    // below may touch melee once alive is empty.
    platform::Ref<CharacterMelee> alive(&melee);
    melee.SetPosture(posture, length);  // raises EventStagger, whose subscribers may act on the character
    if (!alive) return;
    melee.PlayAudio(soundEffect);

    if (animationClip) {
        if (platform::CharacterAnimator* animator = melee.CharacterAnimator()) {
            animator->StopGesture(0.1f);
            animator->CrossFadeGesture(animationClip, 1.0f, avatarMask, transitionIn, transitionOut);
        }
        if (platform::Character* character = melee.Character()) {
            // Movement ends where the fade-out begins: a 1.2 s clip with transitionOut 0.25 moves
            // for 0.95 s, and a clip shorter than its fade-out gets 0 instead of a negative
            // duration.
            character->characterLocomotion.RootMovement(movementMultiplier, std::max(0.0f, length - transitionOut),
                                                        gravityInfluence, movementForward, movementSides,
                                                        movementVertical);
        }
    }
    ExecuteActionsOnStart(melee.ImpactPosition(), &melee.Owner());
}

namespace {

platform::Routine HitPauseWait(std::shared_ptr<platform::RoutineHandle> pending, float seconds) {
    // Real time keeps the slowdown from stretching its own wait: at scale 0.05, a scaled wait of
    // 0.05 s would last a full second.
    co_await platform::WaitRealtime(seconds);
    platform::TimeLayers::SetTimeScale(1.0f, MeleeClip::HITPAUSE_TIME_LAYER);
    *pending = platform::RoutineHandle();
}

}  // namespace

void MeleeClip::ExecuteHitPause() {
    if (!hitPause) return;
    platform::TimeLayers::SetTimeScale(hitPauseAmount, HITPAUSE_TIME_LAYER);
    platform::RoutineHost& host = platform::RoutineHost::Instance();
    // The earlier pause of this clip ends here without restoring the time scale.
    if (pendingHitPause->IsRunning()) host.StopRoutine(*pendingHitPause);
    *pendingHitPause = host.StartRoutine(HitPauseWait(pendingHitPause, hitPauseDuration));
}

bool MeleeClip::IsHitPausePending() const { return pendingHitPause->IsRunning(); }

void MeleeClip::ExecuteActions(const platform::Template& actions, const glm::vec3& position,
                               platform::SceneObject* target) {
    if (!actions) return;
    platform::World& world = platform::World::Current();
    platform::SceneObject& instance = world.Instantiate(actions, position, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // An object without an action list is still instantiated; only the run is skipped.
    if (platform::ActionList* list = instance.GetComponent<platform::ActionList>()) list->Execute(target);
}

void MeleeClip::ExecuteActionsOnStart(const glm::vec3& position, platform::SceneObject* target) const {
    ExecuteActions(actionsOnExecute, position, target);
}

void MeleeClip::ExecuteActionsOnHit(const glm::vec3& position, platform::SceneObject* target) const {
    ExecuteActions(actionsOnHit, position, target);
}

}  // namespace Korvane::Melee
