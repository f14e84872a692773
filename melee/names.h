// The names authored content uses for the melee enumerations.
#pragma once

#include "melee/bindings.h"
#include "melee/blade.h"
#include "melee/combo.h"
#include "melee/melee_clip.h"
#include "melee/melee_types.h"
#include "melee/melee_weapon.h"
#include "platform/framework/content.h"

namespace Korvane::Melee {

// Each pair ties the text in content to its enumerator, so the order of the pairs carries no
// meaning. The outer braces make the table, the next ones its list. As the table has namespace
// scope, the registration lambdas can use it without a capture.
inline const platform::EnumNames<ActionKey> kActionKeyNames{{{"A", ActionKey::A},
                                                             {"B", ActionKey::B},
                                                             {"C", ActionKey::C},
                                                             {"D", ActionKey::D},
                                                             {"E", ActionKey::E},
                                                             {"F", ActionKey::F}}};
// These are the same four words HitResultName is declared to return. The receive-attack trigger
// reads its "result" field through this table.
inline const platform::EnumNames<HitResult> kHitResultNames{{{"Ignore", HitResult::Ignore},
                                                             {"ReceiveDamage", HitResult::ReceiveDamage},
                                                             {"AttackBlock", HitResult::AttackBlock},
                                                             {"PerfectBlock", HitResult::PerfectBlock}}};
// A condition added to ComboCondition needs a pair here before content can name it; the compiler
// does not ask for one.
inline const platform::EnumNames<ComboCondition> kComboConditionNames{
    {{"None", ComboCondition::None},
     {"OnAir", ComboCondition::OnAir},
     {"AfterBlock", ComboCondition::AfterBlock},
     {"AfterPerfectBlock", ComboCondition::AfterPerfectBlock},
     {"RunningForward", ComboCondition::RunningForward},
     {"RunningBackwards", ComboCondition::RunningBackwards},
     {"InputForward", ComboCondition::InputForward},
     {"InputBackwards", ComboCondition::InputBackwards},
     {"InputLeft", ComboCondition::InputLeft},
     {"InputRight", ComboCondition::InputRight}}};
// Interrupt is nested in MeleeClip, so the full class must be visible here; the forward
// declaration in melee_types.h would not do.
inline const platform::EnumNames<MeleeClip::Interrupt> kInterruptNames{
    {{"Interruptible", MeleeClip::Interrupt::Interruptible},
     {"Uninterruptible", MeleeClip::Interrupt::Uninterruptible}}};
// Here the enumeration and its first value share a name, hence the doubled Vulnerable.
inline const platform::EnumNames<MeleeClip::Vulnerable> kVulnerableNames{
    {{"Vulnerable", MeleeClip::Vulnerable::Vulnerable}, {"Invincible", MeleeClip::Vulnerable::Invincible}}};
inline const platform::EnumNames<MeleeClip::Posture> kPostureNames{
    {{"Steady", MeleeClip::Posture::Steady}, {"Stagger", MeleeClip::Posture::Stagger}}};
// One table serves weapons and shields, because ShieldBone is an alias of WeaponBone. Content
// writes the name and never the number: "LeftHand" becomes 17, which AttachmentPoint then passes
// on as the bone number.
inline const platform::EnumNames<WeaponBone> kWeaponBoneNames{{{"Root", WeaponBone::Root},
                                                               {"RightHand", WeaponBone::RightHand},
                                                               {"LeftHand", WeaponBone::LeftHand},
                                                               {"RightArm", WeaponBone::RightArm},
                                                               {"LeftArm", WeaponBone::LeftArm},
                                                               {"RightFoot", WeaponBone::RightFoot},
                                                               {"LeftFoot", WeaponBone::LeftFoot},
                                                               {"Camera", WeaponBone::Camera}}};
// The mode is written as in the blade part of a weapon model, where "captureHits": "Box" selects
// Box.
inline const platform::EnumNames<BladeComponent::CaptureHitModes> kCaptureHitModeNames{
    {{"Segment", BladeComponent::CaptureHitModes::Segment},
     {"Sphere", BladeComponent::CaptureHitModes::Sphere},
     {"Box", BladeComponent::CaptureHitModes::Box}}};
// Both value comparisons, of defense and of poise, read their "comparison" field with this table.
// Equal allows a tiny difference, while EqualInteger rounds first, so a value of 2.5 equals 2.
inline const platform::EnumNames<Comparison> kComparisonNames{{{"Equal", Comparison::Equal},
                                                               {"EqualInteger", Comparison::EqualInteger},
                                                               {"Less", Comparison::Less},
                                                               {"LessOrEqual", Comparison::LessOrEqual},
                                                               {"Greater", Comparison::Greater},
                                                               {"GreaterOrEqual", Comparison::GreaterOrEqual}}};

}  // namespace Korvane::Melee
