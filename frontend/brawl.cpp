/*
 * Sets up the whole fight in the constructor: content first, then the shared clock, random and
 * variable state, then the hero, and last the guards, whose building takes the finished hero.
 */
#include "frontend/brawl.h"

#include <cmath>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "platform/engine/random.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"

namespace frontend {

Brawl::Brawl(int guards) {
    loaded = arena::LoadContent(arena::DefaultContentFolder());
    if (!loaded) return;
    platform::TimeLayers::Reset();
    // A fixed seed starts each brawl from the same random state.
    platform::Random::InitState(7);
    platform::GlobalVariables::Clear();
    platform::GlobalVariables::Set("Can", 1.0e6);  // the hero outlasts any run of a benchmark
    platform::GlobalVariables::Set("MinD", 1.0);
    platform::GlobalVariables::Set("MaxD", 2.0);
    platform::GlobalVariables::Set("Critx", 1.0);
    world.SetFixedDeltaTime(kFrame);
    arena::FighterPlan heroPlan;
    heroPlan.name = "Hero";
    platform::SceneObject& hero = arena::BuildHero(world, heroPlan, true);
    std::vector<platform::Ref<platform::SceneObject>> foes;
    for (int i = 0; i < guards; ++i) {
        arena::FighterPlan plan;
        plan.name = "Guard" + std::to_string(i);
        const float a = static_cast<float>(i) * 0.33f;
        // Guard 0 stands 3 units out at angle 0, guard 18 stands 12 out at 5.94 radians, just
        // short of a full turn.
        plan.position = {std::cos(a) * (3.0f + i * 0.5f), 0.0f, std::sin(a) * (3.0f + i * 0.5f)};
        plan.maxHealth = 1.0e6f;
        foes.emplace_back(&arena::BuildGuard(world, plan, hero));
    }
    hero.GetComponent<arena::FighterBrain>()->foes = foes;
}

}  // namespace frontend
