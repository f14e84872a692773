/*
 * Puts weapon and shield models on a character and picks the reaction clips. Both equip methods
 * hand their asset's fields to AttachModel, which asks AttachmentPoint for the parent. Both
 * reaction getters draw through PickNonRepeating, whose memory lives in the asset.
 */
#include "melee/melee_weapon.h"

#include "platform/engine/random.h"
#include "platform/framework/hooks.h"

namespace Korvane::Melee {

platform::SceneObject* AttachmentPoint(platform::CharacterAnimator& animator, WeaponBone bone) {
    switch (bone) {
        // Camera (100) and Root (-1) are taken out before the cast, as they are not bone numbers;
        // RightHand reaches the animator as 18.
        case WeaponBone::Camera: return platform::CameraHook::Object();
        case WeaponBone::Root: return &animator.Owner();
        default: return animator.GetBoneTransform(static_cast<int>(bone));
    }
}

platform::SceneObject* AttachModel(const platform::Template& model, platform::CharacterAnimator* animator,
                                   WeaponBone bone, const glm::vec3& positionOffset,
                                   const glm::vec3& rotationOffset) {
    if (!model || !animator) return nullptr;
    platform::SceneObject* point = AttachmentPoint(*animator, bone);
    if (!point) return nullptr;
    // Made at the root first so its world scale is the template's own, then kept while attaching.
    platform::SceneObject& instance = animator->GetWorld().Instantiate(model);
    instance.SetParent(point, true);
    // The offsets are set after parenting, so they count from the attachment point and replace the
    // place kept by SetParent.
    instance.SetLocalPosition(positionOffset);
    instance.SetLocalRotation(platform::FromEuler(rotationOffset));
    return &instance;
}

int PickNonRepeating(int count, int& last) {
    int r = platform::Random::Range(0, count - 1);  // 0 for a single entry
    // With 4 entries the draw gives 0 to 2: after a 2, another 2 becomes 3, still in range. With 2
    // entries the picks alternate.
    if (count != 1 && r == last) r += 1;
    last = r;
    return r;
}

platform::SceneObject* MeleeShield::EquipShield(platform::CharacterAnimator* animator) const {
    return AttachModel(modelTemplate, animator, attachment, positionOffset, rotationOffset);
}

MeleeClip* MeleeShield::GetBlockReaction() {
    if (blockingHitReaction.empty()) return nullptr;
    return blockingHitReaction[PickNonRepeating(static_cast<int>(blockingHitReaction.size()), lastRandomBlock)].get();
}

platform::SceneObject* MeleeWeapon::EquipWeapon(platform::CharacterAnimator* animator) const {
    return AttachModel(modelTemplate, animator, attachment, positionOffset, rotationOffset);
}

MeleeClip* MeleeWeapon::GetHitReaction(bool isGrounded, bool frontalAttack, bool isKnockback) {
    const std::vector<MeleeClipRef>* list = nullptr;
    // A knockback ignores both the ground and the frontal flag.
    if (isKnockback) list = &knockbackReaction;
    else if (isGrounded) list = frontalAttack ? &groundHitReactionsFront : &groundHitReactionsBehind;
    else list = frontalAttack ? &airborneHitReactionsFront : &airborneHitReactionsBehind;
    // PickNonRepeating needs at least one entry; an empty list leaves the memory as it was.
    if (list->empty()) return nullptr;
    return (*list)[PickNonRepeating(static_cast<int>(list->size()), lastRandomHit)].get();
}

}  // namespace Korvane::Melee
