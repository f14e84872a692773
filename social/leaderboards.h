// The screens that list other players: the power leaderboard, the conquerors
// (latest and first) and the welcome screen's top three. Each queries the
// tree with an ordered, limited query and fills fixed rows on a timer that
// does not wait for the answer: a late answer shows the next time.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

// The ten strongest players, strongest on the first row.
class HighScores : public platform::Component {
public:
    std::vector<std::string> players, points;           // as received, ascending power
    std::vector<platform::Ref<platform::Text>> names;   // rows (ten)
    std::vector<platform::Ref<platform::Text>> scores;

    static constexpr size_t ROWS = 10;
    static constexpr double ROW_DELAY = 1.0;

    void textsSetter();

protected:
    void OnEnable() override;
};

// Conquerors of all sixteen castles: the ten latest (newest first) and the
// ten first (first conqueror first).
class FatihlerList : public platform::Component {
public:
    std::vector<std::string> players, points;    // latest: names and dates, ascending
    std::vector<std::string> players2, points2;  // first
    std::vector<platform::Ref<platform::Text>> names, scores;    // ten rows, latest
    std::vector<platform::Ref<platform::Text>> names2, scores2;  // ten rows, first

    static constexpr size_t ROWS = 10;

    void textsSetter();
    void Hs2();
    void textsSetter2();

protected:
    void OnEnable() override;
};

// The welcome screen's three strongest players and whether the player is one.
class WelcomePanel : public platform::Component {
public:
    std::array<platform::Ref<platform::Text>, 3> names;
    std::vector<std::string> players, points;
    // 0: the player is not among the three strongest; r (1..3): the player's rank.
    std::array<platform::Ref<platform::SceneObject>, 4> texts;
    int sayac = 0;

    void StartStats();
    void textsSetter();

protected:
    void Start() override;
};
