// Melee weapons and shields: shared assets with their models, stances,
// sounds, reactions and numbers.
//
// The one piece of run-time state in each is the memory of the last random
// reaction picked, shared by every character that uses the asset.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "melee/combo.h"
#include "melee/melee_types.h"
#include "platform/character/animator.h"
#include "platform/engine/world.h"
#include "platform/framework/localization.h"
#include "platform/framework/properties.h"

namespace Korvane::Melee {

// Where a model is attached: a humanoid bone, the character's own transform
// (Root) or the game camera's transform (Camera).
enum class WeaponBone {
    Root = -1,
    RightHand = 18,
    LeftHand = 17,
    RightArm = 16,
    LeftArm = 15,
    RightFoot = 6,
    LeftFoot = 5,
    Camera = 100,
};
using ShieldBone = WeaponBone;

// The attachment point of `bone` for `animator`; null when it does not exist.
platform::SceneObject* AttachmentPoint(platform::CharacterAnimator& animator, WeaponBone bone);

// Creates `model` under the attachment point keeping the template's own
// scale, then places it at the local offsets; null without a template, an
// animation part or an attachment point. The caller owns the model.
platform::SceneObject* AttachModel(const platform::Template& model, platform::CharacterAnimator* animator,
                                   WeaponBone bone, const glm::vec3& positionOffset,
                                   const glm::vec3& rotationOffset);

// The non-repeating pick over `count` entries with the memory `last`: never
// the entry picked last time; the last entry only through the bump.
int PickNonRepeating(int count, int& last);

class MeleeShield {
public:
    std::string name;  // the asset's name

    platform::LocalizedText shieldName{"Shield Name", "Shield Name"};
    platform::LocalizedText shieldDescription{"Shield Description", "Shield Description"};
    platform::Template modelTemplate;
    ShieldBone attachment = ShieldBone::RightHand;
    glm::vec3 positionOffset{0.0f};
    glm::vec3 rotationOffset{0.0f};  // degrees
    MeleeClipRef perfectBlockClip;   // played by the holder on a perfect block
    std::vector<MeleeClipRef> blockingHitReaction;
    MeleeClipRef groundPerfectBlockReaction;   // played by the attacker, holder on the ground
    MeleeClipRef airbornPerfectBlockReaction;  // played by the attacker, holder in the air
    std::shared_ptr<const platform::CharacterState> defendState;  // on the third animation layer while blocking
    std::shared_ptr<const platform::AvatarMask> defendMask;
    float lowerBodyRotation = 0.0f;             // carried with the asset
    platform::NumberProperty defenseAngle{120.0};       // degrees, full width of the guarded cone
    platform::NumberProperty defenseRecoveryRate{0.5};  // defense per second
    platform::NumberProperty maxDefense{3.0};
    platform::NumberProperty delayDefense{0.75};        // s after any change of defense
    float perfectBlockWindow = 0.2f;                    // s after raising the guard
    SoundClip audioBlock, audioPerfectBlock;
    platform::Template effectImpactBlock, effectImpactPerfectBlock;

    int lastRandomBlock = -1;  // run-time memory of the pick

    platform::SceneObject* EquipShield(platform::CharacterAnimator* animator) const;
    MeleeClip* GetBlockReaction();
};

class MeleeWeapon {
public:
    static constexpr int LAYER_STANCE = 0;

    std::string name;  // the asset's name

    platform::LocalizedText weaponName{"Weapon Name", "Weapon Name"};
    platform::LocalizedText weaponDescription{"Weapon Description", "Weapon Description"};
    MeleeShieldRef defaultShield;
    std::shared_ptr<const platform::CharacterState> characterState;  // the armed stance, first layer
    std::shared_ptr<const platform::AvatarMask> characterMask;
    platform::Template modelTemplate;
    WeaponBone attachment = WeaponBone::RightHand;
    glm::vec3 positionOffset{0.0f};
    glm::vec3 rotationOffset{0.0f};  // degrees
    SoundClip audioSheathe, audioDraw;
    SoundClip audioImpactNormal, audioImpactKnockback;
    std::vector<MeleeClipRef> groundHitReactionsFront, groundHitReactionsBehind;
    std::vector<MeleeClipRef> airborneHitReactionsFront, airborneHitReactionsBehind;
    std::vector<MeleeClipRef> knockbackReaction;
    std::vector<Combo> combos;
    platform::Template effectImpactNormal, effectImpactKnockback;

    int lastRandomHit = -1;  // run-time memory, shared by the five reaction lists

    platform::SceneObject* EquipWeapon(platform::CharacterAnimator* animator) const;
    MeleeClip* GetHitReaction(bool isGrounded, bool frontalAttack, bool isKnockback);
};

}  // namespace Korvane::Melee
