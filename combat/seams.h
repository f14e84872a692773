// The seams between the combat layer and the optional combat modules.
//
// Weapons and ammunition are assets of whichever module made them (a melee
// weapon of the melee module, or a shooter weapon of a ranged-combat module);
// the stash holds them as WeaponAsset, which keeps the asset alive, knows its
// type and gives it a stable identity for the run.
//
// ICharacterShooter and IAimingAtProximityTarget are the ranged-combat seams.
// This system has no ranged-combat module, so nothing implements the shooter
// seam and every step that needs a shooter is skipped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "combat/fwd.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"

namespace Brastoke::Combat {

class WeaponAsset {
public:
    WeaponAsset() = default;
    WeaponAsset(std::nullptr_t) {}
    template <class T>
    WeaponAsset(std::shared_ptr<T> asset)  // NOLINT: implicit, like a pointer
        : asset(std::move(asset)), type(this->asset ? &typeid(T) : nullptr) {}

    // The asset as T, or null when it is none or of another type.
    template <class T>
    std::shared_ptr<T> As() const {
        return type && *type == typeid(T) ? std::static_pointer_cast<T>(asset) : nullptr;
    }
    template <class T>
    bool Is() const {
        return type && *type == typeid(T);
    }
    const void* Get() const { return asset.get(); }
    explicit operator bool() const { return asset != nullptr; }
    // The asset's identity for this run (0 for none); equal assets, equal ids.
    int InstanceId() const;

    friend bool operator==(const WeaponAsset& a, const WeaponAsset& b) { return a.asset == b.asset; }

private:
    std::shared_ptr<void> asset;
    const std::type_info* type = nullptr;
};
using AmmoAsset = WeaponAsset;

class WeaponStashUi;
class EquippableWeapon;

// The ranged-combat character seam (no implementation in this system).
class ICharacterShooter {
public:
    virtual ~ICharacterShooter() = default;
    virtual bool IsFreeToAct() const = 0;
    virtual bool IsControllable() const = 0;
    virtual bool IsCharacterLocomotionBusy() const = 0;
    virtual bool IsDrawing() const = 0;
    virtual bool IsHolstering() const = 0;
    virtual bool IsReloading() const = 0;
    virtual bool IsAiming() const = 0;
    virtual bool IsChargingShot() const = 0;
    virtual WeaponAsset CurrentWeapon() const = 0;
    virtual AmmoAsset CurrentAmmo() const = 0;
    virtual WeaponStashUi* GetWeaponStashUi() const = 0;
    virtual void SetWeaponStashUi(WeaponStashUi* ui) = 0;
    virtual void SetStashedWeapon(std::function<void(const WeaponAsset&)> callback) = 0;
    virtual bool IsAutoShooting() const = 0;
    virtual bool HasCharacterShooter() const = 0;
    virtual void SetCharacterShooter(platform::Component* component) = 0;
    virtual platform::Component* GetCharacterShooter() const = 0;
    virtual platform::Routine ChangeWeapon(WeaponAsset weapon, AmmoAsset ammo) = 0;
    virtual void SetWeaponNameAndDescription(const WeaponAsset& weapon) = 0;
    virtual void ChangeAmmo(const AmmoAsset& ammo) = 0;
    virtual void SetAmmoNameAndDescription(const AmmoAsset& ammo) = 0;
    virtual bool IsShooterWeapon(const WeaponAsset& weapon) const = 0;
    virtual void SetAmmoNameAndDescriptionFromWeapon(const WeaponAsset& weapon) = 0;
    virtual bool IsClipEmpty() const = 0;
    virtual platform::Routine Reload() = 0;
    virtual void DestroyCrosshair() = 0;
    virtual platform::Routine Shoot(const EquippableWeapon& weapon) = 0;
    virtual platform::Routine StopAutoShooting() = 0;
    virtual void StopAutoShootingInstant() = 0;
    virtual bool IsChargeShotRequired(const AmmoAsset& ammo) const = 0;
    virtual void StartChargedShot() = 0;
    virtual void ExecuteChargedShot() = 0;
    virtual int AddEventOnAimListener(std::function<void(bool)> callback) = 0;
    virtual void RemoveEventOnAimListener(int handle) = 0;
    // Aims through `aimingObject` (none: straight ahead), or at the camera's aim point.
    virtual void StartAiming(void* aimingObject, bool aimAtCamera) = 0;
    virtual void StopAiming() = 0;
    virtual platform::SceneObject* GetAimAssistTarget() const = 0;
    virtual int AddEventChangeAmmoListener(std::function<void(const AmmoAsset&)> callback) = 0;
    virtual void RemoveEventChangeAmmoListener(int handle) = 0;
    virtual int AddEventChangeClipListener(std::function<void(int ammoId, int amount)> callback) = 0;
    virtual void RemoveEventChangeClipListener(int handle) = 0;
    virtual int AddEventChangeStorageListener(std::function<void(int ammoId, int amount)> callback) = 0;
    virtual void RemoveEventChangeStorageListener(int handle) = 0;
};

}  // namespace Brastoke::Combat
