// The keys of a terminal and what they mean to the fight: movement, attack,
// block, evade, draw, drop and the three targeting keys, injected through
// platform::Input so that the attacker and the targeter read them exactly as
// they read a keyboard and a mouse.
//
// A terminal reports key presses (and their auto-repeats) but never a
// release, so a movement key counts as held for `firstHold` seconds after its
// first press and `repeatHold` seconds after each repeat; the block button is
// a toggle: one press raises the guard, the next lowers it.
//
//   w a s d, arrows   move (up the screen is the world's forward, +z)
//   j, space          attack (the attacker's melee attack control)
//   k                 block on / off
//   l                 evade
//   e                 draw or sheathe
//   t                 drop the weapon
//   q, c, z           target lock on / off, next target, previous target
#pragma once

#include <glm/glm.hpp>
#include <string>

#include "frontend/facts.h"
#include "platform/engine/input.h"

namespace terminal {

// One key as a terminal reports it.
struct Key {
    enum class Kind { Char, Up, Down, Left, Right, Enter, Escape, Backspace, PageUp, PageDown, Resize };
    Kind kind = Kind::Char;
    std::string text;  // Kind::Char: the character, UTF-8

    static Key Char(std::string text) { return {Kind::Char, std::move(text)}; }
    static Key Of(Kind kind) { return {kind, {}}; }
    bool Is(char c) const { return kind == Kind::Char && text.size() == 1 && text[0] == c; }
};

// The platform codes the fight's controls are read from: the defaults of the
// attacker and the targeter, or the player's own (frontend::ReadFightCodes).
using FightKeys = frontend::FightCodes;

class Controls {
public:
    FightKeys keys;
    double firstHold = 0.55;   // s a first press of a movement key holds it (covers the repeat delay)
    double repeatHold = 0.15;  // s each repeat extends it

    // Takes a key of the fight at real time `now` (s); false when it is none.
    bool OnKey(const Key& key, double now);
    // Before each frame: the held movement keys, the axes and the guard, as of `now`.
    void Apply(double now);
    // Lets go of everything (leaving a fight, quitting).
    void ReleaseAll();

    // The movement now: x right, y forward; each -1, 0 or 1.
    glm::ivec2 Direction() const { return direction; }
    bool Blocking() const { return blocking; }

private:
    enum { kUp, kDown, kLeft, kRight, kDirections };
    void Hold(int which, double now);
    double until[kDirections] = {-1, -1, -1, -1};
    bool held[kDirections] = {false, false, false, false};
    glm::ivec2 direction{0};
    bool blocking = false;
    bool blockChanged = false;
};

// The platform key codes each movement direction holds (letter and arrow).
platform::KeyCode MovementLetter(int direction);

}  // namespace terminal
