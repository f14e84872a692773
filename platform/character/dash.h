// The dash: an action of the framework's action lists that makes a character
// burst a short way (an evade, a lunge).
#pragma once

#include "platform/framework/action.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"

namespace platform {

class ActionCharacterDash : public ActionBase<ActionCharacterDash> {
public:
    enum class Direction {
        MovementDirection = 0,  // the way the character moves (its forward while still)
        CharacterForward = 1,
        CharacterBackward = 2,
        CharacterLeft = 3,
        CharacterRight = 4,
    };

    // Designer fields; number properties are read with the list's target as invoker.
    CharacterSelector character;                        // default: the player
    Direction direction = Direction::MovementDirection;
    NumberProperty impulse{10.0};                       // m/s at the start of the dash
    NumberProperty duration{0.2};                       // s
    NumberProperty drag{5.0};                           // 1/s: the speed falls as e^(-drag·t)

    // Starts the dash and finishes at once (the character dashes over the
    // next frames); no character found: nothing.
    bool InstantExecute(SceneObject* target) override;
};

// Registers the character's action types with the framework's registry
// ("ActionCharacterDash"); calling it again does nothing.
void RegisterCharacterTypes();

}  // namespace platform
