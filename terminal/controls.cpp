/*
 * Turns key presses that arrive without releases into held game input. OnKey gives a direction a
 * deadline, toggles blocking or taps an action key at once; Apply then presses or releases the
 * movement keys by comparing deadlines with the time, and sets the axes. Both must be given times
 * from the same clock. ReleaseAll drops the held state without waiting for a deadline.
 */
#include "terminal/controls.h"

namespace terminal {
namespace {

using platform::KeyCode;
namespace Input = platform::Input;

// This table and the two below are indexed by direction and must keep one order: up, down, left,
// right.
constexpr KeyCode kLetters[] = {KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D};
constexpr KeyCode kArrows[] = {KeyCode::UpArrow, KeyCode::DownArrow, KeyCode::LeftArrow, KeyCode::RightArrow};
constexpr int kOpposite[] = {1, 0, 3, 2};

}  // namespace

// The mask wraps any number into the table: 5 gives S and -1 gives D.
platform::KeyCode MovementLetter(int direction) { return kLetters[direction & 3]; }

void Controls::Hold(int which, double now) {
    // A press while the direction is still held counts as a repeat and gets repeatHold; a fresh
    // one gets firstHold.
    until[which] = now + (held[which] && until[which] >= now ? repeatHold : firstHold);
    if (until[which] < now + repeatHold) until[which] = now + repeatHold;
    held[which] = true;
    // Pressing the other way lets go of this way at once.
    until[kOpposite[which]] = -1;
}

bool Controls::OnKey(const Key& key, double now) {
    switch (key.kind) {
        case Key::Kind::Up: Hold(kUp, now); return true;
        case Key::Kind::Down: Hold(kDown, now); return true;
        case Key::Kind::Left: Hold(kLeft, now); return true;
        case Key::Kind::Right: Hold(kRight, now); return true;
        case Key::Kind::Char: break;
        default: return false;
    }
    // Rejects empty and multi-byte text before the first byte is read.
    if (key.text.size() != 1) return false;
    switch (key.text[0]) {
        case 'w': case 'W': Hold(kUp, now); return true;
        case 's': case 'S': Hold(kDown, now); return true;
        case 'a': case 'A': Hold(kLeft, now); return true;
        case 'd': case 'D': Hold(kRight, now); return true;
        case 'j': case 'J': case ' ': Input::Tap(keys.attack); return true;
        case 'k': case 'K':
            // With no release to end a block, each press flips it; the key itself changes on the
            // next Apply.
            blocking = !blocking;
            blockChanged = true;
            return true;
        case 'l': case 'L': Input::Tap(keys.evade); return true;
        case 'e': case 'E': Input::Tap(keys.draw); return true;
        case 't': case 'T': Input::Tap(keys.drop); return true;
        // The targeter's default keys act when released: a tap is a press and a release.
        case 'q': case 'Q': Input::Tap(keys.lock); return true;
        case 'c': case 'C': Input::Tap(keys.next); return true;
        case 'z': case 'Z': Input::Tap(keys.previous); return true;
        default: return false;
    }
}

void Controls::Apply(double now) {
    for (int i = 0; i < kDirections; ++i) {
        const bool on = until[i] >= now;
        // Hold has already set held, so a comparison alone would miss a new press. Held keys are
        // pressed again on every call, while a release is sent once.
        if (on != held[i] || on) {
            Input::SetKey(kLetters[i], on);
            Input::SetKey(kArrows[i], on);
        }
        held[i] = on;
    }
    // Opposite directions held together would cancel to 0.
    direction = {int(held[kRight]) - int(held[kLeft]), int(held[kUp]) - int(held[kDown])};
    Input::SetAxis("Horizontal", static_cast<float>(direction.x));
    Input::SetAxis("Vertical", static_cast<float>(direction.y));
    if (blockChanged) {
        Input::SetKey(keys.block, blocking);
        blockChanged = false;
    }
}

void Controls::ReleaseAll() {
    for (int i = 0; i < kDirections; ++i) {
        until[i] = -1;
        if (held[i]) {
            Input::SetKey(kLetters[i], false);
            Input::SetKey(kArrows[i], false);
        }
        held[i] = false;
    }
    direction = {0, 0};
    Input::SetAxis("Horizontal", 0.0f);
    Input::SetAxis("Vertical", 0.0f);
    if (blocking) Input::SetKey(keys.block, false);
    blocking = false;
    blockChanged = false;
}

}  // namespace terminal
