// The side quests: the daily-quest and raid panels of the main menu, the
// captive rescue, the duels against four raiders, the raid, and the outcome
// components the quest scenes show. A daily quest counts as done today when
// its stored date equals the server's "today".
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

namespace quests {

inline constexpr const char* kRebellionScene = "G1";
inline constexpr const char* kCaptiveScene = "G2";
inline constexpr const char* kDuelScene = "G3";
inline constexpr const char* kRaidScene = "G4";
inline constexpr float QUEST_TIME_LIMIT = 120.0f;  // s of the captive rescue and the first duel

// The duel opponents, by `vikingind` 1..4.
struct Opponent {
    const char* name;
    int minimumLevel;
    int warning;      // duel-menu warning when the level is too low
    const char* rewardEN;
    const char* rewardTR;
};
extern const std::array<Opponent, 4> kOpponents;
// The opponent of `vikingind`, or null outside 1..4.
const Opponent* OpponentOf(int vikingind);

// Counts `timelimit` down by the frame time, showing it rounded to the nearest
// integer (halves to even) in `shown` and `text`, one step a frame. When it is
// no longer above 0 and the display shows less than 1, `timeUp` runs.
platform::Routine Countdown(float& timelimit, int& shown, platform::Ref<platform::Text> text,
                            std::function<void()> timeUp);

}  // namespace quests

// Main menu: the rebellion and captive-rescue start buttons, each replaced by
// its done-for-today text while the quest was completed today.
class DailyQuests : public platform::Component {
public:
    platform::Ref<platform::SceneObject> button;  // rebellion
    platform::Ref<platform::SceneObject> text;
    platform::Ref<platform::SceneObject> b2;      // captive rescue
    platform::Ref<platform::SceneObject> t2;
    int questind = 0;  // the kind started last: 1 rebellion, otherwise captive rescue

    void StartQuest(int ind);

protected:
    void OnEnable() override;
};

// Main menu: the raid, open from level 80 with the record line.
class DailyQuest2 : public platform::Component {
public:
    platform::Ref<platform::SceneObject> button;
    platform::Ref<platform::SceneObject> text;  // shown while the raid is locked
    platform::Ref<platform::Text> textRec;

    void StartQuest();

protected:
    void OnEnable() override;
};

// Captive-rescue scene: the captives stand at one of five positions; 120 s.
class QuestEsir : public platform::Component {
public:
    int ind = 0;  // position of the captives, 0..4
    platform::Ref<platform::Text> timerText;
    platform::Ref<platform::SceneObject> startPanelTR, startPanelEN;
    platform::Ref<platform::SceneObject> endPanelTR, endPanelEN;
    std::array<platform::Ref<platform::SceneObject>, 5> esirUIs, enemyUIs, esirGO, enemyGO;
    float timelimit = 0.0f;  // s left
    int zamansayac = 0;      // s shown

    void QuestStart();
    void RestartQuest();

protected:
    void Start() override;
};

// Duel menu: the four opponents, their level checks and the once-a-day rule.
class VikingMenu : public platform::Component {
public:
    std::array<platform::Ref<platform::SceneObject>, 4> details, detailsEN;
    platform::Ref<platform::SceneObject> detailGO, detailGOEN;
    std::array<platform::Ref<platform::SceneObject>, 7> uyarilar, uyarilarEN;  // warnings 1..7
    platform::Ref<platform::SceneObject> uyariGO, uyariGOEN;
    platform::Ref<platform::SceneObject> ustMenuTR, ustMenuEN;
    platform::Ref<platform::SceneObject> altMenuTR, altMenuEN;
    platform::Ref<platform::SceneObject> backTR, backEN;
    int level = 0;

    void Checkind(int ind);          // opponent buttons, 1..4
    void StartQuest(int ind);
    void OpenDetail(int ind);        // detail buttons, 0..3
    void OpenWarning(int n);         // 1-based

protected:
    void Start() override;
};

// Duel scene: the chosen opponent appears 5.5 s after the scene starts.
class VikingQuest : public platform::Component {
public:
    platform::Ref<platform::SceneObject> startPanel, buttons, userframe, timer;
    platform::Ref<platform::SceneObject> endPanelTR, endPanelEN;
    std::array<platform::Ref<platform::SceneObject>, 4> vicons;
    std::array<platform::Ref<platform::SceneObject>, 4> enemies;
    platform::Ref<platform::Text> startText, timerText, enemyText;
    float timelimit = 0.0f;
    int zamansayac = 0;

    static constexpr double START_DELAY = 5.5;

    void StartQuest();
    void RestartQuest();

protected:
    void Start() override;
};

// Shown by the duel scene when the opponent falls: the reward, then its line.
class VikingDone : public platform::Component {
public:
    int ind = 0;
    platform::Ref<platform::Text> odulText;
    platform::Ref<VikingQuest> vk;

    static constexpr double LINE_DELAY = 1.5;

    void Odul();

protected:
    void OnEnable() override;
};

// Shown by a daily-quest scene: the success object has `completed` set,
// the failure object not.
class QuestComplete : public platform::Component {
public:
    int ind = 0;  // 1 rebellion, 2 captive rescue
    bool completed = false;

protected:
    void OnEnable() override;
};

// Raid scene: waves released 5 s after the start, then one a second; the
// kill counter shown each frame.
class LastQuestManager : public platform::Component {
public:
    platform::Ref<platform::Text> sayacText, textTR, textEN;
    std::vector<platform::Ref<platform::SceneObject>> waves;  // release order
    int sayac = 0;  // next wave

    static constexpr double FIRST_WAVE = 5.0;
    static constexpr double WAVE_INTERVAL = 1.0;

    void ActivateWave();

protected:
    void Start() override;
    void Update() override;
};
