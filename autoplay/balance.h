// The designer's measure of a fight: one castle stage, side quest or duel
// fought many times by the automatic hero for a given player state, each run
// with its own seed (the runs shared out over worker processes, so the figures
// are the same however many there are), and the figures that tell how hard
// it is: the win rate, the fight's length and the hero's health left, as
// quartiles. Also the campaign's figures castle by castle.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "autoplay/campaign.h"

namespace autoplay {

struct PlayerState {
    int level = 0;  // 0..79
    int minD = 50, maxD = 100, health = 1000;
    int potions = 5;  // of each kind
    bool critical = false, doubleHealth = false, halfCooldown = false;  // the support bonuses (castle stages)
};

enum class FightKind { Stage, Rebellion, Rescue, Duel };

struct BalanceOptions {
    FightKind kind = FightKind::Stage;
    int stage = 0;     // 0..4 of the castle the level is at (a castle stage)
    int opponent = 1;  // 1..4 (a duel)
    PlayerState player;
    int runs = 100;
    int seed = 1;  // run k has seed + k
    int jobs = 0;  // worker processes; 0: one a core
    std::filesystem::path content;
    double longestFight = 900.0;  // s of game time after which a run counts as lost
};

struct FightRun {
    bool won = false;
    double seconds = 0;       // of game time from the start of the fight to its end
    double healthLeft = 0;    // of the hero at the end, a fraction of its health at the start
};

struct Quartiles {
    double q1 = 0, median = 0, q3 = 0;
};
Quartiles QuartilesOf(std::vector<double> values);

struct BalanceResult {
    int status = 0;  // 1 when the fights could not be run (error says why)
    std::string error;
    std::string fight;  // "Yarhisar Castle, stage 1 of 5", "rebellion", "duel against Saga"
    int runs = 0, wins = 0, jobs = 0;
    Quartiles seconds, healthLeft;  // over every run
    double wallSeconds = 0;
    std::vector<FightRun> each;  // by run
};

// Fights one run in this process: the game's own scene, its start, the fight, its end.
FightRun FightOnce(const BalanceOptions& options, int seed);
BalanceResult RunBalance(const BalanceOptions& options);

void PrintBalance(const BalanceResult& result, std::ostream& out);
std::string BalanceJson(const BalanceResult& result);
void PrintCampaignFigures(const CampaignResult& result, std::ostream& out);
std::string CampaignJson(const CampaignResult& result);

// The figures drawn as a chart (an .svg or a .png by the file's extension):
// the fights' length against the health left, won and lost apart; the
// campaign's day and win rate castle by castle. An empty text when drawn, else what went wrong.
std::string ChartBalance(const BalanceResult& result, const std::filesystem::path& file);
std::string ChartCampaign(const CampaignResult& result, const std::filesystem::path& file);

}  // namespace autoplay
