/*
 * Runs the dash action and registers it for content. Executing it finds a character for the
 * target, turns the chosen direction into a world vector and passes it with the three evaluated
 * numbers to the locomotion, which carries out the movement. Registration ties the type name to a
 * callback that reads the action's fields.
 */
#include "platform/character/dash.h"

#include "platform/character/character.h"
#include "platform/framework/registry.h"

namespace platform {

bool ActionCharacterDash::InstantExecute(SceneObject* target) {
    Character* found = character.GetComponent<Character>(target);
    if (!found) return true;
    SceneObject& self = found->Owner();
    glm::vec3 way(0.0f);
    switch (direction) {
        // This is zero while the character is still, which Dash replaces with the character's
        // forward.
        case Direction::MovementDirection: way = found->characterLocomotion.MovementDirection(); break;
        case Direction::CharacterForward: way = self.Forward(); break;
        case Direction::CharacterBackward: way = -self.Forward(); break;
        case Direction::CharacterLeft: way = -self.Right(); break;
        case Direction::CharacterRight: way = self.Right(); break;
    }
    // A zero direction dashes along the character's forward.
    found->characterLocomotion.Dash(way, impulse.GetValue(target), duration.GetValue(target), drag.GetValue(target));
    return true;
}

void RegisterCharacterTypes() {
    // Static storage lets the reader callback use the table without capturing it, and keeps it
    // alive after this function has returned.
    static const EnumNames<ActionCharacterDash::Direction> kDirections{{
        {"MovementDirection", ActionCharacterDash::Direction::MovementDirection},
        {"CharacterForward", ActionCharacterDash::Direction::CharacterForward},
        {"CharacterBackward", ActionCharacterDash::Direction::CharacterBackward},
        {"CharacterLeft", ActionCharacterDash::Direction::CharacterLeft},
        {"CharacterRight", ActionCharacterDash::Direction::CharacterRight},
    }};
    if (Registry::Actions().Has("ActionCharacterDash")) return;
    Registry::Actions().Register<ActionCharacterDash>(
        "ActionCharacterDash", [](ActionCharacterDash& a, ContentReader& r) {
            r.Field("character", a.character);
            r.Field("direction", a.direction, kDirections);
            r.Field("impulse", a.impulse);
            r.Field("duration", a.duration);
            r.Field("drag", a.drag);
        });
}

}  // namespace platform
