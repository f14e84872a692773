// Melee codes shared by every part of the module, and forward declarations.
#pragma once

#include <memory>
#include <string>

namespace Korvane::Melee {

// The attack input keys of combos.
enum class ActionKey { A = 0, B = 1, C = 2, D = 3, E = 4, F = 5 };
inline constexpr int kActionKeyCount = 6;

// What receiving an attack came to.
enum class HitResult { Ignore = 0, ReceiveDamage = 1, AttackBlock = 2, PerfectBlock = 3 };

// "A" .. "F"; "?" out of range.
const char* KeyName(ActionKey key);
// "Ignore", "ReceiveDamage", "AttackBlock", "PerfectBlock"; "?" out of range.
const char* HitResultName(HitResult result);

class TargetMelee;
class CharacterMelee;
class ComboSystem;
class InputBuffer;
struct Combo;
class MeleeClip;
class MeleeWeapon;
class MeleeShield;
class BladeComponent;
class WeaponTrail;
class IgniterMeleeOnReceiveAttack;

// A sound asset as melee names it: played by name through the framework's
// sound player. An empty name means no sound.
struct SoundClip {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
};

// Assets are shared and read-only at run time, except the small memories the
// clip, weapon and shield keep for every user of the asset.
using MeleeClipRef = std::shared_ptr<MeleeClip>;
using MeleeWeaponRef = std::shared_ptr<MeleeWeapon>;
using MeleeShieldRef = std::shared_ptr<MeleeShield>;

}  // namespace Korvane::Melee
