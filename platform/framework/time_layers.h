// Numbered time-scale layers. Each layer holds a scale (default 1); the
// engine's time scale is the product of all layers, so independent slow-downs
// stack (a hit pause at 0.1 on layer 80 during a 0.5 slow motion on layer 200
// runs the game at 0.05) and each restores only its own factor. Layers in
// use: 80 (melee hit pause), 200, 201, 202 (combat and menus).
//
// Every change is applied at once to the current world (World::SetTimeScale).
// Negative scales are clamped to 0.
#pragma once

namespace platform::TimeLayers {

void SetTimeScale(float scale, int layer);
float GetTimeScale(int layer);  // 1 for a layer never set
double Combined();              // the product of every layer
void Apply();                   // re-applies the product to the current world
void Reset();                   // every layer back to 1 (and applied)

}  // namespace platform::TimeLayers
