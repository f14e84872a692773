// The fights of the headless game: the authored content of the hero and the
// castle guards, fighters built from the gameplay modules, the opponent
// behaviour that drives them, and the castle stage scripts (won when every
// guard is down, lost when the hero falls).
//
// Damage follows the modules' rule: melee only reports a blow; each fighter
// carries a receive-attack trigger whose action list subtracts the damage
// formula (over the attacker's "MinD", "MaxD" and "Critx") from its "Health".
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "melee/character_melee.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "stats/stats.h"

namespace arena {

inline constexpr const char* kHealth = "Health";  // the fighters' health attribute
inline constexpr const char* kHeroSword = "Hero sword";
inline constexpr const char* kGuardSword = "Guard sword";

// Reads the stats database and the melee assets from `folder` (content/) and
// makes them the run's (DatabaseLoader, MeleeAssets::Shared()). The script
// types must be registered first. False (errors logged) when a file is
// missing or faulty; what was read before stays.
bool LoadContent(const std::filesystem::path& folder);

// What the stage scripts and the brains read of a fighter.
bool IsDefeated(platform::SceneObject* fighter);  // gone, or its health at its minimum
float Health(platform::SceneObject* fighter);     // 0 when gone

// The opponent behaviour: approach, attack in combos, block, keep distance.
// It drives melee only through its public operations and the character's
// locomotion. The hero's automatic player is the same behaviour with the
// guards as its foes.
class FighterBrain : public platform::Component {
public:
    std::vector<platform::Ref<platform::SceneObject>> foes;  // the nearest one standing is fought
    Korvane::Melee::MeleeWeaponRef weapon;
    Korvane::Melee::MeleeShieldRef shield;
    float attackRange = 1.3f;     // m between the two fighters' centres
    float holdRange = 3.5f;       // m kept while not engaged
    int comboLength = 2;          // key presses a combo
    float blockChance = 0.3f;     // of seeing a blow coming in time
    float retreatSeconds = 0.6f;  // stepped back after a combo
    float attackCooldown = 1.0f;  // s between two combos
    bool engaged = true;          // false: keeps holdRange (the stage lets a few guards engage at once)
    bool usePotions = false;      // the hero: a healing potion below a third of its health
    uint64_t seed = 1;

    platform::SceneObject* CurrentFoe() const { return foe.Get(); }
    platform::Event<int> EventPotion;  // the potion wanted (1 heal); the stage presses its button

protected:
    void Start() override;
    void Update() override;

private:
    platform::SceneObject* ChooseFoe();
    platform::Rng rng{1};
    platform::Ref<platform::SceneObject> foe;
    bool drawStarted = false, healthTopped = false, wasAttacking = false, blocking = false;
    int pressesLeft = 0;
    double blockUntil = -100, retreatUntil = -100, nextAttack = 0, lastSeenAttack = -100, nextPotion = 0;
};

struct FighterPlan {
    std::string name;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;  // degrees about the up axis
    // Guards only: their stats (the hero's come from the globals "Can", "MinD", "MaxD", "Critx").
    float maxHealth = 300.0f, minD = 20.0f, maxD = 40.0f, critx = 1.0f;
};

// The hero: player hook, character, humanoid animation part, body collider,
// melee, stats, targeter (on a child with its trigger sphere), weapon stash
// holding the hero sword, attacker (keyboard controls), the damage trigger
// and the brain (disabled unless `automatic`).
platform::SceneObject& BuildHero(platform::World& world, const FighterPlan& plan, bool automatic);
// A guard: the same minus the player's parts, targetable, with its brain on.
platform::SceneObject& BuildGuard(platform::World& world, const FighterPlan& plan, platform::SceneObject& hero);

// The guards of stage `stage` (0..4) of castle `castle` (0..15).
std::vector<FighterPlan> StageGuards(int castle, int stage);

// The castle stage's script: watches the fighters and ends the stage once.
class StageReferee : public platform::Component {
public:
    enum class Outcome { None = 0, Won = 1, Lost = 2 };
    platform::Ref<platform::SceneObject> hero;
    std::vector<platform::Ref<platform::SceneObject>> guards;
    int maxEngaged = 2;  // guards that fight the hero at once; the others keep their distance

    Outcome Result() const { return outcome; }
    platform::Event<Outcome> EventEnded;

protected:
    void Update() override;

private:
    void Win();
    void Lose();
    Outcome outcome = Outcome::None;
};

// Makes every castle stage scene ("0".."4") of `world` fill itself with the
// hero and its guards when it loads. `automaticHero`: the hero plays itself.
void Install(platform::World& world, bool automaticHero);
// The referee of the loaded stage, or null.
StageReferee* CurrentReferee(platform::World& world);

// FNV-1a over text, for the determinism hashes.
uint64_t Fnv(const std::string& text, uint64_t hash = 14695981039346656037ull);

}  // namespace arena
