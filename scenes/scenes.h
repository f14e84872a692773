// Every scene of the game, built by code and registered with the world by
// name: the start scene, the two main menus, the lobby, the side quests
// "G1".."G4" and the castle stages "0".."4".
//
// A scene's screens are named objects: panels (tag "Panel"), buttons (a
// platform::Button with its caption as a platform::Text on the same object),
// texts, input fields and icons (tag "Icon"), so that a front end or a test
// can find, read and press them. The fighting inside the quest and stage
// scenes is not built here: each of them carries the components that start
// and end it, and a "debug win" and a "debug lose" button that finish it the
// way its scripts do.
#pragma once

#include <string>

#include "cloud/store.h"
#include "platform/engine/world.h"

namespace scenes {

// The version text this build's main menu compares with the cloud's.
inline constexpr const char* kGameVersion = cloud::kBuildVersion;

// Registers every scene; replaces scenes registered before under the same names.
void RegisterAll(platform::World& world);

// The builders, one a scene (RegisterAll uses them).
void BuildStartingScene(platform::World& world);
void BuildMainMenu(platform::World& world, bool turkish);  // "Main Menu" (Turkish), "Main Menu EN"
void BuildLobby(platform::World& world);
void BuildRebellion(platform::World& world);     // "G1"
void BuildCaptiveRescue(platform::World& world); // "G2"
void BuildDuel(platform::World& world);          // "G3"
void BuildRaid(platform::World& world);          // "G4"
void BuildStage(platform::World& world, int stage);  // "0".."4"

// The title a player reads for a scene: "Kulacahisar Castle, stage 1 of 5"
// (the stage the loading screen chose), "Rebellion", "Main menu"; in Turkish
// when the game is. An unknown scene: its name.
std::string SceneTitle(const std::string& scene);

// The main menu of the player's language ("Main Menu" when it is Turkish).
std::string MenuSceneName();
// Loads that menu in `world`.
void LoadMenu(platform::World& world);

}  // namespace scenes
