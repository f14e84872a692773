// The side quest scenes' own scripts: the rebellion ("G1"), the captive
// rescue ("G2"), the duel ("G3") and the raid in waves ("G4"), each filling
// its scene with the hero and its foes and ending the quest through the
// scene's outcome objects.
#include <algorithm>
#include <array>
#include <cmath>

#include "arena/arena.h"
#include "arena/scene_parts.h"
#include "platform/framework/action_list.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "quests/screen_support.h"
#include "quests/side_quests.h"
#include "game/login_manager.h"

namespace arena {

using platform::SceneObject;

// ---------------------------------------------------------------- the referee's common part

void QuestReferee::Update() {
    // After End has run, Update does nothing more, so a referee gives one outcome and raises
    // EventEnded once however long the scene stays up.
    if (ended) return;
    Watch();
}

// Returns the foes found defeated since the last call, in list order, and adds them to kills. A
// foe is reported once because its flag in counted stays set. The flags go by index, so foes may
// grow at its end but must not be reordered or shortened. A foe that is gone or being destroyed is
// passed over without being counted.
std::vector<SceneObject*> QuestReferee::NewlyDowned() {
    // Growing keeps the flags already set and gives late foes a false one.
    if (counted.size() < foes.size()) counted.resize(foes.size(), false);
    std::vector<SceneObject*> out;
    for (size_t i = 0; i < foes.size(); ++i) {
        SceneObject* f = foes[i].Get();
        if (counted[i] || !f || f->IsBeingDestroyed() || !IsDefeated(f)) continue;
        counted[i] = true;
        ++kills;
        out.push_back(f);
    }
    return out;
}

// Records the result before raising EventEnded, so a listener that reads the referee already finds
// it ended with its outcome. The panels are the caller's business: the referees below show theirs
// before they call this.
void QuestReferee::End(Outcome result) {
    ended = true;
    outcome = result;
    // The fight is over: whoever still stands lowers the weapon.
    auto still = [](SceneObject* o) {
        if (auto* brain = o ? o->GetComponent<FighterBrain>() : nullptr) brain->idle = true;
    };
    still(hero.Get());
    for (const auto& f : foes) still(f.Get());
    EventEnded.Raise(outcome);
}

QuestReferee* CurrentQuestReferee(platform::World& world) { return world.FindObjectOfType<QuestReferee>(); }

namespace {

// Null objects and objects without a brain are passed over, so callers can hand in whatever a
// reference gives them.
void SetIdle(SceneObject* o, bool idle) {
    if (auto* brain = o ? o->GetComponent<FighterBrain>() : nullptr) brain->idle = idle;
}

// The populate functions use the hero's brain without a check, so they rely on BuildHero having
// given it one.
FighterBrain* BrainOf(SceneObject* o) { return o ? o->GetComponent<FighterBrain>() : nullptr; }

// The daily quest's two outcome objects, success and failure.
struct Outcomes {
    SceneObject* success;
    SceneObject* failure;
};
// Either pointer is null when the canvas has no such panel; Shown and Show both take that.
Outcomes DailyOutcomes(platform::World& world) {
    return {CanvasPanel(world, "QuestComplete"), CanvasPanel(world, "QuestFailed")};
}

// The quest's referee on an object of its own, with the hero put in.
template <class R>
R& NewReferee(platform::World& world, bool automaticHero) {
    // The hero is placed here, before any foe, because BuildGuard needs it; callers may therefore
    // dereference referee.hero at once.
    SceneObject& holder = world.CreateObject("QuestReferee");
    R& referee = holder.AddComponent<R>();
    referee.hero = &PlaceHero(world, automaticHero);
    return referee;
}

// ---------------------------------------------------------------- the rebellion

class RebellionReferee : public QuestReferee {
public:
    RebellionReferee() : QuestReferee(quests::kRebellionScene) {}
    // The battle panel being up is the signal that the fight has started.
    platform::Ref<SceneObject> intro, battle;
    // An entry may be null but is never left out, which keeps the indices in step with foes.
    std::vector<platform::Ref<platform::Text>> tags;  // by foe: its name tag

protected:
    // The checks run in a fixed order: an outcome already on screen, then the hero's defeat, then
    // the start of the battle, then victory. Each ends the frame's work when it applies, so at
    // most one outcome is reached.
    void Watch() override {
        platform::World& world = GetWorld();
        const Outcomes o = DailyOutcomes(world);
        // A panel that is already up was shown by something else. Ending with None stops the watch
        // without claiming a win or a loss.
        if (Shown(o.success) || Shown(o.failure)) return End(Outcome::None);
        const bool started = Shown(battle.Get());
        // Written anew each frame, so both sides stand still until the battle panel is up and
        // would again if it were hidden.
        SetIdle(hero.Get(), !started);
        for (const auto& f : foes) SetIdle(f.Get(), !started);
        // NewlyDowned gives objects, not indices, so the foe is looked up again to find its name
        // tag, which turns a faded grey.
        for (SceneObject* down : NewlyDowned())
            for (size_t i = 0; i < foes.size() && i < tags.size(); ++i)
                if (foes[i].Get() == down)
                    if (platform::Text* tag = tags[i].Get()) tag->color = {0.45f, 0.45f, 0.45f, 0.6f};
        // Tested before victory: if the hero and the last rebel fall in the same frame, the quest
        // is lost.
        if (IsDefeated(hero.Get())) return Finish(o.failure, Outcome::Lost);
        if (!started) return;
        // One call does two jobs: it picks which rebels fight this frame and tells whether one
        // still stands.
        if (!EngageNearest(hero.Get(), foes, maxEngaged)) return Finish(o.success, Outcome::Won);
    }

private:
    // The intro is hidden too, since the hero's defeat is checked even before the battle panel is
    // up.
    void Finish(SceneObject* outcomeObject, Outcome result) {
        Hide(intro.Get());
        Hide(battle.Get());
        Show(outcomeObject);
        End(result);
    }
};

// The last rebel in the roster is the chief and stands alone at z = 15. The others fill rows of
// five, 2.2 apart and centred on x = 0, with the rows 2.5 apart from z = 9 on.
void PopulateRebellion(platform::World& world, bool automaticHero) {
    auto& referee = NewReferee<RebellionReferee>(world, automaticHero);
    SceneObject& hero = *referee.hero.Get();
    referee.intro = CanvasPanel(world, "RebellionIntro");
    referee.battle = CanvasPanel(world, "Battle");
    SceneObject* tagRow = Below(referee.battle.Get(), "Rebels");
    const std::vector<FighterKind>& rebels = Fighters().rebels;
    const int rank = 5;
    for (size_t i = 0; i < rebels.size(); ++i) {
        const bool chief = i + 1 == rebels.size();
        // For i = 7, col is 2 and row is 1, which puts the rebel at x = 0, z = 11.5.
        const int col = static_cast<int>(i) % rank, row = static_cast<int>(i) / rank;
        const glm::vec3 at = chief ? glm::vec3(0.0f, 0.0f, 15.0f)
                                   : glm::vec3((static_cast<float>(col) - 2.0f) * 2.2f, 0.0f, 9.0f + 2.5f * static_cast<float>(row));
        SceneObject& rebel = BuildGuard(world, PlanOf(rebels[i], rebels[i].name, at), hero);
        referee.foes.emplace_back(&rebel);
        // The tags are numbered from 1, so the first rebel takes "rebel1". A missing tag still
        // adds a null entry below.
        SceneObject* tag = Below(tagRow, "rebel" + std::to_string(i + 1));
        referee.tags.emplace_back(tag ? tag->GetComponent<platform::Text>() : nullptr);
    }
    // Done after the loop, when the list of foes is complete.
    BrainOf(&hero)->foes = referee.foes;
}

// ---------------------------------------------------------------- the captive rescue

constexpr float kJoinDistance = 7.0f;    // m: a guard joins the fight when the hero comes this near
// Coming this near counts only once the guards of the two neighbouring positions are down.
constexpr float kRescueDistance = 2.0f;  // m from the captives that frees them
// The five positions in the castle, ahead of the hero in an arc.
constexpr std::array<glm::vec3, 5> kRescuePositions = {
    glm::vec3{-14.0f, 0.0f, 14.0f}, glm::vec3{-7.0f, 0.0f, 20.0f}, glm::vec3{0.0f, 0.0f, 24.0f},
    glm::vec3{7.0f, 0.0f, 20.0f}, glm::vec3{14.0f, 0.0f, 14.0f}};

// Won by reaching the captives after defeating the guards at the two positions nearest theirs, not
// by defeating everyone. Guards wait until the hero comes near, then fight on for good. The time
// limit and its panels belong to the QuestEsir object, which this class reads and stops.
class RescueReferee : public QuestReferee {
public:
    RescueReferee() : QuestReferee(quests::kCaptiveScene) {}
    platform::Ref<QuestEsir> quest;
    // The same guards as in foes, grouped by index into kRescuePositions.
    std::array<std::vector<platform::Ref<SceneObject>>, 5> guardsAt;

protected:
    void Watch() override {
        QuestEsir* q = quest.Get();
        if (!q) return;
        platform::World& world = GetWorld();
        const Outcomes o = DailyOutcomes(world);
        if (Shown(o.success) || Shown(o.failure)) return End(Outcome::None);
        // The quest object's own end panels mean that the countdown ran out.
        if (Shown(q->endPanelTR.Get()) || Shown(q->endPanelEN.Get())) return End(Outcome::TimeUp);
        // Set once and kept: the limit falling back to zero later does not put the fighters to
        // rest again.
        if (!started && q->timelimit > 0.0f) started = true;
        SetIdle(hero.Get(), !started);
        if (joined.size() < foes.size()) joined.resize(foes.size(), false);
        // The list is not needed here; the call keeps kills up to date.
        NewlyDowned();
        SceneObject* h = hero.Get();
        if (IsDefeated(h)) return Finish(o.failure, Outcome::Lost);
        if (!started || !h) {
            for (const auto& f : foes) SetIdle(f.Get(), true);
            return;
        }
        // Only guards that have joined are handed to EngageNearest, so one still waiting does not
        // take up a place among the engaged.
        std::vector<platform::Ref<SceneObject>> fighting;
        for (size_t i = 0; i < foes.size(); ++i) {
            SceneObject* f = foes[i].Get();
            if (!f || !f->ActiveInHierarchy()) continue;
            // Joining is remembered, so a guard keeps fighting when the hero backs away beyond the
            // distance.
            if (!joined[i] && glm::distance(f->Position(), h->Position()) <= kJoinDistance) joined[i] = true;
            SetIdle(f, !joined[i]);
            if (joined[i]) fighting.push_back(foes[i]);
        }
        // The answer is ignored because having no guard standing nearby is not yet a victory.
        EngageNearest(h, fighting, maxEngaged);
        // The captives' position and the two nearest it.
        const size_t at = static_cast<size_t>(std::clamp(q->ind, 0, 4));
        // Sorted by distance from the captives' position, which itself comes first at distance 0;
        // entries 1 and 2 are then its nearest neighbours. With ind 0 they are positions 1 and 2.
        // With ind 2, positions 1 and 3 are equally far and the stable sort keeps them in that
        // order.
        std::array<size_t, 5> order{0, 1, 2, 3, 4};
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return glm::distance(kRescuePositions[a], kRescuePositions[at]) <
                   glm::distance(kRescuePositions[b], kRescuePositions[at]);
        });
        // Starts true, so a position that was given no guards counts as cleared.
        bool cleared = true;
        std::vector<platform::Ref<SceneObject>> needed;
        for (size_t k = 1; k <= 2; ++k)
            for (const auto& g : guardsAt[order[k]]) {
                // The loop goes on past a guard still standing, because needed must collect the
                // guards of both positions.
                cleared = cleared && IsDefeated(g.Get());
                needed.push_back(g);
            }
        if (FighterBrain* brain = BrainOf(h)) {
            // The automatic hero: the guards in its way and whoever joined, then the captives.
            for (const auto& f : fighting)
                if (std::none_of(needed.begin(), needed.end(), [&](const auto& n) { return n.Get() == f.Get(); }))
                    needed.push_back(f);
            // The guards that block the rescue come first, then those that joined, without
            // duplicates.
            brain->foes = needed;
            brain->goal = kRescuePositions[at];
        }
        // Arriving early is no use: the hero must be near the captives in a frame when both
        // neighbouring positions are cleared.
        if (cleared && glm::distance(h->Position(), kRescuePositions[at]) <= kRescueDistance) {
            q->StopAllRoutines();  // the countdown stops
            Hide(q->startPanelTR.Get());
            Hide(q->startPanelEN.Get());
            Finish(o.success, Outcome::Won);
        }
    }

private:
    // The countdown is stopped on a defeat as well, or its end panel could still come up after the
    // outcome.
    void Finish(SceneObject* outcomeObject, Outcome result) {
        if (QuestEsir* q = quest.Get()) q->StopAllRoutines();
        Show(outcomeObject);
        End(result);
    }
    bool started = false;
    // By index into foes, as counted is.
    std::vector<bool> joined;
};

// Without a QuestEsir in the scene nothing is placed, not even the hero.
void PopulateRescue(platform::World& world, bool automaticHero) {
    auto* quest = world.FindObjectOfType<QuestEsir>(true);
    if (!quest) return;
    auto& referee = NewReferee<RescueReferee>(world, automaticHero);
    referee.quest = quest;
    SceneObject& hero = *referee.hero.Get();
    const FighterKind& kind = Fighters().captiveGuard;
    for (size_t i = 0; i < 5; ++i) {
        SceneObject* guards = quest->enemyGO[i].Get();
        SceneObject* captives = quest->esirGO[i].Get();
        // A position lacking either object is skipped; its guardsAt list stays empty.
        if (!guards || !captives) continue;
        if (SceneObject* place = guards->Parent()) place->SetPosition(kRescuePositions[i]);
        const glm::vec3 p = kRescuePositions[i];
        for (int k = 0; k < 2; ++k) {
            const std::string name = "Guard" + std::to_string(i + 1) + (k ? "b" : "a");
            // The pair stands to the left and right of the captives and 1.5 nearer the hero's
            // start. At the third position, "Guard3a" gets (-1.2, 0, 22.5) and "Guard3b" gets
            // (1.2, 0, 22.5).
            const glm::vec3 at = p + glm::vec3(k ? 1.2f : -1.2f, 0.0f, -1.5f);
            SceneObject& guard = BuildGuard(world, PlanOf(kind, name, at), hero, guards);
            referee.foes.emplace_back(&guard);
            // The guard goes into both lists: foes for joining and counting kills, guardsAt for
            // deciding whether a position is cleared.
            referee.guardsAt[i].emplace_back(&guard);
        }
        SceneObject& held = world.CreateObject("Captive" + std::to_string(i + 1), captives);
        held.SetTag(kCaptiveTag);
        held.SetPosition(p);
    }
    // Watch fills this list each frame once the countdown has begun.
    BrainOf(&hero)->foes.clear();
}

// ---------------------------------------------------------------- the duel

class DuelReferee : public QuestReferee {
public:
    DuelReferee() : QuestReferee(quests::kDuelScene) {}
    platform::Ref<VikingQuest> duel;

protected:
    void Watch() override {
        VikingQuest* v = duel.Get();
        if (!v) return;
        platform::World& world = GetWorld();
        SceneObject* won = CanvasPanel(world, "DuelWon");
        const LoginManager* lm = quests::Manager();
        // Counts from 1; 0 stands for no opponent, also when there is no login manager.
        const int vi = lm ? lm->vikingind : 0;
        if (Shown(won)) return End(Outcome::None);
        if (Shown(v->endPanelTR.Get()) || Shown(v->endPanelEN.Get())) {
            // Time up is reported only for the first opponent with nothing left on the timer. With
            // vi at 2, or with time remaining, an end panel ends the watch with None.
            if (vi != 1 || v->timelimit > 0.0f) return End(Outcome::None);
            Settle(*v);  // the time ran out: the fight's controls and the timer go as well
            return End(Outcome::TimeUp);
        }
        NewlyDowned();
        // For example, vi = 2 picks foes[1]. A value outside the list gives null, and then the
        // duel cannot be won here.
        SceneObject* opponent = vi >= 1 && vi <= static_cast<int>(foes.size()) ? foes[size_t(vi - 1)].Get() : nullptr;
        // Checked before the opponent, so if both fall in the same frame the hero has lost. The
        // defeat uses the same end panel as the time limit, in the player's language.
        if (IsDefeated(hero.Get())) {
            Settle(*v);
            Show(quests::Turkish() ? v->endPanelTR.Get() : v->endPanelEN.Get());
            return End(Outcome::Lost);
        }
        // An opponent that is not yet active in the scene cannot count as beaten.
        if (opponent && opponent->ActiveInHierarchy() && IsDefeated(opponent)) {
            Settle(*v);
            Show(won);  // its VikingDone gives the reward
            return End(Outcome::Won);
        }
    }

private:
    // The opponent's entrance and the countdown are over.
    static void Settle(VikingQuest& v) {
        // A pending StartQuest would otherwise begin the duel after its result is known.
        v.CancelInvoke("StartQuest");
        v.StopAllRoutines();
        Hide(v.startPanel.Get());
        Hide(v.buttons.Get());
        Hide(v.timer.Get());
    }
};

void PopulateDuel(platform::World& world, bool automaticHero) {
    auto* duel = world.FindObjectOfType<VikingQuest>(true);
    if (!duel) return;
    auto& referee = NewReferee<DuelReferee>(world, automaticHero);
    referee.duel = duel;
    referee.maxEngaged = 1;
    SceneObject& hero = *referee.hero.Get();
    const std::vector<FighterKind>& duelists = Fighters().duelists;
    // Stops at the shorter of the scene's enemy places and the roster.
    for (size_t i = 0; i < duel->enemies.size() && i < duelists.size(); ++i) {
        SceneObject* place = duel->enemies[i].Get();
        if (!place) continue;
        // A duelist without a name in the roster is called after its place.
        const std::string name = duelists[i].name.empty() ? place->Name() + " fighter" : duelists[i].name;
        SceneObject& fighter = BuildGuard(world, PlanOf(duelists[i], name, {0.0f, 0.0f, 5.0f}), hero, place);
        referee.foes.emplace_back(&fighter);
    }
    const LoginManager* lm = quests::Manager();
    const int vi = lm ? lm->vikingind : 0;
    auto* brain = BrainOf(&hero);
    brain->foes.clear();
    // The automatic hero is given the current opponent alone; with no valid number its list stays
    // empty.
    if (vi >= 1 && vi <= static_cast<int>(referee.foes.size())) brain->foes = {referee.foes[size_t(vi - 1)]};
}

// ---------------------------------------------------------------- the raid

class RaidReferee : public QuestReferee {
public:
    RaidReferee() : QuestReferee(quests::kRaidScene) {}
    platform::Ref<LastQuestManager> raid;
    // Both may be null when the scene lacks them; the raid then runs without that script.
    platform::Ref<platform::ActionList> killScript, endScript;
    std::array<platform::Ref<SceneObject>, 2> over;  // the end panels, Turkish and English

protected:
    void Watch() override {
        LastQuestManager* r = raid.Get();
        if (!r) return;
        if (Shown(over[0].Get()) || Shown(over[1].Get())) return End(Outcome::None);
        // Each raider downed counts once.
        for (SceneObject* down : NewlyDowned()) {
            (void)down;
            // Runs once per raider, so two downed in one frame run it twice.
            if (platform::ActionList* kill = killScript.Get()) kill->Execute(&r->Owner());
        }
        // Comes after the kills are counted, so a raider falling in the same frame as the hero is
        // still included when the end script runs.
        if (IsDefeated(hero.Get())) return Finish(*r, Outcome::Lost);
        // An empty field between waves is no victory: with three waves, sayac must have reached 3
        // as well.
        const bool allShown = r->sayac >= static_cast<int>(r->waves.size());
        // EngageNearest has to stand first. Behind allShown it would be skipped until the last
        // wave, and the raiders would not be told who fights.
        if (!EngageNearest(hero.Get(), foes, maxEngaged) && allShown) return Finish(*r, Outcome::Won);
    }

private:
    // The waves stop coming and the kills are counted against the record.
    void Finish(LastQuestManager& r, Outcome result) {
        // Cancelled first, so no further wave appears behind the end panel.
        r.CancelInvoke("ActivateWave");
        if (platform::ActionList* end = endScript.Get()) end->Execute(&r.Owner());
        Show(over[quests::Turkish() ? 0 : 1].Get());
        End(result);
    }
};

void PopulateRaid(platform::World& world, bool automaticHero) {
    auto* raid = world.FindObjectOfType<LastQuestManager>(true);
    if (!raid) return;
    auto& referee = NewReferee<RaidReferee>(world, automaticHero);
    referee.raid = raid;
    SceneObject* scripts = world.Find("Scripts", true);
    auto list = [&](const char* name) -> platform::ActionList* {
        SceneObject* o = Below(scripts, name);
        return o ? o->GetComponent<platform::ActionList>() : nullptr;
    };
    referee.killScript = list("EnemyDown");
    referee.endScript = list("RaidOver");
    // The order must match the index used in Finish: 0 for Turkish, 1 for English.
    referee.over = {CanvasPanel(world, "RaidOverTR"), CanvasPanel(world, "RaidOverEN")};
    SceneObject& hero = *referee.hero.Get();
    const Roster& roster = Fighters();
    float scale = 1.0f;
    // A wave beyond the roster's list gets no raiders.
    for (size_t w = 0; w < raid->waves.size() && w < roster.raidWaves.size(); ++w) {
        SceneObject* wave = raid->waves[w].Get();
        if (!wave) continue;
        const int count = roster.raidWaves[w];
        for (int k = 0; k < count; ++k) {
            // Around the hero's start, each wave from another side.
            const float angle = static_cast<float>(w) * 2.4f + static_cast<float>(k) * 6.2831855f / static_cast<float>(count);
            // The wave's raiders share a circle of radius 8 evenly, with angle 0 straight ahead on
            // +z. In the first wave, a count of 4 gives (0, 8), (8, 0), (0, -8) and (-8, 0) in x
            // and z. A count of 0 never enters the loop, so the division is not reached.
            const glm::vec3 at(8.0f * std::sin(angle), 0.0f, 8.0f * std::cos(angle));
            // The third raider of the first wave is "Raider1c".
            const std::string name = "Raider" + std::to_string(w + 1) + static_cast<char>('a' + k);
            SceneObject& raider = BuildGuard(world, PlanOf(roster.raider, name, at, 0.0f, scale), hero, wave);
            referee.foes.emplace_back(&raider);
        }
        // Growth compounds from wave to wave: a raiderGrowth of 0.1 would give 1, 1.1 and 1.21.
        scale *= 1.0f + roster.raiderGrowth;
    }
    // Holds the raiders of later waves too; EngageNearest leaves out those not yet active.
    BrainOf(&hero)->foes = referee.foes;
}

}  // namespace

void PopulateQuest(platform::World& world, const std::string& name, bool automaticHero) {
    const bool quest = name == quests::kRebellionScene || name == quests::kCaptiveScene ||
                       name == quests::kDuelScene || name == quests::kRaidScene;
    // Other scenes leave here before any global variable is touched.
    if (!quest) return;
    // Side quests take no support bonuses: the hero's critical and cooldown factors are plain.
    platform::GlobalVariables::Set("Critx", 1.0);
    platform::GlobalVariables::Set("CDind", 1.0);
    // A quest entered before the main menu's entry step has copied the player's
    // health and damage would field a hero without them: it fell at once.
    if (const LoginManager* lm = quests::Manager()) {
        // Fills in only what is unset; a stored value, even 0, is kept. This has to come before
        // the populate calls, which build the hero.
        const std::pair<const char*, int> own[] = {{"Can", lm->can}, {"MinD", lm->minD}, {"MaxD", lm->maxD}};
        for (const auto& [variable, value] : own)
            if (!platform::GlobalVariables::GetNumber(variable)) platform::GlobalVariables::Set(variable, value);
    }
    if (name == quests::kRebellionScene) PopulateRebellion(world, automaticHero);
    if (name == quests::kCaptiveScene) PopulateRescue(world, automaticHero);
    if (name == quests::kDuelScene) PopulateDuel(world, automaticHero);
    if (name == quests::kRaidScene) PopulateRaid(world, automaticHero);
}

}  // namespace arena
