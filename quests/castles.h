// The castle campaign's screens: the castle screen, the loading screen that
// names the castle and builds the stage, the enemies' name tags and the quest
// progress meter. Sixteen castles of five stages: level L is castle L / 5,
// stage L % 5; level 80 means every castle is taken.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

namespace quests {

inline constexpr int kCastleCount = 16;
inline constexpr int kStagesPerCastle = 5;
inline constexpr int kFinalLevel = kCastleCount * kStagesPerCastle;  // 80: all castles conquered

// Short castle names (notices, enemy tags), the same in both languages.
extern const std::array<const char*, kCastleCount> kCastleNames;
// Full names as the loading screen shows them.
extern const std::array<const char*, kCastleCount> kCastleNamesTR;  // "... Kalesi"
extern const std::array<const char*, kCastleCount> kCastleNamesEN;  // "... Castle"

// The region (0..3) whose castle lords a level's stage tags name.
int LordRegion(int level);
// Lord of castle `castle` (0..15), Turkish "<castle> Tekfuru" or English "Tekfur of <castle>".
std::string LordTitle(int castle, bool turkish);

}  // namespace quests

// The castle screen: the next castle's text, the region map, the conquered
// marks and the start buttons. Refreshed each time it is shown.
class KalelerStart : public platform::Component {
public:
    int kale = 0;   // castle index of "Level"
    int level = 0;  // "Level", truncated
    std::array<platform::Ref<platform::SceneObject>, quests::kCastleCount> done;  // conquered marks
    std::array<platform::Ref<platform::SceneObject>, 4> maps;                     // region maps
    platform::Ref<platform::Text> t1;                                             // castle text
    std::array<std::string, quests::kCastleCount> trtexts;                        // per-castle texts (scene)
    platform::Ref<platform::SceneObject> startButton;
    platform::Ref<platform::SceneObject> rekStart;      // start with a potion refill
    platform::Ref<platform::SceneObject> destekButton;  // opens the support bonuses

    static constexpr const char* kAllConquered =
        "<color=lime>Tebrikler, tüm kaleleri fethettin ve Fatih unvanını aldın!</color> ";

protected:
    void OnEnable() override;
};

// The loading screen: tells the stage scenes which castle and stage to build
// ("Kaleindex", "Spotindex"), names the castle, marks the stages and loads the
// stage scene ("0".."4") 12 s after it is shown.
class LoadingScene : public platform::Component {
public:
    int level = 0;
    int kale = 0;
    int spot = 0;  // stage 0..4
    std::array<platform::Ref<platform::SceneObject>, quests::kStagesPerCastle> done;  // stage won
    std::array<platform::Ref<platform::SceneObject>, quests::kStagesPerCastle> fail;  // not yet won
    platform::Ref<platform::Text> kaleAdi;
    std::array<std::string, quests::kCastleCount> adlar;
    std::array<std::string, quests::kCastleCount> adlaren;

    static constexpr double LOAD_DELAY = 12.0;  // s of game time

    LoadingScene();
    void LoadScene();

protected:
    void OnEnable() override;
};

// The name tags of a stage's enemies, set when the stage scene starts.
class EnemyNames : public platform::Component {
public:
    std::vector<platform::Ref<platform::Text>> names;
    int ind = 0;  // which tag set (scene)

protected:
    void Start() override;
};

// The quest progress meter: shows "QuestPer" as a fill, then hides itself.
class QuestMeter : public platform::Component {
public:
    platform::Ref<platform::Image> img;
    float perc2 = 0.0f;  // last value shown

    static constexpr double SHOW_SECONDS = 0.5;

    void Close();

protected:
    void OnEnable() override;
};
