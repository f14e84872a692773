// The melee character: what a character carries, whether it is drawn, its
// poise and defense, blocking, the attack in progress with its buffered
// input, the stagger, invincibility and uninterruptible windows, the focus on
// a target, and the decision of what an arriving attack comes to.
//
// Melee changes no health value: a hit is reported through the attacking
// clip's actions on hit, the receive-attack triggers of the struck object and
// the events below.
//
// Frame order: Update regenerates poise and defense, lets the combo system
// update and offers the buffered key to it; LateUpdate (after every Update)
// refreshes IsAttacking and, in the strike phase, asks the blade what it
// touches and hands each new object the attack.
//
// A window (stagger, invincibility, uninterruptible) is open while its flag
// is set and the game time is at most its end; the flag is never cleared by
// time, the comparison alone closes it.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <algorithm>

#include "melee/combo.h"
#include "melee/melee_clip.h"
#include "melee/melee_types.h"
#include "melee/melee_weapon.h"
#include "platform/character/animator.h"
#include "platform/character/character.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/framework/properties.h"

namespace Korvane::Melee {

// Makes a scene object a possible focus target and remembers who focuses on it.
class TargetMelee : public platform::Component {
public:
    // The characters focusing on this object, by their object's instance id.
    std::map<int, platform::Ref<CharacterMelee>> trackers;

    void SetTracker(CharacterMelee& melee);      // kept when the id is already there
    void ReleaseTracker(CharacterMelee& melee);  // absent: nothing

protected:
    // A disabled target forgets its trackers; they release their focus on it.
    void OnDisable() override;
};

// The instance ids one attack has struck: a handful, kept in a flat list
// whose storage is reused from attack to attack.
class InstanceIdSet {
public:
    size_t count(int id) const { return std::find(ids.begin(), ids.end(), id) != ids.end() ? 1 : 0; }
    void insert(int id) {
        if (!count(id)) ids.push_back(id);
    }
    void clear() { ids.clear(); }
    size_t size() const { return ids.size(); }
    bool empty() const { return ids.empty(); }
    auto begin() const { return ids.begin(); }
    auto end() const { return ids.end(); }

private:
    std::vector<int> ids;
};

class CharacterMelee : public TargetMelee {
public:
    static constexpr float TRANSITION = 0.15f;
    static constexpr float INPUT_BUFFER_TIME = 0.35f;
    static constexpr float MIN_RAND_PITCH = 0.8f;
    static constexpr float MAX_RAND_PITCH = 1.2f;
    static constexpr int LAYER_STANCE = 0;
    static constexpr int LAYER_DEFEND = 2;

    // Designer fields, read with this character's object as the invoker; the
    // two each frame's regeneration reads first.
    platform::NumberProperty maxPoise{5.0};
    platform::NumberProperty poiseRecoveryRate{1.0};  // per second of game time
    platform::NumberProperty delayPoise{1.0};         // s that regeneration waits after a change

    // Public run-time state other modules read and (for the weapon) clear.
    MeleeWeaponRef currentWeapon;
    MeleeShieldRef currentShield;
    std::unique_ptr<ComboSystem> comboSystem;  // from a draw to the next sheathe
    InputBuffer inputBuffer{INPUT_BUFFER_TIME};

private:
    // The state every frame reads, beside the four fields above, so that a
    // frame's passes over a crowd of fighters read few cache lines of each.
    platform::Ref<BladeComponent> blade;
    platform::Ref<platform::Character> character;
    float poise = 0.0f;
    float poiseDelayCooldown = 0.0f;
    float defense = 0.0f;
    float defenseDelayCooldown = 0.0f;
    bool isDrawing = false, isSheathing = false, isAttacking = false, isBlocking = false, hasFocusTarget = false;
    bool isStaggered = false;
    bool isInvincible = false;
    bool isUninterruptable = false;
    double staggerEndtime = -100.0;
    double invincibilityEndTime = -100.0;
    double uninterruptableEndTime = -100.0;
    double startBlockingTime = -100.0;

public:
    MeleeWeaponRef previousWeapon;
    MeleeShieldRef previousShield;
    platform::Ref<platform::SceneObject> modelWeapon, modelShield;

    // Operations.
    // Sheathes what is held, then draws `weapon` with `shield` (none: the
    // weapon's default shield). Run it on a routine host.
    platform::Routine Draw(MeleeWeaponRef weapon, MeleeShieldRef shield);
    platform::Routine Sheathe();
    void EquipShield(MeleeShieldRef shield);  // none: nothing
    void Execute(ActionKey actionKey);        // attack input
    void StopAttack();
    int GetCurrentPhase() const;              // -1 without a combo system
    void StartBlocking();
    void StopBlocking();
    HitResult OnReceiveAttack(CharacterMelee* attacker, MeleeClip& attack);
    void SetPoise(float value);
    void AddPoise(float value) { SetPoise(Poise() + value); }
    void SetDefense(float value);  // nothing without a shield
    void AddDefense(float value) { SetDefense(Defense() + value); }
    void SetPosture(MeleeClip::Posture posture, float duration);
    void SetInvincibility(float duration);
    void SetUninterruptable(float duration);
    void SetTargetFocus(TargetMelee* target);
    void ReleaseTargetFocus();
    void PlayAudio(const SoundClip& clip);

    // Properties.
    float Poise() const { return poise; }
    float Defense() const { return defense; }
    bool IsDrawing() const { return isDrawing; }
    bool IsSheathing() const { return isSheathing; }
    bool IsAttacking() const { return isAttacking; }
    bool IsBlocking() const { return isBlocking; }
    bool HasFocusTarget() const { return hasFocusTarget; }
    bool IsStaggered() const;
    bool IsInvincible() const;
    bool IsUninterruptable() const;
    platform::Character* Character() const { return character.Get(); }
    platform::CharacterAnimator* CharacterAnimator() const { return characterAnimator.Get(); }
    BladeComponent* Blade() const;
    TargetMelee* FocusTarget() const { return focusTarget.Get(); }
    double StartBlockingTime() const { return startBlockingTime; }
    const InstanceIdSet& TargetsEvaluated() const { return targetsEvaluated; }
    // The blade's impact position, or this character's position without a blade.
    glm::vec3 ImpactPosition() const;
    float MaxPoiseValue() { return maxPoise.GetValue(&Owner()); }
    float MaxDefenseValue();  // 0 without a shield

    // Events, raised inside the operation that causes them.
    platform::Event<MeleeWeapon*> EventDrawWeapon;     // half-way through drawing, before the model exists
    platform::Event<MeleeWeapon*> EventSheatheWeapon;  // half-way through sheathing (may be null)
    platform::Event<MeleeClip*> EventAttack;           // an attack clip starts
    platform::Event<> EventStagger;                    // a stagger begins (not when renewed)
    platform::Event<> EventBreakDefense;               // defense reached 0 under a blow
    platform::Event<bool> EventBlock;                  // true when blocking begins, false when it ends
    platform::Event<bool> EventFocus;                  // true at every focus, false when released

protected:
    // Hooks for derived components, half-way through sheathing and drawing.
    virtual void OnSheatheWeapon() {}
    virtual void OnDrawWeapon() {}

    void Awake() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    // The models it made go with it (a model on the camera would outlive it otherwise).
    void OnDestroy() override;

private:
    friend class TargetMelee;
    void ResolveCharacter();
    platform::CharacterLocomotion* Locomotion() const;
    bool IsBusy() const;
    bool IsGrounded() const;
    void UpdatePoise(float dt);
    void UpdateDefense(float dt);
    bool CanAttack() const;
    void StrikeCheck();
    void ExecuteEffects(const glm::vec3& position, const SoundClip& audio, const platform::Template& effect);
    float ChangeState(const std::shared_ptr<const platform::CharacterState>& state,
                      const std::shared_ptr<const platform::AvatarMask>& mask, int layer);
    float ResetState(const std::shared_ptr<const platform::CharacterState>& state, int layer);
    void DestroyModels();
    void ResetCombo();
    static bool WindowOpen(bool flag, double end);

    platform::Ref<platform::CharacterAnimator> characterAnimator;
    platform::Ref<TargetMelee> focusTarget;
    InstanceIdSet targetsEvaluated;
    std::vector<platform::Ref<platform::SceneObject>> struckBuffer;  // storage of the strike check's list
};

}  // namespace Korvane::Melee
