/*
 * Runs the side quests: the menu panels that offer them, the captive rescue, the duels, the raid's
 * waves and the reporting of outcomes. A duel spans several screens, tied together by the
 * manager's vikingind: the menu stores the chosen opponent there before loading the duel scene,
 * which reads it to show the enemy, and the victory screen reads it to report the result and name
 * the reward. The rescue and the first duel share one countdown routine, which works directly on
 * their own members.
 */
#include "quests/side_quests.h"

#include <cmath>

#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "quests/castles.h"
#include "quests/screen_support.h"

using quests::SetShown;
using quests::SetText;

namespace quests {

// Opponent ids start at 1, so id 1 is entry 0. The second number is the warning panel for a level
// that is too low, 3 to 6; panel 2 is used by StartQuest for a duel already won.
const std::array<Opponent, 4> kOpponents = {{
    {"Ulf", 5, 3, "You Have Earned +100 HP Reward", "+100 Can Ödülünü Kazandın"},
    {"Saga", 20, 4, "You Have Earned +10 Minimum and +10 Maximum Damage Reward",
     "+10 Minimun ve +10 Maksimum Hasar Ödülünü Kazandın"},
    {"Frig", 40, 5, "You Have Earned +20 Minimum and +20 Maximum Damage Reward",
     "+20 Minimun ve +20 Maksimum Hasar Ödülünü Kazandın"},
    {"Olof", 60, 6, "You Have Earned +500 HP Reward", "+500 Can Ödülünü Kazandın"},
}};

// Null for an id outside 1 to 4, 0 included, which is what callers pass when there is no manager.
// Callers also rely on this check before indexing their own arrays with id - 1.
const Opponent* OpponentOf(int vikingind) {
    if (vikingind < 1 || vikingind > static_cast<int>(kOpponents.size())) return nullptr;
    return &kOpponents[static_cast<size_t>(vikingind - 1)];
}

// Both numbers are references held across frames, so they must outlive the routine; callers pass
// members of the component that runs it. The time must be set before the call is started: at 0 or
// less the loop is skipped and `shown` keeps its old value, which then decides whether timeUp
// runs.
platform::Routine Countdown(float& timelimit, int& shown, platform::Ref<platform::Text> text,
                            std::function<void()> timeUp) {
    while (timelimit > 0) {
        timelimit -= static_cast<float>(platform::Time::DeltaTime());
        // The default rounding mode takes halves to the even integer: 2.5 shows 2, 3.5 shows 4.
        shown = static_cast<int>(std::nearbyint(timelimit));
        SetText(text, std::to_string(shown));
        co_await platform::NextFrame{};
    }
    // Reached once the time is used up. The last step may overshoot zero, so the test is below 1
    // rather than equal to 0.
    if (shown < 1 && timeUp) timeUp();
}

}  // namespace quests

namespace {

LoginManager* Lm() { return quests::Manager(); }

}  // namespace

// ---------------------------------------------------------------- main-menu panels

void DailyQuests::OnEnable() {
    const DBManager* db = quests::Gateway(*this);
    // Without a gateway neither quest counts as done, so both buttons are offered.
    const bool rebellionDone = db && quests::IsToday(db, db->isyanDate);
    SetShown(button, !rebellionDone);
    SetShown(text, rebellionDone);
    const bool captiveDone = db && quests::IsToday(db, db->esirDate);
    SetShown(b2, !captiveDone);
    SetShown(t2, captiveDone);
}

void DailyQuests::StartQuest(int ind) {
    questind = ind;
    // Every value but 1 leads to the captive scene.
    quests::Load(*this, ind == 1 ? quests::kRebellionScene : quests::kCaptiveScene);
}

void DailyQuest2::OnEnable() {
    const LoginManager* lm = Lm();
    const int level = lm ? lm->level : 0;
    if (level < quests::kFinalLevel) {
        SetShown(button, false);
        SetShown(text, true);
        return;
    }
    // From here on `lm` cannot be null: without a manager the level is 0 and the method has
    // already returned.
    SetShown(button, true);
    SetShown(text, false);
    SetText(textRec, std::string(quests::Pick("Bir akında öldürdüğün en fazla düşman sayısı: ",
                                              "Maximum number of enemies you have killed in a single raid: ")) +
                         std::to_string(lm->sQuestRec));
}

void DailyQuest2::StartQuest() { quests::Load(*this, quests::kRaidScene); }

// ---------------------------------------------------------------- captive rescue

void QuestEsir::Start() {
    SetShown(quests::Turkish() ? startPanelTR : startPanelEN, true);
    // One random index serves four arrays, none of them checked, so this range has to fit their
    // sizes. The captive's parts replace the enemy's at that index.
    ind = platform::Random::Range(0, 5);
    const size_t i = static_cast<size_t>(ind);
    SetShown(esirUIs[i], true);
    SetShown(esirGO[i], true);
    SetShown(enemyUIs[i], false);
    SetShown(enemyGO[i], false);
}

void QuestEsir::QuestStart() {
    // Set before the routine starts, because Countdown reads this member through its reference. A
    // restart needs no reset, as it reloads the scene.
    timelimit = quests::QUEST_TIME_LIMIT;
    StartRoutine(quests::Countdown(timelimit, zamansayac, timerText, [this] {
        StopAllRoutines();
        SetShown(quests::Turkish() ? endPanelTR : endPanelEN, true);
    }));
    // Hides both languages' panels, so it does not matter which one Start showed.
    SetShown(startPanelTR, false);
    SetShown(startPanelEN, false);
}

void QuestEsir::RestartQuest() { quests::Load(*this, quests::kCaptiveScene); }

// ---------------------------------------------------------------- duels

void VikingMenu::Start() {
    const bool tr = quests::Turkish();
    SetShown(tr ? ustMenuTR : ustMenuEN, true);
    SetShown(tr ? altMenuTR : altMenuEN, true);
    SetShown(tr ? backTR : backEN, true);
}

void VikingMenu::Checkind(int ind) {
    const quests::Opponent* opponent = quests::OpponentOf(ind);
    if (!opponent) return;
    level = quests::IntVariable("Level");
    // The choice is stored even if the level check then refuses it.
    if (LoginManager* lm = Lm()) lm->vikingind = ind;
    // The minimum itself is enough: opponent 2 opens at level 20, while level 19 gets warning 4.
    if (level < opponent->minimumLevel) {
        OpenWarning(opponent->warning);
        return;
    }
    StartQuest(ind);
}

void VikingMenu::StartQuest(int ind) {
    LoginManager* lm = Lm();
    const DBManager* db = quests::Gateway(*this);
    // vikingDate2 may be empty, so it is tested before being read.
    const bool wonHere = lm && lm->vikingDate2 && quests::IsToday(db, *lm->vikingDate2);
    // The duel is refused only when both dates are today's. If either is older or absent, or there
    // is no gateway or manager, it starts.
    if (db && quests::IsToday(db, db->vikingDate) && wonHere) {
        OpenWarning(2);
        return;
    }
    if (lm) lm->vikingind = ind;
    quests::Load(*this, quests::kDuelScene);
}

void VikingMenu::OpenWarning(int n) {
    const bool tr = quests::Turkish();
    auto& panels = tr ? uyarilar : uyarilarEN;
    for (const auto& panel : panels) SetShown(panel, false);
    // Warnings count from 1. A number out of range still hides the open panels but leaves the
    // surrounding object as it was.
    if (n < 1 || n > static_cast<int>(panels.size())) return;
    SetShown(panels[static_cast<size_t>(n - 1)], true);
    SetShown(tr ? uyariGO : uyariGOEN, true);
}

void VikingMenu::OpenDetail(int ind) {
    const bool tr = quests::Turkish();
    auto& panels = tr ? details : detailsEN;
    for (const auto& panel : panels) SetShown(panel, false);
    // Details count from 0, unlike warnings and opponent ids.
    if (ind < 0 || ind >= static_cast<int>(panels.size())) return;
    SetShown(panels[static_cast<size_t>(ind)], true);
    SetShown(tr ? detailGO : detailGOEN, true);
}

void VikingQuest::Start() {
    const LoginManager* lm = Lm();
    const int vi = lm ? lm->vikingind : 0;
    const quests::Opponent* opponent = quests::OpponentOf(vi);
    // The lookup is in range because a non-null opponent means vi is 1 to 4.
    if (opponent) SetShown(vicons[static_cast<size_t>(vi - 1)], true);
    SetText(startText, quests::Pick("Vikingler", "Vikings"));
    SetText(enemyText, opponent ? opponent->name : "");
    Invoke("StartQuest", [this] { StartQuest(); }, START_DELAY);
}

void VikingQuest::StartQuest() {
    const LoginManager* lm = Lm();
    const int vi = lm ? lm->vikingind : 0;
    SetShown(startPanel, false);
    if (quests::OpponentOf(vi)) SetShown(enemies[static_cast<size_t>(vi - 1)], true);
    SetShown(buttons, true);
    SetShown(userframe, true);
    // Only the duel with opponent 1 is timed; the others end here without a countdown.
    if (vi != 1) return;
    SetShown(timer, true);
    timelimit = quests::QUEST_TIME_LIMIT;
    StartRoutine(quests::Countdown(timelimit, zamansayac, timerText, [this] {
        StopAllRoutines();
        const LoginManager* now = Lm();
        // The manager is read again when time runs out, since the opponent stored there may have
        // changed since the start.
        if (now && now->vikingind == 1) SetShown(quests::Turkish() ? endPanelTR : endPanelEN, true);
    }));
}

void VikingQuest::RestartQuest() { quests::Load(*this, quests::kDuelScene); }

void VikingDone::OnEnable() {
    LoginManager* lm = Lm();
    // Duels are reported as quests 3 to 6, the opponent's id plus 2. Without a manager this is 2,
    // which Odul turns back into 0 and so shows no reward.
    ind = (lm ? lm->vikingind : 0) + 2;
    if (lm) lm->QuestCompleted(ind);
    // Stops the duel's countdown, so the time-up panel cannot appear after the victory.
    if (VikingQuest* quest = vk.Get()) quest->StopAllRoutines();
    Invoke("Odul", [this] { Odul(); }, LINE_DELAY);
}

void VikingDone::Odul() {
    const quests::Opponent* opponent = quests::OpponentOf(ind - 2);
    if (!opponent) return;
    SetText(odulText, quests::Turkish() ? opponent->rewardTR : opponent->rewardEN);
}

// ---------------------------------------------------------------- outcomes and raid

void QuestComplete::OnEnable() {
    // A win goes to the manager and a loss to the gateway. A win without a manager does nothing;
    // it does not fall through to the failure branch.
    if (completed) {
        if (LoginManager* lm = Lm()) lm->QuestCompleted(ind);
    } else if (DBManager* db = quests::Gateway(*this)) {
        db->QuestFailed(ind);
    }
}

void LastQuestManager::Start() {
    // Both counters restart: `sayac` is the index of the next wave, sQuestSayac the count that
    // Update displays.
    sayac = 0;
    if (LoginManager* lm = Lm()) lm->sQuestSayac = 0;
    Invoke("ActivateWave", [this] { ActivateWave(); }, FIRST_WAVE);
}

void LastQuestManager::ActivateWave() {
    if (sayac < 0 || sayac >= static_cast<int>(waves.size())) return;
    SetShown(waves[static_cast<size_t>(sayac)], true);
    ++sayac;
    // Each wave schedules the next and the last schedules none. Three waves come at FIRST_WAVE and
    // then after one and two WAVE_INTERVALs; earlier waves are not hidden.
    if (sayac < static_cast<int>(waves.size())) Invoke("ActivateWave", [this] { ActivateWave(); }, WAVE_INTERVAL);
}

void LastQuestManager::Update() {
    const LoginManager* lm = Lm();
    const std::string count = std::to_string(lm ? lm->sQuestSayac : 0);
    SetText(sayacText, count);
    SetText(textTR, count);
    SetText(textEN, count);
}
