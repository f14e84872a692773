// The game's scenes, registered with the world by name. The start scene holds
// the game manager and its three panels; the menus are minimal for now.
#pragma once

#include "platform/engine/world.h"

namespace game {

inline constexpr const char* kStartingScene = "StartingScene";
inline constexpr const char* kMainMenu = "Main Menu";
inline constexpr const char* kMainMenuEN = "Main Menu EN";
inline constexpr const char* kLobby = "Lobby";

void RegisterScenes(platform::World& world);

}  // namespace game
