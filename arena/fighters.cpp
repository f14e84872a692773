// The fighters: content, construction and the opponent behaviour.
#include <algorithm>
#include <cmath>

#include "arena/arena.h"
#include "combat/attacker.h"
#include "combat/targeting.h"
#include "combat/weapon_stash.h"
#include "game/actions.h"
#include "melee/bindings.h"
#include "melee/melee_content.h"
#include "platform/character/animator.h"
#include "platform/character/character.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/framework/database.h"
#include "platform/framework/hooks.h"
#include "platform/framework/variables.h"
#include "platform/physics/collider.h"
#include "platform/presentation/particles.h"
#include "stats/bindings.h"

namespace arena {
namespace {

using platform::SceneObject;
namespace Melee = Korvane::Melee;
namespace Stats = Korvane::Stats;

// The local variable a guard's target tag reads: false once the guard is down.
constexpr const char* kTargetableVariable = "CanBeTargeted";

std::optional<nlohmann::json> ReadJson(const std::filesystem::path& file) {
    std::optional<std::string> text = platform::ReadFile(file);
    if (!text) {
        platform::Log::Error("arena: cannot read " + file.string());
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) {
        platform::Log::Error("arena: " + file.string() + " is not JSON");
        return std::nullopt;
    }
    return value;
}

bool ReadStats(const nlohmann::json& value, const std::string& name, Stats::DatabaseStats& out) {
    platform::ContentErrors errors;
    bool ok = false;
    {
        platform::ContentReader reader(value, name, errors);
        ok = out.Read(reader);
    }
    for (const auto& e : errors.All()) platform::Log::Error("arena: " + e.Text());
    return ok && errors.Empty();
}

// A fighter's common parts: character, rig, body and melee.
void FillBody(SceneObject& o) {
    o.AddComponent<platform::Character>();
    o.AddComponent<platform::CharacterAnimator>().BuildHumanoidSkeleton();
    auto& body = o.AddComponent<platform::CapsuleCollider>();
    body.center = {0.0f, 0.9f, 0.0f};
    body.radius = 0.4f;
    body.height = 1.8f;
    o.AddComponent<Melee::CharacterMelee>();
}

SceneObject& BuildBody(platform::World& world, const FighterPlan& plan, SceneObject* parent) {
    SceneObject& o = world.CreateObject(plan.name, parent);
    o.SetPosition(plan.position);
    o.SetEulerAngles({0.0f, plan.yaw, 0.0f});
    FillBody(o);
    return o;
}

// A blow that lands subtracts the damage formula of the attacker from the struck one's health.
void DamageTrigger(SceneObject& fighter) {
    const Stats::DatabaseStats& db = Stats::DatabaseStats::Load();
    SceneObject& holder = fighter.GetWorld().CreateObject("ReceiveDamage", &fighter);
    auto& trigger = holder.AddComponent<Melee::IgniterMeleeOnReceiveAttack>();
    trigger.type = Melee::HitResult::ReceiveDamage;
    trigger.conditions.Add<ConditionOtherSide>().fighter = &fighter;
    auto& list = holder.AddComponent<platform::ActionList>();
    auto& damage = list.Add<Stats::ActionChangeAttribute>();
    damage.target = platform::ObjectSelector::Of(&fighter);
    damage.opponent = platform::ObjectSelector(platform::ObjectSelector::Type::Invoker);
    damage.operation = Stats::ChangeOperation::Subtract;
    damage.valueType = Stats::ValueType::Formula;
    damage.formula = db.FindFormula("damage");
    if (const auto attr = db.FindAttr("a-health")) damage.attribute = attr;
    if (!damage.formula || !damage.attribute)
        platform::Log::Error("arena: the stats database has no \"damage\" formula or \"a-health\" attribute");

    // Then the hit's sparks, at the struck one's chest: a short burst that
    // draws nothing from the game's random numbers and changes no state.
    SceneObject& sparks = fighter.GetWorld().CreateObject(kHitSparks, &fighter);
    sparks.SetLocalPosition({0.0f, 1.2f, 0.0f});
    auto& burst = sparks.AddComponent<platform::ParticleSystem>();
    burst.duration = 0.25;
    burst.loop = false;
    burst.playOnAwake = false;
    list.Add<Korvane::Core::PlayParticle>().part = platform::Ref<SceneObject>(&sparks);
}

Stats::OverrideStatData Fixed(const char* id, float value) {
    Stats::OverrideStatData o;
    o.statUniqueID = id;
    o.overrideValue = true;
    o.baseValue = value;
    o.overrideFormula = true;  // no formula: the guard's own number
    return o;
}

}  // namespace

uint64_t Fnv(const std::string& text, uint64_t hash) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

bool LoadContent(const std::filesystem::path& folder) {
    platform::DatabaseLoader::SetContentFolder(folder);
    const std::filesystem::path statsFile = folder / Stats::DatabaseStats::kFile;
    std::optional<nlohmann::json> stats = ReadJson(statsFile);
    if (!stats) return false;
    // The potions' actions name attributes and stats of this very database:
    // read it once without them, so that they can be found, then in full.
    nlohmann::json bare = *stats;
    if (bare.contains("statusEffects") && bare["statusEffects"].is_array())
        for (auto& effect : bare["statusEffects"])
            if (effect.contains("statusEffect") && effect["statusEffect"].is_object())
                for (const char* key : {"actionsOnStart", "actionsWhileActive", "actionsOnEnd"})
                    effect["statusEffect"].erase(key);
    Stats::DatabaseStats first, full;
    if (!ReadStats(bare, statsFile.string(), first)) return false;
    platform::DatabaseLoader::Provide(std::move(first));
    if (!ReadStats(*stats, statsFile.string(), full)) return false;
    platform::DatabaseLoader::Provide(std::move(full));

    platform::ContentErrors errors;
    Melee::MeleeAssets& assets = Melee::MeleeAssets::Shared();
    if (!assets.LoadFile(folder / "melee.json", errors)) {
        for (const auto& e : errors.All()) platform::Log::Error("arena: " + e.Text());
        return false;
    }
    if (!assets.Weapon(kHeroSword) || !assets.Weapon(kGuardSword)) {
        platform::Log::Error("arena: melee.json has no \"" + std::string(kHeroSword) + "\" or \"" + kGuardSword + "\"");
        return false;
    }
    return LoadFighters(folder / "fighters.json");
}

// ---------------------------------------------------------------- the side quests' fighters

namespace {

Roster roster;

// {"name": ..., "health": ..., "minD": ..., "maxD": ..., "critx": ...}; health and damage required.
bool ReadKind(platform::ContentReader r, FighterKind& out) {
    if (!r.IsObject()) return r.Expected("a fighter: {\"name\", \"health\", \"minD\", \"maxD\"}");
    bool ok = r.Field("name", out.name);
    ok = r.Required("health", out.maxHealth) && ok;
    ok = r.Required("minD", out.minD) && ok;
    ok = r.Required("maxD", out.maxD) && ok;
    ok = r.Field("critx", out.critx) && ok;
    if (!ok) return false;
    if (!(out.maxHealth > 0.0f) || !(out.minD >= 0.0f) || !(out.maxD >= out.minD) || !(out.critx >= 0.0f)) {
        r.Error("expected health above 0 and 0 <= minD <= maxD, critx at least 0");
        return false;
    }
    return true;
}

bool ReadKinds(platform::ContentReader r, std::vector<FighterKind>& out, size_t count) {
    if (r.Value().is_array() && r.Size() != count)
        return r.Expected("an array of " + std::to_string(count) + " fighters");
    if (!r.Value().is_array()) return r.Expected("an array of fighters");
    out.assign(count, {});
    bool ok = true;
    for (size_t i = 0; i < count; ++i) ok = ReadKind(r.Element(i), out[i]) && ok;
    return ok;
}

bool ReadRoster(platform::ContentReader& r, Roster& out) {
    if (!r.IsObject()) return r.Expected("an object with \"rebels\", \"captiveGuards\", \"duelists\", \"raiders\"");
    bool ok = true;
    if (!r.Has("rebels") || !r.Has("captiveGuards") || !r.Has("duelists") || !r.Has("raiders")) {
        r.Error("expected the members \"rebels\", \"captiveGuards\", \"duelists\" and \"raiders\"");
        ok = false;
    }
    if (r.Has("rebels")) {
        platform::ContentReader rebels = r.Child("rebels");
        FighterKind rebel, chief;
        int count = 0;
        if (!rebels.IsObject()) {
            ok = rebels.Expected("{\"count\", \"rebel\", \"chief\"}");
        } else {
            ok = rebels.Required("count", count) && ok;
            if (count < 1 || count > 64) {
                rebels.Error("expected a count of 1 to 64 rebels");
                ok = false;
            }
            ok = (rebels.Has("rebel") ? ReadKind(rebels.Child("rebel"), rebel) : rebels.Expected("a member \"rebel\"")) && ok;
            ok = (rebels.Has("chief") ? ReadKind(rebels.Child("chief"), chief) : rebels.Expected("a member \"chief\"")) && ok;
        }
        if (ok) {
            out.rebels.clear();
            for (int i = 0; i < count; ++i) {
                out.rebels.push_back(rebel);
                if (out.rebels.back().name.empty()) out.rebels.back().name = "Rebel";
                out.rebels.back().name += std::to_string(i + 1);
            }
            out.rebels.push_back(chief);
            if (out.rebels.back().name.empty()) out.rebels.back().name = "Chief";
        }
    }
    if (r.Has("castleGuards")) {
        platform::ContentReader c = r.Child("castleGuards");
        CastleCurve& curve = out.castles;
        if (!c.IsObject()) {
            ok = c.Expected("{\"guard\", \"lord\", \"perStage\", \"healthGrowth\", \"damageGrowth\"}");
        } else {
            ok = (c.Has("guard") ? ReadKind(c.Child("guard"), curve.guard) : c.Expected("a member \"guard\"")) && ok;
            ok = (c.Has("lord") ? ReadKind(c.Child("lord"), curve.lord) : c.Expected("a member \"lord\"")) && ok;
            if (c.Has("perStage")) {
                platform::ContentReader per = c.Child("perStage");
                if (!per.IsObject()) {
                    ok = per.Expected("{\"health\", \"damage\"}");
                } else {
                    ok = per.Field("health", curve.perStageHealth) && ok;
                    ok = per.Field("damage", curve.perStageDamage) && ok;
                }
            }
            ok = c.Field("healthGrowth", curve.healthGrowth) && ok;
            ok = c.Field("damageGrowth", curve.damageGrowth) && ok;
            if (!(curve.perStageHealth >= 0.0f) || !(curve.perStageDamage >= 0.0f) || !(curve.healthGrowth >= 0.0f) ||
                !(curve.damageGrowth >= 0.0f) || curve.healthGrowth > 10.0f || curve.damageGrowth > 10.0f) {
                c.Error("expected a stage's health and damage of 0 or more and growths of 0 to 10 a castle");
                ok = false;
            }
        }
    }
    if (r.Has("captiveGuards")) ok = ReadKind(r.Child("captiveGuards"), out.captiveGuard) && ok;
    if (r.Has("duelists")) ok = ReadKinds(r.Child("duelists"), out.duelists, 4) && ok;
    if (r.Has("raiders")) {
        platform::ContentReader raiders = r.Child("raiders");
        if (!raiders.IsObject()) {
            ok = raiders.Expected("{\"raider\", \"growth\", \"waves\"}");
        } else {
            ok = (raiders.Has("raider") ? ReadKind(raiders.Child("raider"), out.raider)
                                        : raiders.Expected("a member \"raider\"")) && ok;
            ok = raiders.Field("growth", out.raiderGrowth) && ok;
            ok = raiders.Required("waves", out.raidWaves) && ok;
            bool counts = !out.raidWaves.empty() && out.raidWaves.size() <= 64;
            for (int n : out.raidWaves) counts = counts && n >= 1 && n <= 16;
            if (!counts || !(out.raiderGrowth >= 0.0f && out.raiderGrowth <= 1.0f)) {
                raiders.Error("expected 1 to 64 waves of 1 to 16 raiders each and a growth of 0 to 1");
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace

const Roster& Fighters() { return roster; }

namespace {

bool ReadFightersValue(const std::optional<nlohmann::json>& value, const std::string& name, Roster& out,
                       platform::ContentErrors& errors, size_t before) {
    bool ok = false;
    if (value) {
        platform::ContentReader reader(*value, name, errors);
        ok = ReadRoster(reader, out);
    }
    return ok && errors.All().size() == before;
}

}  // namespace

bool ReadFighters(const std::filesystem::path& file, Roster& out, platform::ContentErrors& errors) {
    const size_t before = errors.All().size();
    return ReadFightersValue(platform::Content::ParseFile(file, errors), file.string(), out, errors, before);
}

bool ReadFightersText(const std::string& text, const std::string& name, Roster& out, platform::ContentErrors& errors) {
    const size_t before = errors.All().size();
    return ReadFightersValue(platform::Content::ParseText(text, name, errors), name, out, errors, before);
}

bool LoadFighters(const std::filesystem::path& file) {
    platform::ContentErrors errors;
    Roster read;
    const bool ok = ReadFighters(file, read, errors);
    for (const auto& e : errors.All()) platform::Log::Error("arena: " + e.Text());
    if (!ok) return false;
    roster = std::move(read);
    return true;
}

FighterPlan PlanOf(const FighterKind& kind, const std::string& name, const glm::vec3& position, float yaw, float scale) {
    FighterPlan plan;
    plan.name = name;
    plan.position = position;
    plan.yaw = yaw;
    // Whole numbers: the damage formula draws a whole number between the two.
    plan.maxHealth = std::max(1.0f, std::round(kind.maxHealth * scale));
    plan.minD = std::round(kind.minD * scale);
    plan.maxD = std::round(kind.maxD * scale);
    plan.critx = kind.critx;
    return plan;
}

float Health(SceneObject* fighter) {
    if (!fighter || fighter->IsBeingDestroyed()) return 0.0f;
    Stats::Stats* stats = fighter->GetComponent<Stats::Stats>();
    return stats ? stats->GetAttrValue(kHealth) : 0.0f;
}

bool IsDefeated(SceneObject* fighter) {
    if (!fighter || fighter->IsBeingDestroyed()) return true;
    Stats::Stats* stats = fighter->GetComponent<Stats::Stats>();
    if (!stats) return true;
    const Stats::RuntimeAttrData* attr = nullptr;
    for (const auto& [id, data] : stats->runtimeAttrsData())
        if (data.attrAsset && data.attrAsset->attribute.uniqueName == kHealth) attr = &data;
    const float minimum = attr ? attr->attrAsset->attribute.minValue : 0.0f;
    return stats->GetAttrValue(kHealth) <= minimum;
}

bool ConditionOtherSide::Check(SceneObject* attacker) const {
    const SceneObject* self = fighter.Get();
    return attacker && self && attacker->Tag() != self->Tag();
}

// ---------------------------------------------------------------- the brain

void FighterBrain::Start() { rng = platform::Rng(seed); }

SceneObject* FighterBrain::ChooseFoe() {
    SceneObject* best = nullptr;
    float bestDistance = 1e9f;
    for (const auto& ref : foes) {
        SceneObject* f = ref.Get();
        if (IsDefeated(f) || !f->ActiveInHierarchy()) continue;
        const float d = glm::distance(f->Position(), Owner().Position());
        if (d < bestDistance) {
            bestDistance = d;
            best = f;
        }
    }
    return best;
}

void FighterBrain::Update() {
    auto* melee = Owner().GetComponent<Melee::CharacterMelee>();
    auto* character = Owner().GetComponent<platform::Character>();
    auto* stats = Owner().GetComponent<Stats::Stats>();
    if (!melee || !character || !stats) return;
    platform::CharacterLocomotion& legs = character->characterLocomotion;
    const double now = GetWorld().GameTime();
    if (!healthTopped) {
        // The stage's start sets the health bonus in its first frame.
        healthTopped = true;
        stats->SetAttrValue(kHealth, stats->GetAttrMaxValue(kHealth), true);
    }
    if (IsDefeated(&Owner())) {
        // A fallen fighter is no target: a lock on it moves on.
        if (!platform::LocalVariables::Get(&Owner(), kTargetableVariable).has_value())
            platform::LocalVariables::Set(&Owner(), kTargetableVariable, platform::VariableValue(false));
        legs.Stop();
        if (melee->IsBlocking()) melee->StopBlocking();
        return;
    }
    if (idle) {
        legs.Stop();
        if (melee->IsBlocking()) melee->StopBlocking();
    }
    if (!melee->currentWeapon) {
        // Again after a draw that was cut short (the brain disabled meanwhile, a blow).
        if (!melee->IsDrawing() && now >= nextDraw) {
            nextDraw = now + 0.5;
            StartRoutine(melee->Draw(weapon, shield));
        }
        return;
    }
    if (idle) return;
    SceneObject* target = ChooseFoe();
    if (target != foe.Get()) {
        foe = target;
        if (target) {
            if (auto* focus = target->GetComponent<Melee::TargetMelee>()) melee->SetTargetFocus(focus);
        } else {
            melee->ReleaseTargetFocus();
        }
    }
    if (!target) {
        if (melee->IsBlocking()) melee->StopBlocking();
        glm::vec3 to = goal ? *goal - Owner().Position() : glm::vec3(0.0f);
        to.y = 0.0f;
        if (goal && glm::length(to) > 0.5f)
            legs.SetDirectionalDirection(to / glm::length(to));
        else
            legs.Stop();
        return;
    }
    if (usePotions && now >= nextPotion && stats->GetAttrValuePercent(kHealth) < 0.33f) {
        nextPotion = now + 5.0;
        EventPotion.Raise(1);
    }
    legs.SetFaceDirectionOverride(platform::FaceDirection::Target, platform::TargetPosition::Following(target));
    glm::vec3 to = target->Position() - Owner().Position();
    to.y = 0.0f;
    const float distance = glm::length(to);
    const glm::vec3 dir = distance > 1e-4f ? to / distance : glm::vec3(0.0f, 0.0f, 1.0f);

    // A blow coming: raise the shield in its anticipation, sometimes.
    auto* foeMelee = target->GetComponent<Melee::CharacterMelee>();
    if (foeMelee && foeMelee->IsAttacking() && foeMelee->comboSystem && distance < 2.5f && !melee->IsAttacking()) {
        const double started = foeMelee->comboSystem->startAttackTime;
        if (started != lastSeenAttack && foeMelee->GetCurrentPhase() == 0) {
            lastSeenAttack = started;
            if (rng.Value() < blockChance) {
                melee->StartBlocking();
                blocking = true;
                blockUntil = now + 0.5;
            }
        }
    }
    if (blocking) {
        legs.Stop();
        if (now < blockUntil) return;
        melee->StopBlocking();
        blocking = false;
    }

    const bool attacking = melee->IsAttacking();
    if (wasAttacking && !attacking && pressesLeft == 0) {
        retreatUntil = now + retreatSeconds;
        nextAttack = now + attackCooldown;
    }
    wasAttacking = attacking;
    if (attacking) {
        if (pressesLeft > 0 && melee->GetCurrentPhase() >= 2) {
            melee->Execute(Melee::ActionKey::A);
            --pressesLeft;
        }
        return;
    }
    if (now < retreatUntil) {
        legs.SetDirectionalDirection(-dir);
        return;
    }
    const float wanted = engaged ? attackRange : holdRange;
    if (distance > wanted + 0.15f) {
        legs.SetDirectionalDirection(dir);
    } else if (!engaged && distance < wanted - 0.75f) {
        legs.SetDirectionalDirection(-dir);
    } else {
        legs.Stop();
    }
    if (engaged && distance <= attackRange + 0.3f && now >= nextAttack) {
        pressesLeft = std::max(0, comboLength - 1);
        melee->Execute(Melee::ActionKey::A);
    }
}

// ---------------------------------------------------------------- construction

SceneObject& BuildHero(platform::World& world, const FighterPlan& plan, bool automatic) {
    SceneObject& hero = BuildBody(world, plan, nullptr);
    hero.SetTag(kPlayerSide);
    hero.AddComponent<platform::PlayerHook>();
    hero.AddComponent<Stats::Stats>().saveStats = false;
    DamageTrigger(hero);

    const Melee::MeleeWeaponRef sword = Melee::MeleeAssets::Shared().Weapon(kHeroSword);
    auto& stash = hero.AddComponent<Brastoke::Combat::WeaponStash>();
    stash.character = platform::ObjectSelector::Of(&hero);
    auto entry = std::make_shared<Brastoke::Combat::EquippableWeapon>();
    entry->weapon = sword;
    entry->weaponSettings = std::make_shared<Brastoke::Combat::MeleeWeaponSettings>();
    stash.weapons.push_back(entry);
    stash.equippedWeapon = entry;
    auto& attacker = hero.AddComponent<Brastoke::Combat::Attacker>();
    attacker.weaponStashObject = platform::ObjectSelector::Of(&hero);

    // The targeter's sphere sits on its own child, on the layer blades and rays ignore.
    SceneObject& sense = world.CreateObject("Targeting", &hero);
    sense.SetLayer(2);
    auto& sphere = sense.AddComponent<platform::SphereCollider>();
    sphere.isTrigger = true;
    sphere.radius = 8.0f;
    auto& targeter = sense.AddComponent<Brastoke::Combat::Targeter>();
    targeter.targetObject = platform::ObjectSelector::Of(&hero);
    targeter.weaponStashObject = platform::ObjectSelector::Of(&hero);
    targeter.onlyTargetVisibleToCamera = false;

    auto& brain = hero.AddComponent<FighterBrain>();
    brain.weapon = sword;
    brain.comboLength = 3;
    brain.blockChance = 0.5f;
    brain.retreatSeconds = 0.2f;
    brain.attackCooldown = 0.3f;
    brain.usePotions = true;
    brain.SetEnabled(automatic);
    return hero;
}

namespace {

// A guard's own parts on a body: stats of its plan, the damage trigger, a
// target tag and its brain against `hero`.
void FillGuard(SceneObject& guard, const FighterPlan& plan, SceneObject& hero) {
    guard.SetTag(kEnemySide);
    auto& stats = guard.AddComponent<Stats::Stats>();
    stats.saveStats = false;
    stats.statsOverrides = {Fixed("s-maxhealth", plan.maxHealth), Fixed("s-mind", plan.minD),
                            Fixed("s-maxd", plan.maxD), Fixed("s-critx", plan.critx)};
    stats.RequireInit(true);  // it initialised when added, before the overrides were set
    DamageTrigger(guard);
    auto& tag = guard.AddComponent<Brastoke::Combat::Targetable>();
    tag.showIndicator = false;
    tag.canBeTargeted = platform::VariableReference::Local(kTargetableVariable);
    auto& brain = guard.AddComponent<FighterBrain>();
    brain.weapon = Melee::MeleeAssets::Shared().Weapon(kGuardSword);
    brain.foes = {platform::Ref<SceneObject>(&hero)};
    brain.seed = Fnv(plan.name, static_cast<uint64_t>(platform::Random::Range(0, 1 << 30)));
}

}  // namespace

SceneObject& BuildGuard(platform::World& world, const FighterPlan& plan, SceneObject& hero, SceneObject* parent) {
    SceneObject& guard = BuildBody(world, plan, parent);
    FillGuard(guard, plan, hero);
    return guard;
}

platform::Template GuardTemplate(const FighterPlan& plan, SceneObject& hero) {
    platform::Ref<SceneObject> foe(&hero);
    return platform::Template{plan.name, [plan, foe](SceneObject& o) {
                                  FillBody(o);
                                  if (SceneObject* h = foe.Get()) FillGuard(o, plan, *h);
                              }};
}

std::vector<FighterPlan> StageGuards(int castle, int stage) {
    castle = std::clamp(castle, 0, 15);
    stage = std::clamp(stage, 0, 4);
    const CastleCurve& curve = Fighters().castles;
    const int count = stage == 4 ? 2 : 2 + stage / 2;  // the castle lord comes with one knight
    const float health = 1.0f + curve.healthGrowth * static_cast<float>(castle);
    const float damage = 1.0f + curve.damageGrowth * static_cast<float>(castle);
    std::vector<FighterPlan> out;
    for (int i = 0; i < count; ++i) {
        const bool lord = stage == 4 && i == 0;
        const FighterKind& kind = lord ? curve.lord : curve.guard;
        FighterPlan g;
        g.name = "Guard" + std::to_string(i + 1);
        g.position = {(static_cast<float>(i) - static_cast<float>(count - 1) * 0.5f) * 2.5f, 0.0f, 6.0f};
        g.yaw = 180.0f;
        g.maxHealth = std::round((kind.maxHealth + curve.perStageHealth * static_cast<float>(stage)) * health);
        g.minD = std::round((kind.minD + curve.perStageDamage * static_cast<float>(stage)) * damage);
        g.maxD = g.minD + std::round((kind.maxD - kind.minD) * damage);
        g.critx = kind.critx;
        out.push_back(g);
    }
    return out;
}

}  // namespace arena
