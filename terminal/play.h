// varkun play: the game in a terminal. Starts the game as the program does
// (the start scene, against the embedded cloud in the data folder), then runs
// in real time: each frame reads the keys without waiting, steps the world by
// the wall-clock time since the last frame, and draws the Screen model with
// ncurses. q or Esc (Esc only, inside a fight) quits; so do SIGINT and
// SIGTERM. The terminal is restored on every way out.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/world.h"

namespace terminal {

struct PlayOptions {
    std::string dataDir;         // data folder; empty: the default one
    std::string systemLanguage;  // the device's language as a locale (tr_TR, en_US); empty: as it is
    int fps = 30;                // frames a second, 1..240
    // Run once the scenes are registered, before the start scene loads (the
    // program fills the stage scenes with the fighters and reads their
    // content here). False ends the session with status 1; it logs why.
    std::function<bool(platform::World&)> setUpWorld;
};

// The exit status: 0 after quitting, 128 + the signal after SIGINT or SIGTERM, 1 when
// the terminal cannot be used, 2 for bad options.
int PlayMain(const PlayOptions& options);

}  // namespace terminal
