// The attacker: keyboard and mouse input turned into weapon-stash operations
// for a fighter (draw or sheathe, attack, block while held, evade, drop), plus
// the ranged-combat controls, which only run with a shooter.
//
// Everything is decided each frame in Update from the stash and the controls;
// the routines it starts run on the attacker and end with it.
#pragma once

#include "combat/weapon_stash.h"
#include "platform/character/character.h"
#include "platform/engine/component.h"
#include "platform/engine/input.h"
#include "platform/framework/action_list.h"
#include "platform/framework/selectors.h"

namespace Brastoke::Combat {

enum class MouseButton : int32_t { Left = 323, Right = 324, Middle = 325 };

// A control that is either a keyboard key or a mouse button.
struct UserInputKey {
    bool useMouseButton = false;
    MouseButton mouseButton = MouseButton::Left;
    platform::KeyCode keyCode = platform::KeyCode::A;

    UserInputKey() = default;
    UserInputKey(MouseButton button) : useMouseButton(true), mouseButton(button) {}  // NOLINT
    UserInputKey(platform::KeyCode key) : keyCode(key) {}                            // NOLINT

    platform::KeyCode FinalKeyCode() const {
        return useMouseButton ? static_cast<platform::KeyCode>(mouseButton) : keyCode;
    }
    bool IsDown() const { return platform::Input::GetKeyDown(FinalKeyCode()); }
    bool IsUp() const { return platform::Input::GetKeyUp(FinalKeyCode()); }
    bool IsHeld() const { return platform::Input::GetKey(FinalKeyCode()); }
};

class Attacker : public platform::Component {
public:
    platform::ObjectSelector weaponStashObject;  // default the player
    UserInputKey shooterAttackKey{MouseButton::Left};
    UserInputKey aimKey{MouseButton::Right};
    bool canRunWhileAiming = false;
    bool zoomInWhileAiming = true;
    float zoomInAimingFieldOfView = 40.0f;
    float zoomInAimingTransitionDurationInSeconds = 0.5f;
    float zoomOutAimingFieldOfView = 40.0f;
    float zoomOutAimingTransitionDurationInSeconds = 0.5f;
    UserInputKey drawWeaponKey{platform::KeyCode::E};
    UserInputKey cycleAmmoKey{platform::KeyCode::B};
    UserInputKey cycleFireModeKey{platform::KeyCode::N};
    UserInputKey cycleWeaponKey{platform::KeyCode::Tab};
    UserInputKey reloadAmmoKey{platform::KeyCode::R};
    UserInputKey dropWeaponKey{platform::KeyCode::T};
    UserInputKey meleeAttackKey{MouseButton::Left};
    UserInputKey unsheatheWeaponKey{platform::KeyCode::E};
    UserInputKey blockKey{MouseButton::Right};
    UserInputKey evadeKey{platform::KeyCode::LeftShift};
    float evasionInvincibilityDuration = 0.5f;
    platform::Ref<platform::ActionList> actionCharacterDash;

    platform::Ref<WeaponStash> weaponStash;
    platform::Ref<platform::Character> character;

protected:
    void Start() override;
    void Update() override;

private:
    bool DropControl(WeaponStash& stash);
    void MeleeControls(WeaponStash& stash);
    void ShooterControls(WeaponStash& stash);
    void SetCanRun(bool value);
};

}  // namespace Brastoke::Combat
