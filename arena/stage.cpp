// The castle stage scenes' own scripts: the hero and the spawners of its
// guards put in, and the ending.
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "arena/arena.h"
#include "arena/scene_parts.h"
#include "platform/engine/log.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "platform/physics/collider.h"

namespace arena {
namespace {

using platform::SceneObject;

constexpr int kPhysicsIgnored = 2;  // the layer blades and rays pass through (as the targeter's sphere)

void PopulateStage(platform::World& world, int stage, bool automaticHero) {
    SceneObject& ring = world.CreateObject("Arena");
    StageReferee& referee = ring.AddComponent<StageReferee>();
    SceneObject& hero = PlaceHero(world, automaticHero);
    referee.hero = &hero;
    int n = 0;
    for (const StageSpawn& spawn : StageSpawners(Variable("Kaleindex"), stage)) {
        SceneObject& o = world.CreateObject("Spawner" + std::to_string(++n));
        o.SetPosition(spawn.position);
        o.SetLayer(kPhysicsIgnored);
        auto& sphere = o.AddComponent<platform::SphereCollider>();
        sphere.isTrigger = true;
        sphere.radius = spawn.radius;
        auto& spawner = o.AddComponent<Brastoke::Combat::Spawner>();
        spawner.targetObject = platform::ObjectSelector::Of(&hero);
        spawner.isSnapToGroundEnabled = false;  // the stage has no floor to cast onto
        spawner.spawnPattern.patternType = Brastoke::Combat::SpawnPattern::PatternType::Spiral;
        spawner.spawnPattern.spiralSpacingOffset = 1.5f;
        spawner.isRespawningEnabled = false;  // fires once
        spawner.isDespawnByDistanceEnabled = false;
        for (const FighterPlan& plan : spawn.guards) {
            Brastoke::Combat::Spawnable kind;
            kind.objectTemplate = GuardTemplate(plan, hero);
            kind.quantity = 1;
            kind.weight = 1;
            spawner.spawnables.push_back(std::move(kind));
        }
        referee.spawners.emplace_back(&spawner);
    }
}

}  // namespace

std::vector<StageSpawn> StageSpawners(int castle, int stage) {
    std::vector<FighterPlan> plans = StageGuards(castle, stage);
    // Two guards a spawner, the castle lord (the strongest) at the far one.
    std::stable_sort(plans.begin(), plans.end(),
                     [](const FighterPlan& a, const FighterPlan& b) { return a.maxHealth < b.maxHealth; });
    while (plans.size() < 4) {
        FighterPlan extra = plans.front();
        extra.name = "Guard" + std::to_string(plans.size() + 1);
        plans.insert(plans.begin() + 1, extra);
    }
    std::vector<StageSpawn> out(2);
    out[0].position = {0.0f, 0.0f, 6.0f};
    out[1].position = {0.0f, 0.0f, 13.0f};
    for (size_t i = 0; i < plans.size(); ++i) out[std::min<size_t>(i / 2, 1)].guards.push_back(plans[i]);
    return out;
}

void StageReferee::Update() {
    if (outcome != Outcome::None || settled) return;
    platform::World& world = GetWorld();
    if (Shown(CanvasPanel(world, "StageWon")) || Shown(CanvasPanel(world, "StageLost"))) {
        settled = true;  // ended by other means (the debug buttons)
        return;
    }
    if (IsDefeated(hero.Get())) return Lose();
    // A spawner counts as standing guards until it has placed them; its
    // guards join the list once it has.
    if (fired.size() < spawners.size()) fired.resize(spawners.size(), false);
    SceneObject* nextSpawner = nullptr;
    float nearest = 1e9f;
    for (size_t i = 0; i < spawners.size(); ++i) {
        Brastoke::Combat::Spawner* s = spawners[i].Get();
        if (!s || fired[i]) continue;
        const std::vector<SceneObject*> pool = s->SelectInstancePool(true);
        const bool placed = std::any_of(pool.begin(), pool.end(), [](SceneObject* o) { return o->ActiveInHierarchy(); });
        if (placed) {
            fired[i] = true;
            for (SceneObject* o : pool) guards.emplace_back(o);
            continue;
        }
        if (SceneObject* h = hero.Get()) {
            const float d = glm::distance(s->Owner().Position(), h->Position());
            if (d < nearest) {
                nearest = d;
                nextSpawner = &s->Owner();
            }
        }
    }
    const bool waiting = nextSpawner != nullptr;
    // The nearest few standing guards fight; the others keep their distance.
    const bool standing = EngageNearest(hero.Get(), guards, maxEngaged);
    if (SceneObject* h = hero.Get())
        if (auto* brain = h->GetComponent<FighterBrain>()) {
            brain->foes = guards;
            // The automatic hero walks into the next spawner once no guard stands.
            if (nextSpawner)
                brain->goal = nextSpawner->Position();
            else
                brain->goal.reset();
        }
    if (!standing && !waiting) return Win();
}

void StageReferee::Win() {
    outcome = Outcome::Won;
    platform::World& world = GetWorld();
    // As the stage's goal is met: the meter full, the level-up script, the panel.
    platform::GlobalVariables::Set("QuestPer", 1.0);
    Show(world.Find("QuestMeter", true));
    if (SceneObject* script = Below(world.Find("Scripts", true), "StageWon"))
        if (auto* list = script->GetComponent<platform::ActionList>()) list->Execute(script);
    Show(CanvasPanel(world, "StageWon"));
    EventEnded.Raise(outcome);
}

void StageReferee::Lose() {
    outcome = Outcome::Lost;
    Show(CanvasPanel(GetWorld(), "StageLost"));
    EventEnded.Raise(outcome);
}

void Install(platform::World& world, bool automaticHero) {
    platform::World* w = &world;
    world.SceneLoaded.Add([w, automaticHero](const std::string& name) {
        if (name.size() == 1 && name[0] >= '0' && name[0] <= '4')
            PopulateStage(*w, name[0] - '0', automaticHero);
        else
            PopulateQuest(*w, name, automaticHero);
    });
}

std::filesystem::path DefaultContentFolder() {
    if (const char* named = std::getenv("VARKUN_CONTENT"); named && *named) return named;
    std::error_code ec;
    // An installed program: its data folder, relative to the program, so that
    // an installed tree can be moved (a package unpacked anywhere still works).
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = self.parent_path() / VARKUN_INSTALLED_CONTENT;
        if (std::filesystem::is_regular_file(installed / "melee.json", ec)) return installed.lexically_normal();
    }
    // A program in the build tree: the content of the sources it was built from.
    return VARKUN_BUILD_CONTENT;
}

bool SetUpFights(platform::World& world, bool automaticHero) {
    const std::filesystem::path content = DefaultContentFolder();
    if (!LoadContent(content)) {
        platform::Log::Error("cannot read the game's content in " + content.string());
        return false;
    }
    Install(world, automaticHero);
    return true;
}

StageReferee* CurrentReferee(platform::World& world) { return world.FindObjectOfType<StageReferee>(); }

}  // namespace arena
