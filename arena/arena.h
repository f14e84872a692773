// The fights of the headless game: the authored content of the hero, the
// castle guards and the side quests' fighters, fighters built from the
// gameplay modules, the opponent behaviour that drives them, the castle stage
// scripts (won when every guard is down, lost when the hero falls) and the
// side quests' scripts (the rebellion, the captive rescue, the duel, the raid).
//
// Damage follows the modules' rule: melee only reports a blow; each fighter
// carries a receive-attack trigger whose action list subtracts the damage
// formula (over the attacker's "MinD", "MaxD" and "Critx") from its "Health".
// A fighter's side is its tag (kPlayerSide, kEnemySide): the trigger's
// condition lets only a blow from the other side do damage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "combat/spawning.h"
#include "melee/character_melee.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/framework/condition.h"
#include "platform/framework/content.h"
#include "stats/stats.h"

namespace arena {

inline constexpr const char* kHealth = "Health";  // the fighters' health attribute
inline constexpr const char* kHeroSword = "Hero sword";
inline constexpr const char* kGuardSword = "Guard sword";
inline constexpr const char* kPlayerSide = "Player";  // the hero's tag
inline constexpr const char* kEnemySide = "Enemy";    // every foe's tag
inline constexpr const char* kCaptiveTag = "Captive"; // the captives of the rescue (not fighters)
inline constexpr const char* kHitSparks = "HitSparks"; // the particle effect a fighter plays when struck

// Reads the stats database, the melee assets and the side quests' fighters
// from `folder` (content/) and makes them the run's (DatabaseLoader,
// MeleeAssets::Shared(), Fighters()). The script types must be registered
// first. False (errors logged) when a file is missing or faulty; what was
// read before stays.
bool LoadContent(const std::filesystem::path& folder);
// Where the game's content is: VARKUN_CONTENT, else the installed data folder
// (<prefix>/share/varkun beside <prefix>/bin/varkun), else the content/ folder of
// the sources the program was built from. Never the current folder.
std::filesystem::path DefaultContentFolder();

// One kind of fighter of the side quests, as fighters.json authors it.
struct FighterKind {
    std::string name;
    float maxHealth = 300.0f, minD = 20.0f, maxD = 40.0f, critx = 1.0f;
};
// The castle stages' guards, castle by castle: a stage's guards (and a
// castle lord on the fifth) start from the base kinds, gain perStageHealth and
// perStageDamage a stage, and each castle multiplies them by
// 1 + healthGrowth x castle and 1 + damageGrowth x castle.
struct CastleCurve {
    FighterKind guard{"Guard", 200.0f, 15.0f, 30.0f, 1.0f};
    FighterKind lord{"Lord", 500.0f, 15.0f, 30.0f, 1.0f};
    float perStageHealth = 30.0f, perStageDamage = 2.0f;
    float healthGrowth = 0.3f, damageGrowth = 0.27f;
};
// The side quests' fighters (fighters.json).
struct Roster {
    CastleCurve castles;                // the castle stages' guards ("castleGuards", optional)
    std::vector<FighterKind> rebels;    // the rebels, their chief last
    FighterKind captiveGuard;           // every guard of the captive rescue
    std::vector<FighterKind> duelists;  // the duel's four opponents, by vikingind - 1
    FighterKind raider;                 // a raider of the first wave
    float raiderGrowth = 0.08f;         // each wave's raiders are stronger by this fraction than the last's
    std::vector<int> raidWaves;         // raiders per wave, in release order
};
const Roster& Fighters();
// Reads fighters.json; false (errors logged, the roster kept) when it is missing or faulty.
bool LoadFighters(const std::filesystem::path& file);
// Reads fighters.json into `out` with every fault in `errors` (file and JSON path); false on any.
bool ReadFighters(const std::filesystem::path& file, Roster& out, platform::ContentErrors& errors);
// The same from text in memory; `name` stands for the file in errors.
bool ReadFightersText(const std::string& text, const std::string& name, Roster& out, platform::ContentErrors& errors);

// A blow does damage only from the other side: the attacker (the invoker)
// carries another tag than `fighter`.
class ConditionOtherSide : public platform::ConditionBase<ConditionOtherSide> {
public:
    platform::Ref<platform::SceneObject> fighter;
    bool Check(platform::SceneObject* attacker) const override;
};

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
    bool idle = false;            // stands where it is (its weapon drawn) until the scene lets it fight
    std::optional<glm::vec3> goal;  // walked to while no foe stands (it stops within 0.5 m)

    platform::SceneObject* CurrentFoe() const { return foe.Get(); }
    platform::Event<int> EventPotion;  // the potion wanted (1 heal); the stage presses its button

protected:
    void Start() override;
    void Update() override;

private:
    platform::SceneObject* ChooseFoe();
    platform::Rng rng{1};
    platform::Ref<platform::SceneObject> foe;
    bool healthTopped = false, wasAttacking = false, blocking = false;
    int pressesLeft = 0;
    double nextDraw = 0, blockUntil = -100, retreatUntil = -100, nextAttack = 0, lastSeenAttack = -100, nextPotion = 0;
};

struct FighterPlan {
    std::string name;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;  // degrees about the up axis
    // Guards only: their stats (the hero's come from the globals "Can", "MinD", "MaxD", "Critx").
    float maxHealth = 300.0f, minD = 20.0f, maxD = 40.0f, critx = 1.0f;
};
// A plan of `kind` whose health and damage are scaled by `scale` and rounded to whole numbers.
FighterPlan PlanOf(const FighterKind& kind, const std::string& name, const glm::vec3& position, float yaw = 180.0f,
                   float scale = 1.0f);

// The hero: player hook, character, humanoid animation part, body collider,
// melee, stats, targeter (on a child with its trigger sphere), weapon stash
// holding the hero sword, attacker (keyboard controls), the damage trigger
// and the brain (disabled unless `automatic`).
platform::SceneObject& BuildHero(platform::World& world, const FighterPlan& plan, bool automatic);
// A guard: the same minus the player's parts, targetable, with its brain on,
// tagged kEnemySide; under `parent` when given (plan.position is a world
// position either way).
platform::SceneObject& BuildGuard(platform::World& world, const FighterPlan& plan, platform::SceneObject& hero,
                                  platform::SceneObject* parent = nullptr);
// The same guard as a template, for a spawner's pool (the spawner places it).
platform::Template GuardTemplate(const FighterPlan& plan, platform::SceneObject& hero);

// The guards of stage `stage` (0..4) of castle `castle` (0..15).
std::vector<FighterPlan> StageGuards(int castle, int stage);

// Where a stage's guards come from: spawners the hero walks into, each
// firing once and placing its guards in a spiral around itself.
struct StageSpawn {
    glm::vec3 position{0.0f};
    float radius = 4.5f;              // m of its trigger sphere
    std::vector<FighterPlan> guards;  // their positions unused
};
// The spawners of a stage: its guards, two to a spawner, at z = 6 m, 13 m, ...
std::vector<StageSpawn> StageSpawners(int castle, int stage);

// The castle stage's script: watches the fighters and ends the stage once.
class StageReferee : public platform::Component {
public:
    enum class Outcome { None = 0, Won = 1, Lost = 2 };
    platform::Ref<platform::SceneObject> hero;
    std::vector<platform::Ref<platform::SceneObject>> guards;
    // Spawners still to bring guards: their instances count among the guards
    // as standing until they are placed and then defeated.
    std::vector<platform::Ref<Brastoke::Combat::Spawner>> spawners;
    int maxEngaged = 2;  // guards that fight the hero at once; the others keep their distance

    Outcome Result() const { return outcome; }
    platform::Event<Outcome> EventEnded;

protected:
    void Update() override;

private:
    void Win();
    void Lose();
    Outcome outcome = Outcome::None;
    bool settled = false;      // ended by other means
    std::vector<bool> fired;   // by spawner: its guards placed
};

// The side quest's script of the loaded quest scene: watches its fighters
// and ends the quest once, the way its outcome components expect.
//   "G1" rebellion: the rebels and their chief stand until the "Battle" panel
//        shows, then up to three fight at once; all down = the success object
//        (QuestComplete), the hero down = the failure object. A downed rebel's
//        name tag is dimmed.
//   "G2" captive rescue: two guards at each of the five positions; nothing
//        moves before the rescue starts; a guard joins when the hero comes
//        within 7 m; the guards of the two positions nearest the captives
//        down and the hero within 2 m of the captives = success (the
//        countdown stops); the hero down = failure; the countdown's own end
//        panel = TimeUp (nothing stored).
//   "G3" duel: the opponent fights when the duel shows it; it down = "DuelWon"
//        (VikingDone gives the reward); the hero down = the end panel of the
//        player's language; the first opponent's countdown = TimeUp (nothing
//        stored). Either way the controls and the timer go.
//   "G4" raid: each wave's raiders come with their wave, stronger each wave;
//        every raider downed runs the kill script once; every wave shown and
//        every raider down, or the hero down, ends the raid (its end script
//        keeps the record).
// An outcome already shown by other means (a debug button) ends it as None.
class QuestReferee : public platform::Component {
public:
    enum class Outcome { None = 0, Won = 1, Lost = 2, TimeUp = 3 };
    platform::Ref<platform::SceneObject> hero;
    std::vector<platform::Ref<platform::SceneObject>> foes;  // every foe of the quest, placed or waiting
    int maxEngaged = 3;  // foes that fight the hero at once

    const std::string& Scene() const { return scene; }
    bool Ended() const { return ended; }
    Outcome Result() const { return outcome; }
    int Kills() const { return kills; }  // foes of the hero downed
    platform::Event<Outcome> EventEnded;

protected:
    explicit QuestReferee(std::string scene) : scene(std::move(scene)) {}
    void Update() override;
    // Each frame until the end: the quest's own rules.
    virtual void Watch() = 0;
    void End(Outcome result);
    // Foes downed since the last call (each once).
    std::vector<platform::SceneObject*> NewlyDowned();

private:
    std::string scene;
    bool ended = false;
    Outcome outcome = Outcome::None;
    int kills = 0;
    std::vector<bool> counted;
};

// Makes every castle stage scene ("0".."4") of `world` fill itself with the
// hero and its guards when it loads, and every side quest scene ("G1".."G4")
// with the hero and its foes. `automaticHero`: the hero plays itself.
void Install(platform::World& world, bool automaticHero);
// LoadContent(DefaultContentFolder()) and Install: what a program calls to
// make its world's stages and quests fought. False (logged) when the content
// cannot be read.
bool SetUpFights(platform::World& world, bool automaticHero);
// The referee of the loaded stage, or null.
StageReferee* CurrentReferee(platform::World& world);
// The referee of the loaded side quest, or null.
QuestReferee* CurrentQuestReferee(platform::World& world);

// FNV-1a over text, for the determinism hashes.
uint64_t Fnv(const std::string& text, uint64_t hash = 14695981039346656037ull);

}  // namespace arena
