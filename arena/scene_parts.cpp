/*
 * Finds a scene's parts by name, puts the hero in with its potion buttons connected, and chooses
 * which foes fight at a time. A missing part travels on as null, which Below, Show, Hide and Shown
 * accept, so lookups can be chained without checks. PlaceHero builds the hero first and then ties
 * its potion wishes to button clicks and the potions' scripts to status effects. EngageNearest
 * rewrites the engaged flags from the current distances, so the referees call it frame after
 * frame.
 */
#include "arena/scene_parts.h"

#include <algorithm>

#include "arena/arena.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "scenes/common.h"
#include "stats/bindings.h"

namespace arena {

using platform::SceneObject;

SceneObject* Below(SceneObject* root, const std::string& name) { return root ? root->FindChild(name) : nullptr; }

SceneObject* Canvas(platform::World& world) { return world.Find("Canvas", true); }

SceneObject* CanvasPanel(platform::World& world, const std::string& name) { return Below(Canvas(world), name); }

void Show(SceneObject* o) {
    if (o) o->SetActive(true);
}

void Hide(SceneObject* o) {
    if (o) o->SetActive(false);
}

bool Shown(SceneObject* o) { return o && !o->IsBeingDestroyed() && o->ActiveInHierarchy(); }

// The fraction is cut off, not rounded: 2.9 gives 2.
int Variable(const char* name) { return static_cast<int>(platform::GlobalVariables::GetNumber(name).value_or(0.0)); }

namespace {

// Each potion button of the scene also gives the hero the potion's status effect.
void PotionEffects(platform::World& world, SceneObject& hero) {
    const auto& db = Korvane::Stats::DatabaseStats::Load();
    const std::pair<const char*, const char*> potions[] = {
        {"HealPotScript", "e-healpot"}, {"ZerkPotScript", "e-zerkpot"}, {"SteadyPotScript", "e-steadypot"}};
    SceneObject* bar = Below(Canvas(world), "Potions");
    // The test holds a reference to the hero and is evaluated when called, so it reflects the
    // hero's state at that moment.
    if (bar) scenes::SetPotionDrinker(*bar, [fighter = platform::Ref<SceneObject>(&hero)] { return IsDefeated(fighter.Get()); });
    for (const auto& [script, effect] : potions) {
        SceneObject* o = Below(bar, script);
        auto* list = o ? o->GetComponent<platform::ActionList>() : nullptr;
        if (!list) continue;
        // Added to the script's existing actions; a potion whose script is missing was skipped
        // above.
        auto& give = list->Add<Korvane::Stats::ActionStatusEffect>();
        give.target = platform::ObjectSelector::Of(&hero);
        give.statusEffect = db.GetStatusEffect(effect);
    }
}

void PressPotion(platform::World& world, int ind) {
    static const char* const buttons[] = {"HealPot", "ZerkPot", "SteadyPot"};
    // Potions count from 1, so 2 presses "ZerkPot"; other numbers do nothing.
    if (ind < 1 || ind > 3) return;
    SceneObject* o = Below(Below(Canvas(world), "Potions"), buttons[ind - 1]);
    auto* button = o ? o->GetComponent<platform::Button>() : nullptr;
    // Clicking the real button means that a disabled potion stays unavailable to the automatic
    // hero too.
    if (button && button->IsActiveAndEnabled()) button->Click();
}

}  // namespace

SceneObject& PlaceHero(platform::World& world, bool automatic) {
    FighterPlan plan;
    plan.name = "Hero";
    SceneObject& hero = BuildHero(world, plan, automatic);
    // The event handler keeps this pointer, so the world must outlive the hero's brain.
    platform::World* w = &world;
    hero.GetComponent<FighterBrain>()->EventPotion.Add([w](int ind) { PressPotion(*w, ind); });
    PotionEffects(world, hero);
    return hero;
}

bool EngageNearest(SceneObject* hero, const std::vector<platform::Ref<SceneObject>>& foes, int maxEngaged) {
    std::vector<std::pair<float, FighterBrain*>> standing;
    for (const auto& f : foes) {
        SceneObject* foe = f.Get();
        if (IsDefeated(foe) || !foe->ActiveInHierarchy()) continue;
        auto* brain = foe->GetComponent<FighterBrain>();
        // Without a hero nobody is listed, and the result is false.
        if (brain && hero) standing.emplace_back(glm::distance(foe->Position(), hero->Position()), brain);
    }
    std::stable_sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With three standing and maxEngaged 2, the two nearest get true and the third false, which
    // also withdraws a foe that was engaged before.
    for (size_t i = 0; i < standing.size(); ++i) standing[i].second->engaged = static_cast<int>(i) < maxEngaged;
    return !standing.empty();
}

}  // namespace arena
