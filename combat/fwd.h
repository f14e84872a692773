// Forward declarations of the combat layer, for headers that only pass these around.
#pragma once

#include <cstdint>

namespace Brastoke::Combat {

// The fixed underlying type makes this enum complete here, so it can be held by value; its
// definition must name int32_t as well, or it will not compile.
enum class TargetingType : int32_t;
class PhysicsLayer;
class ProximityTarget;
class ITargetingStrategy;
class TargetingStrategy;
class IAimingAtProximityTarget;
class FocusOnTarget;
class Targetable;
class Targeter;
class HookManager;
class WeaponAsset;
class ICharacterShooter;
class ICharacterMelee;
class EquippableWeapon;
class WeaponSettings;
class MeleeWeaponSettings;
class WeaponStash;
class WeaponStashUi;
class HookWeaponStashUi;
struct OptionalType;
class MeleeIntegrationManager;
class ShooterIntegrationManager;
// A struct here as in combat/attacker.h. Pointers and references work with this declaration, but
// holding one by value or calling IsDown() needs that header.
struct UserInputKey;
class Attacker;
class PoissonDiskSampling;
class SpawnPattern;
struct Spawnable;
class Spawner;
class WallDetector;
class CameraMotorTypeAiming;
class CameraMotorTypeTargeting;
class CameraManager;
class HomingProjectile;

}  // namespace Brastoke::Combat

namespace Brastoke::MeleeCombat::Core::TargetingStrategies {
class MeleeTargetingStrategy;
}
namespace Brastoke::MeleeCombat::Core::Integrations {
class CharacterMeleeAdapter;
}
