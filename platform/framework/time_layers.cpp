/*
 * Keeps the scales in a process-wide map that outlives any world; a change stores its factor first
 * and then hands the product to the current world, if there is one.
 */
#include "platform/framework/time_layers.h"

#include <algorithm>
#include <map>

#include "platform/engine/world.h"

namespace platform::TimeLayers {
namespace {
std::map<int, float>& Layers() {
    static std::map<int, float> layers;
    return layers;
}
}  // namespace

void SetTimeScale(float scale, int layer) {
    Layers()[layer] = std::max(0.0f, scale);
    Apply();
}

float GetTimeScale(int layer) {
    auto it = Layers().find(layer);
    // Uses find because operator[] would insert the layer with scale 0 and stop time.
    return it == Layers().end() ? 1.0f : it->second;
}

double Combined() {
    double product = 1.0;
    for (const auto& [layer, scale] : Layers()) product *= scale;
    return product;
}

void Apply() {
    if (World* world = World::CurrentOrNull()) world->SetTimeScale(Combined());
}

void Reset() {
    Layers().clear();
    Apply();
}

}  // namespace platform::TimeLayers
