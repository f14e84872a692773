// The menus, driven headless: runs the start-up flow against the embedded
// cloud, then reads commands, one a line, and answers on `out`:
//
//   press NAME        click the active button NAME (a name or a path a/b/c)
//   type NAME TEXT    set the text of the input field NAME (TEXT may be empty)
//   wait SECONDS      step game time in frames of 1/64 s
//   show              the scene, its visible panels, texts, buttons and icons
//   buttons           the active buttons
//   state             the player state
//   network on|off    the device's network
//   help, quit        (end of input quits too)
//
// Every frame waits for the account service's answers to the calls made in
// it, so a script gives the same output on every run. Press and type step two
// frames (1/32 s of game time): the one in which the click or the typing
// happens and the one in which what it showed starts. Lines starting with "#" are
// comments. Mistakes print a line starting "error:" and the session goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/world.h"
#include "platform/services/auth_service.h"
#include "platform/services/tree_database.h"

namespace cloud {
struct Backend;
}

namespace scenes {

struct MenuOptions {
    std::string dataDir;          // data folder; empty: the default one
    bool markup = false;          // show the texts' inline markup instead of removing it
    bool offline = false;         // start with no network
    std::string systemLanguage;   // the device's language as a locale (tr_TR, de_DE); empty: as it is
    std::string ads = "ready";    // rewarded adverts: "ready", "never" (none available) or "fail" (never rewarded)
    double startTimeout = 30.0;   // s of game time the start-up may take before the commands are read anyway
    bool echo = false;            // print each command, after "> ", before its answer
    // Run once the scenes are registered, before the start scene loads (the
    // program puts the fighters into the stage and quest scenes here). False
    // ends the session with status 1; it logs why.
    std::function<bool(platform::World&)> setUpWorld;

    // For tests and reproducible sessions.
    std::optional<int> seed;                      // random numbers (names of new players, captive positions)
    std::function<int64_t()> serverClock;         // the cloud's time in ms since 1970 UTC; empty: the system clock
    std::optional<int> localOffsetMinutes;        // the device's time zone; empty: the system's
    bool cheapPasswordHashing = false;            // the lowest password-hash cost
    // A cloud server's services (varkun --cloud) in place of the embedded store; both or neither.
    std::shared_ptr<platform::TreeDatabase> database;
    std::shared_ptr<platform::AuthService> auth;

    // For programs built on the driver (autoplay, scenarios).
    std::function<void(cloud::Backend&)> adjustBackend;  // sees the services just before they are installed
};

// Runs a session; the exit status: 0 after quit or the end of input, 1 when
// the cloud store cannot be opened or the world cannot be set up, 2 for bad options.
int MenuMain(std::istream& in, std::ostream& out, const MenuOptions& options);
// The same with the commands from `next`, asked for one line at a time once
// the start-up is done (false: no more commands). A program that chooses each
// command by what the game shows reads the world it was given in setUpWorld.
int MenuMain(const std::function<bool(std::string& line)>& next, std::ostream& out, const MenuOptions& options);

// What `show` and `buttons` print, for any world: the texts as the game holds
// them, inline markup included, or with `plain` that markup removed.
void DescribeScene(platform::World& world, std::ostream& out, bool plain = false);
void ListButtons(platform::World& world, std::ostream& out, bool plain = false);
// `text` without the inline markup of the game's texts (<color=NAME> ..
// </color>, <b>, <i>, <u>, <size=N>); any other "<" stays.
std::string PlainText(std::string_view text);

}  // namespace scenes
