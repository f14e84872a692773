// A melee clip: one animation played as an attack, a hit reaction or a block
// reaction, with the timing of its phases, what it does to the character
// playing it, what it does to whom it hits, and the effects around it.
//
// A shared asset; the one piece of run-time state in it is the pending wait
// of its hit pause, shared by every character that plays the clip.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "melee/melee_types.h"
#include "platform/character/animator.h"
#include "platform/character/curve.h"
#include "platform/engine/routine.h"
#include "platform/engine/world.h"

namespace Korvane::Melee {

class MeleeClip {
public:
    enum class Interrupt { Interruptible = 0, Uninterruptible = 1 };
    enum class Vulnerable { Vulnerable = 0, Invincible = 1 };
    enum class Posture { Steady = 0, Stagger = 1 };

    static constexpr int HITPAUSE_TIME_LAYER = 80;

    std::string name;  // the asset's name, for content and logs

    // Designer fields, in the order the designer sees them.
    std::shared_ptr<const platform::AnimationClip> animationClip;  // its length is Length()
    std::shared_ptr<const platform::AvatarMask> avatarMask;
    float transitionIn = 0.25f;   // s
    float transitionOut = 0.25f;  // s
    // Speed along the character's forward, right and up axes over the clip (0..1 of its movement time).
    platform::AnimationCurve movementForward = platform::AnimationCurve::Flat({{0.0f, 0.0f}, {1.0f, 0.0f}});
    platform::AnimationCurve movementSides = platform::AnimationCurve::Flat({{0.0f, 0.0f}, {1.0f, 0.0f}});
    platform::AnimationCurve movementVertical = platform::AnimationCurve::Flat({{0.0f, 0.0f}, {1.0f, 0.0f}});
    float gravityInfluence = 1.0f;
    float movementMultiplier = 1.0f;
    SoundClip soundEffect;  // played when the clip starts
    bool hitPause = true;
    float hitPauseAmount = 0.05f;     // time scale during the hit pause
    float hitPauseDuration = 0.05f;   // real-time seconds
    bool isAttack = true;             // carried with the asset
    bool isBlockable = true;
    float pushForce = 50.0f;          // impulse on each struck object's rigid bodies
    float poiseDamage = 2.0f;
    float defenseDamage = 1.0f;
    Interrupt interruptible = Interrupt::Interruptible;
    Vulnerable vulnerability = Vulnerable::Vulnerable;
    Posture posture = Posture::Steady;
    // Phase value over elapsed seconds; rounded to the phase (see combo.h).
    platform::AnimationCurve attackPhase =
        platform::AnimationCurve::Flat({{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 2.0f}, {1.0f, 2.0f}});
    platform::Template actionsOnExecute;  // an object carrying an action list; none: nothing
    platform::Template actionsOnHit;

    // The animation's length in seconds, 0 without one.
    float Length() const { return animationClip ? static_cast<float>(animationClip->length) : 0.0f; }

    // Plays the clip on `melee`: its windows and posture, the sound, the
    // gesture, the curve-driven movement and the actions on start.
    void Play(CharacterMelee& melee);
    // Slows time-scale layer 80 to hitPauseAmount for hitPauseDuration real
    // seconds (when hitPause is set); a new pause of this clip replaces its pending one.
    void ExecuteHitPause();
    bool IsHitPausePending() const;
    // Instantiate the action list's object at `position` and run it for `target`.
    void ExecuteActionsOnStart(const glm::vec3& position, platform::SceneObject* target) const;
    void ExecuteActionsOnHit(const glm::vec3& position, platform::SceneObject* target) const;

private:
    static void ExecuteActions(const platform::Template& actions, const glm::vec3& position,
                               platform::SceneObject* target);
    // Shared with the hit-pause routine, which may outlive a call.
    std::shared_ptr<platform::RoutineHandle> pendingHitPause = std::make_shared<platform::RoutineHandle>();
};

}  // namespace Korvane::Melee
