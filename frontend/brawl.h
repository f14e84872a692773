// A crowd fight for measuring a front end's frame under load: the automatic
// hero and armed guards from the authored content fighting in one world. The
// guards stand in a widening spiral round the hero, so some fight at once and
// the rest close in; nobody falls within any run of a benchmark. The script
// types must be registered before one is made (as arena::LoadContent needs).
#pragma once

#include "platform/engine/world.h"

namespace frontend {

struct Brawl {
    static constexpr double kFrame = 1.0 / 64;  // the world's fixed step, and the step a frame plays

    // The hero and `guards` guards (the content read from arena::DefaultContentFolder()).
    explicit Brawl(int guards = 19);

    platform::World world;
    bool loaded = false;  // false: the content was not found or is faulty, and the world holds no fighters
};

}  // namespace frontend
