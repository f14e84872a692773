// What the stage and side-quest scripts share: finding the scene's parts,
// the hero put in with its potion buttons, and which foes fight at once.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"

namespace arena {

// The first object named `name` below `root` (inactive ones too), or null.
platform::SceneObject* Below(platform::SceneObject* root, const std::string& name);
// The scene's interface root.
platform::SceneObject* Canvas(platform::World& world);
// The panel `name` under the canvas, or null.
platform::SceneObject* CanvasPanel(platform::World& world, const std::string& name);
void Show(platform::SceneObject* o);
void Hide(platform::SceneObject* o);
bool Shown(platform::SceneObject* o);  // active in the hierarchy
// A global variable as an integer (0 unset).
int Variable(const char* name);

// The hero at the origin facing +z, its potion wishes pressing the scene's
// potion buttons, and each potion button also giving the potion's status effect.
platform::SceneObject& PlaceHero(platform::World& world, bool automatic);

// The nearest `maxEngaged` standing foes (active, not defeated) fight the
// hero; the others keep their distance. False when none stands.
bool EngageNearest(platform::SceneObject* hero, const std::vector<platform::Ref<platform::SceneObject>>& foes,
                   int maxEngaged);

// Fills the side quest scene `name` ("G1".."G4"; others: nothing) with the
// hero, its foes and their referee.
void PopulateQuest(platform::World& world, const std::string& name, bool automaticHero);

}  // namespace arena
