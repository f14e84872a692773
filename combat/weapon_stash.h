// The weapon stash: the weapons a fighter carries, one of them equipped,
// drawn, sheathed and used through the melee seam (and a ranged-combat seam
// that this system leaves empty), with an optional weapon display.
//
// Operations that take time are routines: start them on a host
// (StartRoutine) or await them from another routine. A routine that hands
// over to another waits until that one has ended; "a frame" below is one
// NextFrame. Routines of one stash may overlap; the stash does not serialise them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "combat/seams.h"
#include "melee/melee_types.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/routine.h"
#include "platform/framework/action.h"
#include "platform/framework/selectors.h"
#include "platform/presentation/ui.h"

namespace Brastoke::Combat {

enum class MeleeActionKey : int32_t { A = 0, B = 1, C = 2, D = 3, E = 4, F = 5 };

// Per-weapon settings assets.
class WeaponSettings {
public:
    virtual ~WeaponSettings() = default;
};

class IMeleeWeaponSettings {
public:
    virtual ~IMeleeWeaponSettings() = default;
    virtual MeleeActionKey InitialMeleeActionKey() const = 0;
    virtual void SetInitialMeleeActionKey(MeleeActionKey key) = 0;
};

class MeleeWeaponSettings : public WeaponSettings, public IMeleeWeaponSettings {
public:
    MeleeActionKey initialMeleeActionKey = MeleeActionKey::A;

    MeleeActionKey InitialMeleeActionKey() const override { return initialMeleeActionKey; }
    void SetInitialMeleeActionKey(MeleeActionKey key) override { initialMeleeActionKey = key; }
};

// Ranged-combat settings seams (no implementation in this system).
enum class FireMode : int32_t { None = 0, Single = 1, Burst = 2, Auto = 3 };
enum class HipFireType : int32_t { None = 0, Shoot = 1 };

class IAmmoSettings {
public:
    virtual ~IAmmoSettings() = default;
    virtual int BurstAmount() const = 0;
};

class IShooterWeaponSettings {
public:
    virtual ~IShooterWeaponSettings() = default;
    virtual AmmoAsset GetFirstAmmo() const = 0;
    // The fire mode of `ammo` in the run-time table; nothing when it has no entry.
    virtual std::optional<FireMode> GetFireMode(const AmmoAsset& ammo) const = 0;
    virtual std::string GetFireModeDisplayName(const AmmoAsset& ammo, FireMode mode) const = 0;
    virtual const IAmmoSettings* GetAmmoSettings(const AmmoAsset& ammo) const = 0;
    virtual AmmoAsset CycleToNextAmmo(const AmmoAsset& current, bool reverse) = 0;
    virtual void CycleToNextFireMode(const AmmoAsset& ammo, bool reverse) = 0;
    virtual bool IsAmmoAimable(const AmmoAsset& ammo) const = 0;
    virtual bool IsHipFireTypeShoot(const AmmoAsset& ammo) const = 0;
};

// One stash entry.
class EquippableWeapon {
public:
    static constexpr int MINIMUM_BURST_AMOUNT = 1;

    int32_t instanceId = 0;  // the weapon asset's identity
    WeaponAsset weapon;
    AmmoAsset ammo;  // ranged combat only
    std::shared_ptr<WeaponSettings> weaponSettings;

    std::shared_ptr<MeleeWeaponSettings> GetMeleeWeaponSettings() const {
        return std::dynamic_pointer_cast<MeleeWeaponSettings>(weaponSettings);
    }
    IShooterWeaponSettings* ShooterWeaponSettings() const {
        return dynamic_cast<IShooterWeaponSettings*>(weaponSettings.get());
    }
    void Initialize() {
        if (!ammo) ammo = GetFirstAmmo();
    }
    AmmoAsset GetFirstAmmo() const;
    FireMode GetFireMode() const;
    bool IsInAutoFireMode() const { return GetFireMode() == FireMode::Auto; }
    std::string GetFireModeDisplayName() const;
    int GetBurstAmount() const;
    bool CycleToNextAmmo(bool reverse);
    bool CycleToNextFireMode(bool reverse);
    bool IsAmmoAimable() const;
    bool IsHipFireTypeShoot() const;
};
using EquippableWeaponRef = std::shared_ptr<EquippableWeapon>;

// The weapon display; each setter writes only into the elements assigned.
class WeaponStashUi : public platform::Component {
public:
    platform::Ref<platform::Text> weaponNameText, weaponDescriptionText, ammoNameText, ammoDescriptionText,
        ammoInClipText, ammoMaxClipText, ammoInStorageText, fireModeText;

    void SetWeapon(const std::string& weaponName, const std::optional<std::string>& weaponDescription);
    void RemoveAmmoClipAndStorage();
    void SetAmmo(const std::string& name, const std::optional<std::string>& description);
    void SetAmmoInClip(int ammoID, int amount);
    void SetAmmoInStorage(int ammoID, int amount);
    void SetAmmoMaxClipText(const std::string& text);
    void SetFireMode(const std::string& fireModeName);
};

// Marks the scene's weapon display; the live hook that became live last counts.
class HookWeaponStashUi : public platform::Component {
public:
    static HookWeaponStashUi* Instance();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

// The melee seam.
class ICharacterMelee {
public:
    virtual ~ICharacterMelee() = default;
    virtual WeaponAsset CurrentWeapon() const = 0;
    virtual WeaponAsset CurrentShield() const = 0;
    virtual bool IsBlocking() const = 0;
    virtual void SetCharacterMelee(platform::Component* component) = 0;
    virtual platform::Routine Sheathe() = 0;
    virtual platform::Routine Draw(WeaponAsset meleeWeapon, WeaponAsset shield) = 0;
    virtual void TakeWeapon() = 0;
    virtual std::string GetWeaponName(const WeaponAsset& weapon) const = 0;
    virtual std::string GetWeaponDescription(const WeaponAsset& weapon) const = 0;
    virtual bool IsMeleeWeapon(const WeaponAsset& weapon) const = 0;
    virtual void Attack(const EquippableWeapon& weapon) = 0;
    virtual void StartBlocking() = 0;
    virtual void StopBlocking() = 0;
    virtual void SetInvincibility(float seconds) = 0;
};

class WeaponStash : public platform::Component {
public:
    platform::ObjectSelector character;  // default the player
    platform::Ref<WeaponStashUi> weaponStashUi;
    EquippableWeaponRef equippedWeapon;
    std::vector<EquippableWeaponRef> weapons;
    std::shared_ptr<ICharacterShooter> characterShooter;
    std::shared_ptr<ICharacterMelee> characterMelee;  // made at start
    platform::Event<const WeaponAsset&, const AmmoAsset&> weaponChangedEvent;

    EquippableWeapon* EquippedWeapon() const { return equippedWeapon.get(); }
    void SetEquippedWeapon(EquippableWeaponRef entry) { equippedWeapon = std::move(entry); }
    ICharacterShooter* CharacterShooter();  // made on first use; none in this system
    bool IsArmedWithShooterWeapon() const;
    bool IsArmedWithMeleeWeapon() const;
    bool IsAutoShooting() const;
    bool IsShooterFreeToAct() const;
    bool IsAiming() const;
    bool IsAmmoAimable() const;
    bool CatAttackWithShooterWeapon() const;

    platform::Routine GiveWeapon(WeaponAsset weapon, AmmoAsset ammo, std::shared_ptr<WeaponSettings> weaponSettings);
    platform::Routine TakeWeapon(WeaponAsset weapon);
    platform::Routine TakeCurrentWeapon();
    platform::Routine CycleToNextWeapon(bool isReverseSelection);
    platform::Routine DrawMelee();
    platform::Routine ToggleDrawnMeleeWeapon();
    platform::Routine Attack();
    platform::Routine StopAttacking();
    void StartBlocking();
    void StopBlocking();
    void SetMeleeInvincibility(float seconds);
    bool HasWeaponDrawn() const;
    bool CanChangeWeapon() const;
    bool IsMeleeWeapon(const WeaponAsset& weapon) const;
    bool IsShooterWeapon(const WeaponAsset& weapon) const;
    void InitializeCharacterShooter();
    // Ranged combat only; without a shooter each ends at once.
    platform::Routine DrawShooter();
    platform::Routine ToggleDrawnShooterWeapon();
    platform::Routine CycleToNextAmmo(bool reverseSelection);
    platform::Routine CycleToNextFireMode(bool reverseSelection);
    platform::Routine Reload();
    void StartAiming();
    void StopAiming();
    void StartChargedShot();
    void ExecuteChargedShot();
    void StopAttackingInstant();

    void UpdateStashedWeaponUi(const EquippableWeapon* entry);

protected:
    void Start() override;
    void OnDestroy() override;

private:
    int ammoListener = 0, clipListener = 0, storageListener = 0;
    bool shooterInitialized = false;
};

// Visual-scripting actions on the stash of the selected object (default: the player).
class GiveMeleeWeaponAction : public platform::ActionBase<GiveMeleeWeaponAction> {
public:
    platform::ObjectSelector weaponWielder;
    Korvane::Melee::MeleeWeaponRef meleeWeapon;
    std::shared_ptr<MeleeWeaponSettings> meleeWeaponSettings;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class TakeMeleeWeaponAction : public platform::ActionBase<TakeMeleeWeaponAction> {
public:
    platform::ObjectSelector weaponWielder;
    Korvane::Melee::MeleeWeaponRef meleeWeapon;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class TakeCurrentWeaponAction : public platform::ActionBase<TakeCurrentWeaponAction> {
public:
    platform::ObjectSelector weaponWielder;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class DrawMeleeWeaponFromStashAction : public platform::ActionBase<DrawMeleeWeaponFromStashAction> {
public:
    platform::ObjectSelector weaponWielder;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class CycleToNextWeaponAction : public platform::ActionBase<CycleToNextWeaponAction> {
public:
    platform::ObjectSelector targetObject;
    bool reverseSelection = false;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class CycleToNextAmmoAction : public platform::ActionBase<CycleToNextAmmoAction> {
public:
    platform::ObjectSelector targetObject;
    bool reverseSelection = false;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class CycleToNextFireModeAction : public platform::ActionBase<CycleToNextFireModeAction> {
public:
    platform::ObjectSelector targetObject;
    bool reverseSelection = false;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

class AttackWithEquippedWeaponAction : public platform::ActionBase<AttackWithEquippedWeaponAction> {
public:
    platform::ObjectSelector targetObject;
    bool InstantExecute(platform::SceneObject* target) override;
};

class StopAttackingWithEquippedWeaponAction : public platform::ActionBase<StopAttackingWithEquippedWeaponAction> {
public:
    platform::ObjectSelector targetObject;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

}  // namespace Brastoke::Combat

namespace Brastoke::MeleeCombat::Core::Integrations {

// The melee seam over the melee character.
class CharacterMeleeAdapter : public Combat::ICharacterMelee {
public:
    platform::Ref<Korvane::Melee::CharacterMelee> characterMelee;

    // Stash keys to the melee character's keys (one to one).
    static Korvane::Melee::ActionKey MapActionKey(Combat::MeleeActionKey key);

    Combat::WeaponAsset CurrentWeapon() const override;
    Combat::WeaponAsset CurrentShield() const override;
    bool IsBlocking() const override;
    void SetCharacterMelee(platform::Component* component) override;
    platform::Routine Sheathe() override;
    platform::Routine Draw(Combat::WeaponAsset meleeWeapon, Combat::WeaponAsset shield) override;
    void TakeWeapon() override;
    std::string GetWeaponName(const Combat::WeaponAsset& weapon) const override;
    std::string GetWeaponDescription(const Combat::WeaponAsset& weapon) const override;
    bool IsMeleeWeapon(const Combat::WeaponAsset& weapon) const override;
    // With no melee settings on the entry the attack uses key A.
    void Attack(const Combat::EquippableWeapon& weapon) override;
    void StartBlocking() override;
    void StopBlocking() override;
    void SetInvincibility(float seconds) override;
};

}  // namespace Brastoke::MeleeCombat::Core::Integrations
