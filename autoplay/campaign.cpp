#include "autoplay/campaign.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "arena/arena.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "platform/presentation/ui.h"
#include "quests/castles.h"

namespace autoplay {
namespace {

constexpr const char* kStep = "wait 0.25";  // s of game time between two looks at the game
constexpr double kMenuSettle = 1.5;         // s the main menu gets for its entry step before it is used

bool Shown(platform::World& world, const char* name) { return world.Find(name) != nullptr; }

bool CanPress(platform::World& world, const char* name) {
    platform::SceneObject* o = world.Find(name);
    platform::Button* b = o ? o->GetComponent<platform::Button>() : nullptr;
    return b && b->IsActiveAndEnabled() && b->interactable;
}

class Policy {
public:
    Policy(const CampaignOptions& options, CampaignResult& result) : options(options), result(result) {}

    void Seen(const Event& e) {
        if (e.text.rfind("scene: ", 0) == 0) {
            sceneSince = e.time;
        } else if (e.text.rfind("stage won: ", 0) == 0) {
            ++result.won;
            lossesHere = 0;
        } else if (e.text.rfind("stage lost: ", 0) == 0) {
            ++result.lost;
            ++lossesHere;
        }
    }

    bool Next(Game& game, std::string& command) {
        platform::World& world = game.World();
        if (std::string answer = game.TakeAnswer(); answer.find("error:") != std::string::npos) return Fail(answer);
        const LoginManager* lm = LoginManager::instance.Get();
        if (!lm || lm->userId.empty()) return Fail("the game did not start: no player is signed in");
        if (target < 0) target = std::min(lm->level + options.stages, quests::kFinalLevel);
        result.level = lm->level;

        const std::string& scene = world.ActiveSceneName();
        const double now = world.GameTime();
        if (scene.size() == 1 && scene[0] >= '0' && scene[0] <= '4') return Fight(world, scene[0] - '0', now, command);
        if (scene != game::kMainMenu && scene != game::kMainMenuEN) return Wait(command);
        if (now - sceneSince < kMenuSettle || Shown(world, "LoadingPanel")) return Wait(command);
        // Done once the last stage's win is written and the menu is back.
        if (lm->level >= target) return false;
        return CastleScreen(world, *lm, command);
    }

private:
    bool Fight(platform::World& world, int stage, double now, std::string& command) {
        const arena::StageReferee* referee = arena::CurrentReferee(world);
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
        // The fifth stage again through the castle screen, where its bonuses are offered.
        return Press(stage == quests::kStagesPerCastle - 1 ? "menu" : "retry", command);
    }

    bool CastleScreen(platform::World& world, const LoginManager& lm, std::string& command) {
        if (!Shown(world, "CastlePanel")) return Press("castles", command);
        const bool lordStage = lm.level % quests::kStagesPerCastle == quests::kStagesPerCastle - 1;
        const bool allBonuses = lm.destekG && lm.destekC && lm.destekH;
        if (lordStage && !allBonuses) {
            if (!Shown(world, "SupportPanel")) return Press("support", command);
            if (++bonusPresses > 12) return Fail("the support bonuses were not granted");
            if (!lm.destekG && CanPress(world, "criticalBonus")) return Press("criticalBonus", command);
            if (!lm.destekC && CanPress(world, "healthBonus")) return Press("healthBonus", command);
            if (!lm.destekH && CanPress(world, "cooldownBonus")) return Press("cooldownBonus", command);
            for (const char* notice : {"noAdvertClose", "supportOfflineClose"})
                if (CanPress(world, notice)) return Press(notice, command);
            return Wait(command);
        }
        bonusPresses = 0;
        if (Shown(world, "SupportPanel")) return Press("supportBack", command);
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
    bool Fail(std::string why) {
        while (!why.empty() && why.back() == '\n') why.pop_back();
        result.error = std::move(why);
        result.status = 1;
        return false;
    }

    const CampaignOptions& options;
    CampaignResult& result;
    int target = -1;
    int lossesHere = 0;
    int bonusPresses = 0;
    double sceneSince = 0;
};

}  // namespace

CampaignResult PlayCampaign(const CampaignOptions& options, std::ostream& out) {
    CampaignResult result;
    Game game(options.game);
    Policy policy(options, result);
    game.onEvent = [&](const Event& e) {
        policy.Seen(e);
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
        if (result.error.empty()) result.error = game.Error();
    }
    return result;
}

void PrintSummary(const CampaignResult& r, std::ostream& out) {
    char line[256];
    const double times = r.wallSeconds > 0 ? r.gameSeconds / r.wallSeconds : 0.0;
    std::snprintf(line, sizeof line,
                  "summary: %d stages won, %d lost, level %d; %.2f s of game time in %.3f s of wall time (%.0fx real time)\n",
                  r.won, r.lost, r.level, r.gameSeconds, r.wallSeconds, times);
    out << line;
    if (r.gameSeconds > 0) {
        std::snprintf(line, sizeof line, "hashes: state %016" PRIx64 ", events %016" PRIx64 "\n", r.stateHash, r.eventHash);
        out << line;
    }
    if (r.status != 0) out << "stopped: " << r.error << "\n";
}

}  // namespace autoplay
