// The castle stage scenes' own scripts: the fighters put in, and the ending.
#include <algorithm>

#include "arena/arena.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "stats/bindings.h"

namespace arena {
namespace {

using platform::SceneObject;

// The first object named `name` below `root` (inactive ones too).
SceneObject* Below(SceneObject* root, const std::string& name) { return root ? root->FindChild(name) : nullptr; }

SceneObject* Canvas(platform::World& world) { return world.Find("Canvas", true); }

void Show(SceneObject* o) {
    if (o) o->SetActive(true);
}

int Variable(const char* name) {
    return static_cast<int>(platform::GlobalVariables::GetNumber(name).value_or(0.0));
}

// Each potion button of the stage also gives the hero the potion's status effect.
void PotionEffects(platform::World& world, SceneObject& hero) {
    const auto& db = Korvane::Stats::DatabaseStats::Load();
    const std::pair<const char*, const char*> potions[] = {
        {"HealPotScript", "e-healpot"}, {"ZerkPotScript", "e-zerkpot"}, {"SteadyPotScript", "e-steadypot"}};
    SceneObject* bar = Below(Canvas(world), "Potions");
    for (const auto& [script, effect] : potions) {
        SceneObject* o = Below(bar, script);
        auto* list = o ? o->GetComponent<platform::ActionList>() : nullptr;
        if (!list) continue;
        auto& give = list->Add<Korvane::Stats::ActionStatusEffect>();
        give.target = platform::ObjectSelector::Of(&hero);
        give.statusEffect = db.GetStatusEffect(effect);
    }
}

void PressPotion(platform::World& world, int ind) {
    static const char* const buttons[] = {"HealPot", "ZerkPot", "SteadyPot"};
    if (ind < 1 || ind > 3) return;
    SceneObject* o = Below(Below(Canvas(world), "Potions"), buttons[ind - 1]);
    auto* button = o ? o->GetComponent<platform::Button>() : nullptr;
    if (button && button->IsActiveAndEnabled()) button->Click();
}

void PopulateStage(platform::World& world, int stage, bool automaticHero) {
    SceneObject& ring = world.CreateObject("Arena");
    StageReferee& referee = ring.AddComponent<StageReferee>();
    FighterPlan heroPlan;
    heroPlan.name = "Hero";
    SceneObject& hero = BuildHero(world, heroPlan, automaticHero);
    referee.hero = &hero;
    for (const FighterPlan& plan : StageGuards(Variable("Kaleindex"), stage)) {
        SceneObject& guard = BuildGuard(world, plan, hero);
        referee.guards.emplace_back(&guard);
    }
    auto* brain = hero.GetComponent<FighterBrain>();
    brain->foes = referee.guards;
    platform::World* w = &world;
    brain->EventPotion.Add([w](int ind) { PressPotion(*w, ind); });
    PotionEffects(world, hero);
}

}  // namespace

void StageReferee::Update() {
    if (outcome != Outcome::None) return;
    if (IsDefeated(hero.Get())) return Lose();
    // The nearest few standing guards fight; the others keep their distance.
    std::vector<std::pair<float, FighterBrain*>> standing;
    for (const auto& g : guards) {
        SceneObject* guard = g.Get();
        if (IsDefeated(guard)) continue;
        auto* brain = guard->GetComponent<FighterBrain>();
        if (brain && hero.Get()) standing.emplace_back(glm::distance(guard->Position(), hero->Position()), brain);
    }
    if (standing.empty()) return Win();
    std::stable_sort(standing.begin(), standing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < standing.size(); ++i) standing[i].second->engaged = static_cast<int>(i) < maxEngaged;
}

void StageReferee::Win() {
    outcome = Outcome::Won;
    platform::World& world = GetWorld();
    // As the stage's goal is met: the meter full, the level-up script, the panel.
    platform::GlobalVariables::Set("QuestPer", 1.0);
    Show(world.Find("QuestMeter", true));
    if (SceneObject* script = Below(world.Find("Scripts", true), "StageWon"))
        if (auto* list = script->GetComponent<platform::ActionList>()) list->Execute(script);
    Show(Below(Canvas(world), "StageWon"));
    EventEnded.Raise(outcome);
}

void StageReferee::Lose() {
    outcome = Outcome::Lost;
    Show(Below(Canvas(GetWorld()), "StageLost"));
    EventEnded.Raise(outcome);
}

void Install(platform::World& world, bool automaticHero) {
    platform::World* w = &world;
    world.SceneLoaded.Add([w, automaticHero](const std::string& name) {
        if (name.size() == 1 && name[0] >= '0' && name[0] <= '4') PopulateStage(*w, name[0] - '0', automaticHero);
    });
}

StageReferee* CurrentReferee(platform::World& world) { return world.FindObjectOfType<StageReferee>(); }

}  // namespace arena
