// What every scene shares: the interface canvas and the broadcast banners;
// what every fighting scene shares: the potion buttons.
#pragma once

#include <functional>

#include "platform/engine/scene_object.h"
#include "scenes/widgets.h"

namespace scenes {

// The scene's language: the player's (Turkish exactly when the game manager says so).
Ui SceneUi(platform::World& world);
// The root "Canvas": its scaler sized to the screen's shape, and the sound
// preference applied when the scene starts.
platform::SceneObject& Canvas(const Ui& ui);
// The four banner panels of a deed broadcast by any player, under `canvas`.
void Banners(const Ui& ui, platform::SceneObject& canvas);
// The three potion buttons of a fighting scene, each with its count. A
// potion is used while its count (the scene's variable) is above 0: the
// count goes down by one and the game manager follows (the UsePot action).
void PotionBar(const Ui& ui, platform::SceneObject& canvas);
// Who drinks from the potion bar `bar`: while `isDown` answers true the
// buttons are disabled, say why, and a press drinks nothing.
void SetPotionDrinker(platform::SceneObject& bar, std::function<bool()> isDown);
// A "menu" button back to the main menu of the player's language.
platform::Button& MenuButton(const Ui& ui, platform::SceneObject* parent);

}  // namespace scenes
