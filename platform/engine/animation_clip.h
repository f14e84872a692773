// Animation clips as assets: a name and a length. Shared, read-only; the clip
// player (presentation) and the character's animation part play them by name.
#pragma once

#include <string>

namespace platform {

// What a clip does at its end.
enum class WrapMode {
    Default = 0,       // the player's own wrap mode (Once when that is Default too)
    Once = 1,          // stop at the end and rewind
    Loop = 2,          // start over
    PingPong = 4,      // run back and forth; keeps playing
    ClampForever = 8,  // hold the last frame; keeps playing
};

struct AnimationClip {
    std::string name;                      // how the clip is played
    double length = 0.0;                   // s at speed 1
    WrapMode wrapMode = WrapMode::Default;
};

}  // namespace platform
