// The campaign played by the automatic hero, headless and as fast as the
// machine allows: from the main menu to the castle screen (all three support
// bonuses before a castle's fifth stage, none before the others), through the
// loading screen into the stage, the fight, and back. A lost stage is fought
// again: the first four at once with the stage's own retry, the fifth through
// the menu, so that it has its bonuses again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "autoplay/game.h"

namespace autoplay {

struct CampaignOptions {
    GameOptions game;
    int stages = 5;                 // stages to win (the level rises by as many), at most to the last castle
    int lossesInARow = 10;          // the run gives up after this many losses of one stage
    double longestFight = 900.0;    // s of game time a stage may take before the run gives up
};

struct CampaignResult {
    int status = 0;  // 0 when every stage asked for was won; 1 when the run could not go on (error says why)
    int won = 0, lost = 0;
    int level = 0;  // the player's level at the end
    double gameSeconds = 0, wallSeconds = 0;
    uint64_t stateHash = 0, eventHash = 0;
    std::string error;
};

// Plays the campaign; writes one line per event (every event but the scene
// loads) as it happens, then the summary.
CampaignResult PlayCampaign(const CampaignOptions& options, std::ostream& out);

// The summary's lines.
void PrintSummary(const CampaignResult& result, std::ostream& out);

}  // namespace autoplay
