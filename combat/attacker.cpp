/*
 * Turns each frame's key state into calls on one WeaponStash. Start finds the stash, or adds one,
 * and takes the character beside it; Update then picks the shooter or the melee controls by what
 * is armed. Operations that span frames come back as routines for StartRoutine, and the others are
 * plain calls. Without a stash Update does nothing.
 */
#include "combat/attacker.h"

#include "combat/cameras.h"

namespace Brastoke::Combat {

// References already set are kept. The character is looked up on the stash's object, which need
// not be the attacker's own.
void Attacker::Start() {
    platform::SceneObject* stashObject = weaponStashObject.Get(&Owner());
    if (!weaponStash && stashObject) {
        WeaponStash* found = stashObject->GetComponent<WeaponStash>();
        weaponStash = found ? found : &stashObject->AddComponent<WeaponStash>();
    }
    if (!character && stashObject) character = stashObject->GetComponent<platform::Character>();
}

// True tells Update that the press went into dropping, so no other control is read in that frame.
bool Attacker::DropControl(WeaponStash& stash) {
    if (!dropWeaponKey.IsDown()) return false;
    StartRoutine(stash.TakeCurrentWeapon());
    return true;
}

void Attacker::Update() {
    WeaponStash* stash = weaponStash.Get();
    if (!stash) return;
    // Both control sets use E and the left button by default; the return keeps one press from
    // driving both. When the shooter is not free to act, the melee test below still runs.
    if (stash->IsShooterFreeToAct() && stash->IsArmedWithShooterWeapon()) {
        if (!DropControl(*stash)) ShooterControls(*stash);
        return;
    }
    if (stash->IsArmedWithMeleeWeapon() && !DropControl(*stash)) MeleeControls(*stash);
}

void Attacker::MeleeControls(WeaponStash& stash) {
    if (unsheatheWeaponKey.IsDown()) StartRoutine(stash.ToggleDrawnMeleeWeapon());
    if (blockKey.IsDown()) stash.StartBlocking();
    if (blockKey.IsUp()) stash.StopBlocking();
    if (meleeAttackKey.IsDown()) StartRoutine(stash.Attack());
    if (evadeKey.IsDown()) {
        stash.SetMeleeInvincibility(evasionInvincibilityDuration);
        if (platform::ActionList* dash = actionCharacterDash.Get()) dash->Execute(&stash.Owner());
    }
}

void Attacker::SetCanRun(bool value) {
    if (platform::Character* c = character.Get()) c->characterLocomotion.canRun = value;
}

void Attacker::ShooterControls(WeaponStash& stash) {
    if (drawWeaponKey.IsDown()) StartRoutine(stash.ToggleDrawnShooterWeapon());
    if (stash.IsAmmoAimable()) {
        // The headless platform has no cursor lock; locking and unlocking it is left to the front end.
        if (aimKey.IsDown()) {
            stash.StartAiming();
            if (!canRunWhileAiming) SetCanRun(false);
            if (zoomInWhileAiming)
                StartRoutine(CameraManager::ChangeFieldOfView(zoomInAimingFieldOfView,
                                                              zoomInAimingTransitionDurationInSeconds));
        }
        if (aimKey.IsUp()) {
            if (zoomInWhileAiming)
                StartRoutine(CameraManager::ChangeFieldOfView(zoomOutAimingFieldOfView,
                                                              zoomOutAimingTransitionDurationInSeconds));
            stash.StopAiming();
            SetCanRun(true);
        }
    }
    if (!shooterAttackKey.IsHeld() && stash.IsAutoShooting()) StartRoutine(stash.StopAttacking());
    if (shooterAttackKey.IsDown()) {
        stash.StartChargedShot();
        StartRoutine(stash.Attack());
    }
    // Release ends what the press began: the attack is stopped first, then the charged shot is
    // executed.
    if (shooterAttackKey.IsUp()) {
        stash.StopAttackingInstant();
        stash.ExecuteChargedShot();
    }
    // At most one of these starts in a frame; cycling ammo comes first, reloading last.
    if (cycleAmmoKey.IsDown())
        StartRoutine(stash.CycleToNextAmmo(false));
    else if (cycleFireModeKey.IsDown())
        StartRoutine(stash.CycleToNextFireMode(false));
    else if (cycleWeaponKey.IsDown())
        StartRoutine(stash.CycleToNextWeapon(false));
    else if (reloadAmmoKey.IsDown())
        StartRoutine(stash.Reload());
}

}  // namespace Brastoke::Combat
