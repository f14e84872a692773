/*
 * Plays the campaign by steering a running Game with text commands chosen from what it shows.
 * PlayCampaign joins the Game to one Policy through two callbacks: events go to Seen, which keeps
 * the counts, and Next answers each look at the game with one command, or with false to end the
 * run. Next goes by the active scene first and the panels shown second, so a walk through several
 * menus is spread over several looks, one press each. Seen and Next share the loss counts and the
 * scene's start time, and both write into the same CampaignResult. PrintSummary formats that
 * result afterwards.
 */
#include "autoplay/campaign.h"

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "arena/arena.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "platform/presentation/ui.h"
#include "quests/castles.h"
#include "quests/side_quests.h"

namespace autoplay {
namespace {

constexpr const char* kStep = "wait 0.25";  // s of game time between two looks at the game
// Counted from sceneSince, which a scene load sets and EndDay sets again, so a new day gets the
// same pause as a freshly loaded menu.
constexpr double kMenuSettle = 1.5;         // s the main menu gets for its entry step before it is used
// Only looks past the settling time and the loading panel count. The 201st without a scene load or
// a new day in between ends the run.
constexpr int kMenuPressesAScene = 200;     // looks at one main menu before the run decides it is stuck

bool Shown(platform::World& world, const char* name) { return world.Find(name) != nullptr; }

// False alike for a missing object, one without a Button, an inactive button and one that is not
// interactable, so callers can try a name without knowing which panel is open.
bool CanPress(platform::World& world, const char* name) {
    platform::SceneObject* o = world.Find(name);
    platform::Button* b = o ? o->GetComponent<platform::Button>() : nullptr;
    return b && b->IsActiveAndEnabled() && b->interactable;
}

// Holds references to the options and the result, so both must outlive it.
class Policy {
public:
    Policy(const CampaignOptions& options, CampaignResult& result) : options(options), result(result) {}

    // Events are told apart by how their text begins: rfind(prefix, 0) == 0 is a "starts with"
    // test. A changed event wording would silently stop the count that hangs on it.
    void Seen(const Event& e) {
        if (e.text.rfind("scene: ", 0) == 0) {
            // Event times and World::GameTime are subtracted from each other in Next, Fight and
            // Quest, so they have to be on the same clock.
            sceneSince = e.time;
            menuPresses = 0;
        } else if (e.text.rfind("stage won: ", 0) == 0) {
            ++result.won;
            ++castleWon;
            // A win moves the hero to another stage, so both loss counts start again.
            lossesHere = lossesToday = 0;
            // The level-up ran before the referee told the run: a level of a
            // multiple of five is a castle taken.
            if (const LoginManager* lm = LoginManager::instance.Get();
                lm && lm->level > 0 && lm->level % quests::kStagesPerCastle == 0) {
                CastleTaken c;
                // The level has already risen: level 5 gives castle 0, level 10 gives castle 1.
                c.castle = lm->level / quests::kStagesPerCastle - 1;
                c.day = day;
                c.level = lm->level;
                c.minD = lm->minD;
                c.maxD = lm->maxD;
                c.health = lm->can;
                c.won = castleWon;
                c.lost = castleLost;
                result.castles.push_back(c);
                // Restarted after the record is stored, so that each castle carries only its own
                // fights.
                castleWon = castleLost = 0;
            }
        } else if (e.text.rfind("stage lost: ", 0) == 0) {
            ++result.lost;
            ++castleLost;
            ++lossesHere;
            ++lossesToday;
        } else if (e.text.rfind("quest won: ", 0) == 0) {
            ++result.questsWon;
        } else if (e.text.rfind("quest lost: ", 0) == 0 || e.text.rfind("quest timed out: ", 0) == 0) {
            ++result.questsLost;
        }
    }

    // Gives true with the next command, or false to end the run; result.status then tells a
    // failure (1) from a finish or a stop for the day (0). The checks run in order: a failed
    // command, the sign-in, the change of day, the fight scenes, and only then the main menu.
    bool Next(Game& game, std::string& command) {
        platform::World& world = game.World();
        // The answer to an earlier command is looked at before anything else, so a refused press
        // ends the run instead of being repeated.
        if (std::string answer = game.TakeAnswer(); answer.find("error:") != std::string::npos) return Fail(answer);
        const LoginManager* lm = LoginManager::instance.Get();
        const DBManager* db = DBManager::Instance();
        if (!lm || lm->userId.empty() || !db) return Fail("the game did not start: no player is signed in");
        // Fixed at the first look, because the level rises during the run. A player at level 3
        // asked for 5 stages stops at 8, never beyond kFinalLevel.
        if (target < 0) target = std::min(lm->level + options.stages, quests::kFinalLevel);
        result.level = lm->level;
        // day starts at 0 while the game's first day is 1, so the first look passes through NewDay
        // too.
        if (game.Day() != day) NewDay(game.Day());
        result.days = day;

        const std::string& scene = world.ActiveSceneName();
        const double now = world.GameTime();
        // The scenes named "0" to "4" are a castle's stages; the digit is the stage's index, and
        // messages add one.
        if (scene.size() == 1 && scene[0] >= '0' && scene[0] <= '4') return Fight(world, scene[0] - '0', now, command);
        if (scene == quests::kRebellionScene || scene == quests::kCaptiveScene || scene == quests::kDuelScene)
            return Quest(world, now, command);
        if (scene != game::kMainMenu && scene != game::kMainMenuEN) return Wait(command);
        if (now - sceneSince < kMenuSettle || Shown(world, "LoadingPanel")) return Wait(command);
        // Done once the last stage's win is written and the menu is back.
        if (lm->level >= target) return false;
        if (++menuPresses > kMenuPressesAScene) return Fail("the main menu did not lead anywhere: " + command);
        // Quests come before the test of the day's losses, so the day cannot end while a quest is
        // still open.
        if (DailyQuests(world, *lm, *db, command)) return true;
        if (lossesToday >= options.lossesADay) return EndDay(game, world, command);
        return CastleScreen(world, *lm, command);
    }

private:
    // Resets what is counted by the day. lossesHere is left alone on purpose: it runs over the
    // days, so with 3 losses a day a limit of 30 in a row is reached on the tenth day of losing.
    void NewDay(int d) {
        day = d;
        lossesToday = 0;
        rebellionTries = rescueTries = 0;
        duelTries = {0, 0, 0, 0};
        duelsClosed = false;
    }

    bool Fight(platform::World& world, int stage, double now, std::string& command) {
        const arena::StageReferee* referee = arena::CurrentReferee(world);
        // A stage without a referee reads as having no outcome, so it is waited for until
        // longestFight passes.
        const auto outcome = referee ? referee->Result() : arena::StageReferee::Outcome::None;
        if (outcome == arena::StageReferee::Outcome::None) {
            if (now - sceneSince > options.longestFight)
                return Fail("stage " + std::to_string(stage + 1) + " had no outcome after " +
                            std::to_string(static_cast<int>(options.longestFight)) + " s");
            return Wait(command);
        }
        if (outcome == arena::StageReferee::Outcome::Won) return Press("continue", command);
        if (lossesHere >= options.lossesInARow)
            return Fail("the hero lost stage " + std::to_string(stage + 1) + " " + std::to_string(lossesHere) +
                        " times in a row");
        // Fought again through the castle screen, where the bonuses are offered.
        return Press("menu", command);
    }

    // A side quest: started as its scene asks, fought by the hero, left through its menu button.
    bool Quest(platform::World& world, double now, std::string& command) {
        const arena::QuestReferee* referee = arena::CurrentQuestReferee(world);
        if (referee && referee->Ended()) return Press("menu", command);
        if (now - sceneSince > options.longestFight)
            return Fail("the " + referee->Scene() + " quest had no outcome after " +
                        std::to_string(static_cast<int>(options.longestFight)) + " s");
        for (const char* start : {"fight", "startRescue"})
            if (CanPress(world, start)) return Press(start, command);
        return Wait(command);
    }

    // The strongest duel opponent the level opens that has not beaten the hero too often today; 0 for none.
    int Opponent(const LoginManager& lm, const DBManager& db) const {
        // A duel dated today closes the duels with all the opponents, not just the one fought.
        if (duelsClosed || db.IsToday(db.vikingDate)) return 0;
        // Goes down from the last opponent. With questTries at 3, three tries against opponent 4
        // make the next look choose opponent 3, if the level reaches its minimum. The number is
        // 1-based, so the arrays take i - 1.
        for (int i = static_cast<int>(quests::kOpponents.size()); i >= 1; --i)
            if (lm.level >= quests::kOpponents[size_t(i - 1)].minimumLevel && duelTries[size_t(i - 1)] < options.questTries)
                return i;
        return 0;
    }

    // The day's quests while any is left: true with the command that leads to the next.
    bool DailyQuests(platform::World& world, const LoginManager& lm, const DBManager& db, std::string& command) {
        // Either the date stored for today or the used-up tries close a quest. Both are read anew
        // at each look.
        const bool rebellion = !db.IsToday(db.isyanDate) && rebellionTries < options.questTries;
        const bool rescue = !db.IsToday(db.esirDate) && rescueTries < options.questTries;
        const int opponent = Opponent(lm, db);
        if (!rebellion && !rescue && opponent == 0) return false;
        // Panels are closed one at a time before another is opened; the next look finds the menu
        // changed and goes on from there.
        if (Shown(world, "CastlePanel")) return Press("castlesBack", command);
        if (rebellion || rescue) {
            if (Shown(world, "DuelPanel")) return Press("duelBack", command);
            if (!Shown(world, "DailyPanel")) return Press("daily", command);
            if (rebellion && CanPress(world, "rebellion")) {
                // Counted at the press, before the outcome is known, so a win, a loss and a
                // timeout each use up one try.
                ++rebellionTries;
                return Press("rebellion", command);
            }
            if (rescue && CanPress(world, "rescue")) {
                ++rescueTries;
                return Press("rescue", command);
            }
            // The panel says they are done for today.
            rebellionTries = rescueTries = options.questTries;
            // With the tries set to the limit, the next look finds both quests closed and moves on
            // to the duels instead of opening this panel again.
            return Press("dailyBack", command);
        }
        if (Shown(world, "DailyPanel")) return Press("dailyBack", command);
        if (!Shown(world, "DuelPanel")) return Press("duels", command);
        // Both languages' frames are tried, as the menu may be either the Turkish or the English
        // one.
        for (const char* frame : {"WarningFrameEN", "WarningFrameTR"})
            if (Shown(world, frame)) {
                // Already won today, or the level is too low: no duel today.
                duelsClosed = true;
                return Press("warningClose", command);
            }
        // The opponent's button carries the opponent's name.
        const char* name = quests::kOpponents[size_t(opponent - 1)].name;
        if (CanPress(world, name)) {
            ++duelTries[size_t(opponent - 1)];
            return Press(name, command);
        }
        // Without this, Opponent would choose the same one again and the panel would be opened and
        // closed until the menu limit.
        duelsClosed = true;
        return Press("duelBack", command);
    }

    // Nothing is left to do today: the next morning, or (against the real clock) the end of the run.
    bool EndDay(Game& game, platform::World& world, std::string& command) {
        if (Shown(world, "CastlePanel")) return Press("castlesBack", command);
        // False means the clock cannot be moved on. The run then ends without Fail, so status
        // stays 0 and error only explains the stop.
        if (!game.NextDay()) {
            result.stoppedForTheDay = true;
            // The stage is counted from 1: level 7 is 7 % 5 + 1, the third stage of its castle.
            result.error = "the hero lost stage " + std::to_string(LoginManager::instance->level % quests::kStagesPerCastle + 1) +
                           " " + std::to_string(lossesToday) +
                           " times today and has no quest left; it plays on tomorrow";
            return false;
        }
        if (game.Day() > options.longestRun)
            return Fail("the campaign was not won in " + std::to_string(options.longestRun) + " game days");
        // No scene is loaded when the day changes, so the count of looks has to be cleared here,
        // or those of many days would add up to the limit. lossesToday is cleared by NewDay, once
        // the next look sees the new date.
        menuPresses = 0;
        // The next day's date is read before the day's quests are looked at.
        sceneSince = world.GameTime();
        return Wait(command);
    }

    // Closes the other panels, opens the castle screen, gets the bonuses if the stage calls for
    // them, and then presses start, one step a look.
    bool CastleScreen(platform::World& world, const LoginManager& lm, std::string& command) {
        if (Shown(world, "DailyPanel")) return Press("dailyBack", command);
        if (Shown(world, "DuelPanel")) return Press("duelBack", command);
        if (!Shown(world, "CastlePanel")) return Press("castles", command);
        // True before a castle's fifth stage: level 4 gives 4 % 5 = 4, and so does level 9.
        const bool lordStage = lm.level % quests::kStagesPerCastle == quests::kStagesPerCastle - 1;
        const bool hard = lordStage || lossesToday > 0;
        const bool allBonuses = lm.destekG && lm.destekC && lm.destekH;
        if (hard && !allBonuses) {
            if (!Shown(world, "SupportPanel")) return Press("support", command);
            // Counts looks at the open support panel, waits and closed notices included; the
            // thirteenth gives up. The count starts again once the bonuses are held or not needed.
            if (++bonusPresses > 12) return Fail("the support bonuses were not granted");
            // The player's own flags, not the presses, tell that a bonus was granted, so a press
            // without effect is simply tried again at a later look.
            if (!lm.destekG && CanPress(world, "criticalBonus")) return Press("criticalBonus", command);
            if (!lm.destekC && CanPress(world, "healthBonus")) return Press("healthBonus", command);
            if (!lm.destekH && CanPress(world, "cooldownBonus")) return Press("cooldownBonus", command);
            for (const char* notice : {"noAdvertClose", "supportOfflineClose"})
                if (CanPress(world, notice)) return Press(notice, command);
            return Wait(command);
        }
        bonusPresses = 0;
        if (Shown(world, "SupportPanel")) return Press("supportBack", command);
        // The plain start is taken whenever it can be pressed; the refill is used only when it
        // cannot.
        if (CanPress(world, "start")) return Press("start", command);
        if (CanPress(world, "refillAndStart")) return Press("refillAndStart", command);
        for (const char* notice : {"castleNoAdvertClose", "castleOfflineClose"})
            if (CanPress(world, notice)) return Press(notice, command);
        return Fail("the castle screen offers no start");
    }

    static bool Wait(std::string& command) {
        command = kStep;
        return true;
    }
    static bool Press(const char* button, std::string& command) {
        command = std::string("press ") + button;
        return true;
    }
    // Returns false so that callers can end the run with "return Fail(...)". Trailing newlines are
    // dropped because the text may be a command's answer, and PrintSummary adds its own line end.
    bool Fail(std::string why) {
        while (!why.empty() && why.back() == '\n') why.pop_back();
        result.error = std::move(why);
        result.status = 1;
        return false;
    }

    const CampaignOptions& options;
    CampaignResult& result;
    // -1 until the first look, when the player's level is known.
    int target = -1;
    int day = 0;
    int lossesHere = 0;   // of the stage fought, over the days
    int lossesToday = 0;  // of the stage fought, today
    // Since the last castle taken, or since the start of the run.
    int castleWon = 0, castleLost = 0;
    int rebellionTries = 0, rescueTries = 0;
    // By opponent number minus one.
    std::array<int, 4> duelTries{};
    bool duelsClosed = false;
    int bonusPresses = 0;
    int menuPresses = 0;
    double sceneSince = 0;
};

}  // namespace

// Both callbacks hold references to the local policy and result, so they are set and used only
// within this call. The caller prints the summary with PrintSummary.
CampaignResult PlayCampaign(const CampaignOptions& options, std::ostream& out) {
    CampaignResult result;
    Game game(options.game);
    Policy policy(options, result);
    game.onEvent = [&](const Event& e) {
        policy.Seen(e);
        // Scene loads still reach the policy, which times the scenes by them; they are only kept
        // out of the printed lines.
        if (e.text.rfind("scene: ", 0) != 0) out << Line(e) << "\n";
    };
    const auto start = std::chrono::steady_clock::now();
    const int status = game.Run([&](Game& g, std::string& command) { return policy.Next(g, command); });
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.gameSeconds = game.GameSeconds();
    result.stateHash = game.StateHash();
    result.eventHash = game.EventHash();
    if (status != 0) {
        result.status = 1;
        // The policy's own reason is kept when it gave one; the game's error fills in when the run
        // failed outside the policy.
        if (result.error.empty()) result.error = game.Error();
    }
    return result;
}

void PrintSummary(const CampaignResult& r, std::ostream& out) {
    char line[320];
    // A run too short to measure would otherwise divide by zero; it shows as 0x.
    const double times = r.wallSeconds > 0 ? r.gameSeconds / r.wallSeconds : 0.0;
    std::snprintf(line, sizeof line,
                  "summary: %d stages won, %d lost, level %d; %d game day%s, %d quests won, %d lost; "
                  "%.2f s of game time in %.3f s of wall time (%.0fx real time)\n",
                  r.won, r.lost, r.level, r.days, r.days == 1 ? "" : "s", r.questsWon, r.questsLost, r.gameSeconds,
                  r.wallSeconds, times);
    out << line;
    if (r.gameSeconds > 0) {
        // Padded to 16 hex digits, so the hashes of two runs line up for comparing.
        std::snprintf(line, sizeof line, "hashes: state %016" PRIx64 ", events %016" PRIx64 "\n", r.stateHash, r.eventHash);
        out << line;
    }
    if (r.stoppedForTheDay) out << "stopped for the day: " << r.error << "\n";
    if (r.status != 0) out << "stopped: " << r.error << "\n";
}

}  // namespace autoplay
