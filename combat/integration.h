// Integration of the optional combat modules.
//
// The modules are found by their fully qualified type names in a registry of
// optional types; a name that resolves to nothing means the module is absent.
// The melee module registers its three types statically (integration.cpp);
// a ranged-combat module would register its own three the same way. This
// system has none, so the shooter lookups always answer none or the defaults.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "combat/seams.h"
#include "combat/targeting.h"
#include "platform/framework/selectors.h"

namespace Brastoke::Combat {

class ICharacterMelee;

// One optional type: its C++ type, how to find it as a component on an object
// (component types only), and how to make one (seam and strategy types only).
struct OptionalType {
    std::type_index type = std::type_index(typeid(void));
    std::function<platform::Component*(platform::SceneObject&)> findComponent;
    // Makes one, converted to the seam it serves; `argument` is what its
    // constructor takes (the shooter seam for the aiming object), else null.
    std::function<std::shared_ptr<void>(void* argument)> create;
};

namespace OptionalTypes {
// Registers `name`; a second registration of a name keeps the first (logged).
bool Register(const std::string& name, OptionalType type);
// The type registered under `name`, or null.
const OptionalType* Resolve(const std::string& name);
// Removes a registration (tests that simulate an absent module).
void Unregister(const std::string& name);
}  // namespace OptionalTypes

namespace TypeNames {
inline constexpr const char* CharacterMelee = "Korvane.Melee.CharacterMelee";
inline constexpr const char* MeleeTargetingStrategy =
    "Brastoke.MeleeCombat.Core.TargetingStrategies.MeleeTargetingStrategy";
inline constexpr const char* CharacterMeleeAdapter = "Brastoke.MeleeCombat.Core.Integrations.CharacterMeleeAdapter";
inline constexpr const char* CharacterShooter = "Korvane.Shooter.CharacterShooter";
inline constexpr const char* AimingAtProximityTarget = "Brastoke.ShooterCombat.Core.Aiming.AimingAtProximityTarget";
inline constexpr const char* CharacterShooterAdapter =
    "Brastoke.ShooterCombat.Core.Integrations.CharacterShooterAdapter";
}  // namespace TypeNames

class MeleeIntegrationManager {
public:
    static bool IsMeleeModuleEnabled();
    static const OptionalType* GetCharacterMeleeType();
    static const OptionalType* GetMeleeTargetingStrategyType();
    // A melee targeting strategy for the object's melee character, else a plain TargetingStrategy.
    static std::shared_ptr<ITargetingStrategy> MakeMeleeTargetingStrategyOrDefault(platform::SceneObject* object);
    // None when the melee module is disabled; else a seam bound to the melee
    // character the selector finds against `object` (or to none).
    static std::shared_ptr<ICharacterMelee> MakeCharacterMelee(const platform::ObjectSelector& character,
                                                               platform::SceneObject* object);
};

class ShooterIntegrationManager {
public:
    static bool IsShooterModuleEnabled();
    static const OptionalType* GetCharacterShooterType();
    static const OptionalType* GetAimingAtProximityTargetType();
    // None without a shooter module or without a shooter character on the selected object.
    static std::shared_ptr<ICharacterShooter> MakeCharacterShooter(
        const platform::ObjectSelector& character, platform::SceneObject* object,
        std::function<void(const WeaponAsset&)> weaponChanged, WeaponStashUi* display);
    // The shooter module's aiming object for a live shooter seam; else a FocusOnTarget.
    static std::shared_ptr<IAimingAtProximityTarget> MakeAimingAtProximityTargetOrDefault(ICharacterShooter* shooter);
};

}  // namespace Brastoke::Combat
