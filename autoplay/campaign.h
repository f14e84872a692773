// The campaign played by the automatic hero, headless and as fast as the
// machine allows, the way a player plays it, one game day after another:
//
//   - each day it first plays the daily quests the day allows (the rebellion,
//     the captive rescue, and a duel against the strongest raider its level
//     opens, a weaker one when that one keeps beating it), a few tries each,
//     and takes their rewards;
//   - then the castle stages: from the main menu to the castle screen (the
//     three support bonuses before a castle's fifth stage and before a stage
//     it lost today), through the loading screen into the stage, the fight
//     (its potions when its health is low; the main menu refills them), and
//     back; a lost stage is fought again through the menu;
//   - once a stage has beaten it a few times that day and no quest is left,
//     the day is over: a seeded run moves the server clock on to the next
//     morning; a run against the real clock stops for the day.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "autoplay/game.h"

namespace autoplay {

struct CampaignOptions {
    GameOptions game;
    int stages = 5;                 // stages to win (the level rises by as many), at most to the last castle
    int lossesADay = 3;             // losses of one stage that end the hero's day
    int questTries = 3;             // tries a day of each daily quest (and of each duel opponent)
    int lossesInARow = 30;          // the run gives up after this many losses of one stage, over the days
    int longestRun = 400;           // game days the run may use before it gives up
    double longestFight = 900.0;    // s of game time a stage or quest may take before the run gives up
};

// How the hero stood when it took a castle (its fifth stage won).
struct CastleTaken {
    int castle = 0;  // 0..15
    int day = 0;     // the game day of the win, 1 on the first
    int level = 0;   // the player's level after it (5 x (castle + 1))
    int minD = 0, maxD = 0, health = 0;  // the hero's damage and health in that fight
    int won = 0, lost = 0;  // the castle's stages won and lost on the way
};

struct CampaignResult {
    // 0 when every stage asked for was won, or (without a seed) when the run stopped for the day;
    // 1 when the run could not go on (error says why).
    int status = 0;
    int won = 0, lost = 0;
    int level = 0;  // the player's level at the end
    int days = 1;   // game days used
    int questsWon = 0, questsLost = 0;
    bool stoppedForTheDay = false;  // a run against the real clock that had nothing left to do today
    double gameSeconds = 0, wallSeconds = 0;
    uint64_t stateHash = 0, eventHash = 0;
    std::vector<CastleTaken> castles;
    std::string error;
};

// Plays the campaign; writes one line per event (every event but the scene
// loads) as it happens, then the summary.
CampaignResult PlayCampaign(const CampaignOptions& options, std::ostream& out);

// The summary's lines.
void PrintSummary(const CampaignResult& result, std::ostream& out);

}  // namespace autoplay
