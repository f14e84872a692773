/*
 * Keeps one table from type name to type-erased factories, and builds the combat layer's melee and
 * shooter objects from it. A static initializer adds the melee entries; the two manager classes
 * look names up at each call, so a registration or removal takes effect at the next call. A Make
 * function creates an object through its entry's factory, casts it back to its seam and binds it
 * to a component. When something it requires is lacking, it returns null or a plain default
 * instead.
 */
#include "combat/integration.h"

#include <map>

#include "combat/weapon_stash.h"
#include "melee/character_melee.h"
#include "platform/engine/log.h"

namespace Brastoke::Combat {

using Brastoke::MeleeCombat::Core::Integrations::CharacterMeleeAdapter;
using Brastoke::MeleeCombat::Core::TargetingStrategies::MeleeTargetingStrategy;
using Korvane::Melee::CharacterMelee;

namespace {

// Being a local static, the map is built on first use, so a static initializer in any source file
// can register a type without depending on initialization order.
std::map<std::string, OptionalType>& Types() {
    static std::map<std::string, OptionalType> types;
    return types;
}

// The melee module is part of this system: its types are registered when
// this file is linked, which it is whenever the lookups below are.
const bool meleeRegistered = [] {
    OptionalTypes::Register(TypeNames::CharacterMelee,
                            {std::type_index(typeid(CharacterMelee)),
                             [](platform::SceneObject& o) -> platform::Component* {
                                 return o.GetComponent<CharacterMelee>();
                             },
                             {}});
    OptionalTypes::Register(TypeNames::MeleeTargetingStrategy,
                            {std::type_index(typeid(MeleeTargetingStrategy)),
                             {},
                             [](void*) -> std::shared_ptr<void> {
                                 // The object is converted to ITargetingStrategy before its type
                                 // is erased, because the caller casts the void pointer straight
                                 // back to that type. Erasing a MeleeTargetingStrategy pointer
                                 // instead would give a wrong address if the base does not sit at
                                 // the start of the object.
                                 return std::shared_ptr<ITargetingStrategy>(std::make_shared<MeleeTargetingStrategy>());
                             }});
    OptionalTypes::Register(TypeNames::CharacterMeleeAdapter,
                            {std::type_index(typeid(CharacterMeleeAdapter)),
                             {},
                             [](void*) -> std::shared_ptr<void> {
                                 return std::shared_ptr<ICharacterMelee>(std::make_shared<CharacterMeleeAdapter>());
                             }});
    return true;
}();

}  // namespace

namespace OptionalTypes {

bool Register(const std::string& name, OptionalType type) {
    if (!Types().emplace(name, std::move(type)).second) {
        platform::Log::Error("OptionalTypes: \"" + name + "\" is already registered; the first registration is kept");
        return false;
    }
    return true;
}

// The pointer leads into the map itself: later registrations do not move it, but unregistering the
// name leaves it dangling, so look the type up again rather than storing it.
const OptionalType* Resolve(const std::string& name) {
    (void)meleeRegistered;
    const auto it = Types().find(name);
    return it == Types().end() ? nullptr : &it->second;
}

void Unregister(const std::string& name) { Types().erase(name); }

}  // namespace OptionalTypes

// ---- melee ----

bool MeleeIntegrationManager::IsMeleeModuleEnabled() { return GetMeleeTargetingStrategyType() != nullptr; }
const OptionalType* MeleeIntegrationManager::GetCharacterMeleeType() {
    return OptionalTypes::Resolve(TypeNames::CharacterMelee);
}
const OptionalType* MeleeIntegrationManager::GetMeleeTargetingStrategyType() {
    return OptionalTypes::Resolve(TypeNames::MeleeTargetingStrategy);
}

namespace {
platform::Component* FindCharacterMelee(platform::SceneObject& object) {
    const OptionalType* type = MeleeIntegrationManager::GetCharacterMeleeType();
    return type && type->findComponent ? type->findComponent(object) : nullptr;
}
}  // namespace

std::shared_ptr<ITargetingStrategy> MeleeIntegrationManager::MakeMeleeTargetingStrategyOrDefault(
    platform::SceneObject* object) {
    const OptionalType* strategy = GetMeleeTargetingStrategyType();
    platform::Component* melee = object ? FindCharacterMelee(*object) : nullptr;
    // The melee strategy needs its type, a factory and a melee component on this very object; if
    // one is missing, or the object is null, the caller still gets the plain strategy.
    if (strategy && strategy->create && melee) {
        auto made = std::static_pointer_cast<ITargetingStrategy>(strategy->create(nullptr));
        made->SetCombatCharacter(melee);
        return made;
    }
    return std::make_shared<TargetingStrategy>();
}

std::shared_ptr<ICharacterMelee> MeleeIntegrationManager::MakeCharacterMelee(const platform::ObjectSelector& character,
                                                                            platform::SceneObject* object) {
    if (!IsMeleeModuleEnabled()) return nullptr;
    const OptionalType* adapter = OptionalTypes::Resolve(TypeNames::CharacterMeleeAdapter);
    if (!adapter || !adapter->create) return nullptr;
    auto made = std::static_pointer_cast<ICharacterMelee>(adapter->create(nullptr));
    platform::Component* melee = nullptr;
    if (platform::SceneObject* fighter = character.Get(object)) {
        melee = FindCharacterMelee(*fighter);
        // Only this path falls back to the fighter's children; the targeting strategy above
        // accepts no component found there.
        if (!melee) melee = fighter->GetComponentInChildren<CharacterMelee>(true);
    }
    // Called even with null, so a returned seam does not prove that a melee character was found.
    made->SetCharacterMelee(melee);
    return made;
}

// ---- shooter ----

bool ShooterIntegrationManager::IsShooterModuleEnabled() { return GetAimingAtProximityTargetType() != nullptr; }
const OptionalType* ShooterIntegrationManager::GetCharacterShooterType() {
    return OptionalTypes::Resolve(TypeNames::CharacterShooter);
}
const OptionalType* ShooterIntegrationManager::GetAimingAtProximityTargetType() {
    return OptionalTypes::Resolve(TypeNames::AimingAtProximityTarget);
}

std::shared_ptr<ICharacterShooter> ShooterIntegrationManager::MakeCharacterShooter(
    const platform::ObjectSelector& character, platform::SceneObject* object,
    std::function<void(const WeaponAsset&)> weaponChanged, WeaponStashUi* display) {
    if (!IsShooterModuleEnabled()) return nullptr;
    const OptionalType* shooterType = GetCharacterShooterType();
    const OptionalType* adapter = OptionalTypes::Resolve(TypeNames::CharacterShooterAdapter);
    platform::SceneObject* fighter = character.Get(object);
    // All parts are checked before the factory runs, so unlike the melee seam, a shooter seam is
    // never returned without a component.
    if (!shooterType || !shooterType->findComponent || !adapter || !adapter->create || !fighter) return nullptr;
    platform::Component* component = shooterType->findComponent(*fighter);
    if (!component) return nullptr;
    auto made = std::static_pointer_cast<ICharacterShooter>(adapter->create(nullptr));
    made->SetCharacterShooter(component);
    made->SetStashedWeapon(std::move(weaponChanged));
    made->SetWeaponStashUi(display);
    return made;
}

std::shared_ptr<IAimingAtProximityTarget> ShooterIntegrationManager::MakeAimingAtProximityTargetOrDefault(
    ICharacterShooter* shooter) {
    const OptionalType* aiming = GetAimingAtProximityTargetType();
    // The factory receives the seam as a void pointer, so it must cast the argument back to
    // exactly ICharacterShooter. A seam that reports no bound character gets the default.
    if (shooter && aiming && aiming->create && shooter->HasCharacterShooter() && GetCharacterShooterType())
        return std::static_pointer_cast<IAimingAtProximityTarget>(aiming->create(shooter));
    return std::make_shared<FocusOnTarget>();
}

}  // namespace Brastoke::Combat
