/*
 * Plays one configured fight many times without a screen, each run with its own seed, and sums up
 * wins, duration and remaining health. RunBalance loads the content once, then calls FightOnce for
 * each run, either in this process or in forked workers that send their results back through
 * pipes. FightOnce resets process-wide state and builds a world of its own, which is why parallel
 * runs use processes and not threads. The results are reduced to quartiles and written as text or
 * JSON; the campaign's figures are only formatted here.
 */
#include "autoplay/balance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "arena/arena.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "platform/engine/random.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "platform/presentation/ui.h"
#include "quests/castles.h"
#include "quests/side_quests.h"
#include "scenes/scenes.h"

namespace autoplay {
namespace {

// A power of two, so adding up steps of this size gathers no rounding error in a double.
constexpr double kFrame = 1.0 / 64.0;  // as the game's own runs step

std::string SceneOf(const BalanceOptions& o) {
    switch (o.kind) {
        case FightKind::Rebellion: return quests::kRebellionScene;
        case FightKind::Rescue: return quests::kCaptiveScene;
        case FightKind::Duel: return quests::kDuelScene;
        // A stage's scene is named by its zero-based number, while FightName shows it one higher:
        // stage 0 loads scene "0" and prints as "stage 1 of 5".
        default: return std::to_string(o.stage);
    }
}

std::string FightName(const BalanceOptions& o) {
    switch (o.kind) {
        case FightKind::Rebellion: return "rebellion";
        case FightKind::Rescue: return "captive rescue";
        // Opponents are numbered from 1, so `opponent` must be at least 1 and within the table for
        // a duel.
        case FightKind::Duel: return std::string("duel against ") + quests::kOpponents[size_t(o.opponent - 1)].name;
        default: break;
    }
    // The castle follows from the level by whole division, clamped so that levels past the last
    // castle stay in it. With five stages to a castle, level 12 gives index 2. FightOnce uses the
    // same formula for Kaleindex, and the two must agree for the printed name to match the fight.
    const int castle = std::clamp(o.player.level / quests::kStagesPerCastle, 0, quests::kCastleCount - 1);
    return std::string(quests::kCastleNamesEN[size_t(castle)]) + ", stage " + std::to_string(o.stage + 1) + " of 5";
}

// Returns false when the object or its button is missing, inactive or not interactable, so it can
// be tried again and again without first checking which scene is loaded.
bool Press(platform::World& world, const char* name) {
    platform::SceneObject* o = world.Find(name);
    platform::Button* b = o ? o->GetComponent<platform::Button>() : nullptr;
    return b && b->IsActiveAndEnabled() && b->interactable && b->Click();
}

// An object kept across scene loads whose components never wake (the managers' start-up is not wanted here).
platform::SceneObject& Holder(platform::World& world, const std::string& name) {
    platform::SceneObject& o = world.CreateObject(name);
    // This must happen before the caller adds a component, since adding one to an active object
    // would wake it.
    o.SetActive(false);
    world.KeepAcrossLoads(o);
    return o;
}

}  // namespace

// Takes its own copy because it sorts the values. An empty input gives default quartiles.
Quartiles QuartilesOf(std::vector<double> v) {
    Quartiles q;
    if (v.empty()) return q;
    std::sort(v.begin(), v.end());
    // Linear between the closest ranks.
    auto at = [&v](double p) {
        // For 10, 20, 30, 40 the first quartile has rank 0.25 * 3 = 0.75, which lies between 10
        // and 20 and gives 17.5; the median has rank 1.5 and gives 25.
        const double rank = p * static_cast<double>(v.size() - 1);
        const size_t low = static_cast<size_t>(std::floor(rank));
        // Keeps the upper neighbour inside the list when the rank falls on the last value, as it
        // does for a list of one.
        const size_t high = std::min(low + 1, v.size() - 1);
        return v[low] + (v[high] - v[low]) * (rank - static_cast<double>(low));
    };
    q.q1 = at(0.25);
    q.median = at(0.5);
    q.q3 = at(0.75);
    return q;
}

// Time layers, random state, global variables and the two managers are shared by the whole
// process. They are set afresh here so that a fight does not inherit anything from the one before,
// which also means that two calls must not overlap in one process.
FightRun FightOnce(const BalanceOptions& options, int seed) {
    const PlayerState& p = options.player;
    platform::TimeLayers::Reset();
    platform::Random::InitState(seed);
    platform::GlobalVariables::Clear();
    // Used only as the full mark for healthLeft. The game itself receives the plain p.health
    // together with the destekC flag. With 300 health doubled to 600, a hero who ends on 150 has
    // 0.25 left.
    const int health = p.doubleHealth && options.kind == FightKind::Stage ? 2 * p.health : p.health;
    // What the main menu and the loading screen set before a fight.
    platform::GlobalVariables::Set("Language", 2);
    platform::GlobalVariables::Set("Level", p.level);
    platform::GlobalVariables::Set("MinD", p.minD);
    platform::GlobalVariables::Set("MaxD", p.maxD);
    platform::GlobalVariables::Set("Can", p.health);
    platform::GlobalVariables::Set("Critx", 1);
    platform::GlobalVariables::Set("CDind", 1.0);
    for (const char* potion : {"HealPot", "ZerkPot", "SteadyPot"}) platform::GlobalVariables::Set(potion, p.potions);
    platform::GlobalVariables::Set("Kaleindex", std::clamp(p.level / quests::kStagesPerCastle, 0, quests::kCastleCount - 1));
    platform::GlobalVariables::Set("Spotindex", options.stage);

    FightRun run;
    {
        Singleton<DBManager>::ResetForTests();
        platform::World world;
        world.SetFixedDeltaTime(kFrame);
        scenes::RegisterAll(world);
        arena::Install(world, true);
        LoginManager& lm = Holder(world, "LoginManager").AddComponent<LoginManager>();
        // Set by hand because the component sits on an inactive holder and never wakes.
        LoginManager::instance = &lm;
        Holder(world, "DBManager").AddComponent<DBManager>();  // no store: nothing is written
        lm.language = 2;
        lm.username = "Balance";
        lm.level = p.level;
        lm.minD = p.minD;
        lm.maxD = p.maxD;
        lm.can = p.health;
        lm.hp = lm.zp = lm.sp = p.potions;
        // The three aids count in stage fights only; in side quests they are off whatever the
        // player's state says.
        lm.destekG = p.critical && options.kind == FightKind::Stage;
        lm.destekC = p.doubleHealth && options.kind == FightKind::Stage;
        lm.destekH = p.halfCooldown && options.kind == FightKind::Stage;
        lm.vikingind = options.opponent;

        world.LoadScene(SceneOf(options));
        // One step is taken before the clock is read, so the scene's first frame is not part of
        // the measured time.
        world.Step(kFrame);
        const double start = world.GameTime();
        platform::SceneObject* hero = nullptr;
        // Besides testing for the end, this keeps `hero` current and presses the start buttons, so
        // it has to run during the stepping and not just once afterwards.
        auto ended = [&] {
            if (arena::StageReferee* r = arena::CurrentReferee(world)) {
                hero = r->hero.Get();
                if (r->Result() == arena::StageReferee::Outcome::None) return false;
                run.won = r->Result() == arena::StageReferee::Outcome::Won;
                return true;
            }
            if (arena::QuestReferee* r = arena::CurrentQuestReferee(world)) {
                hero = r->hero.Get();
                // The rebellion and the rescue wait for their button. Trying both at each check
                // spares a case per quest, as Press does nothing where the button is absent or
                // unavailable.
                for (const char* begin : {"fight", "startRescue"}) Press(world, begin);
                if (!r->Ended()) return false;
                run.won = r->Result() == arena::QuestReferee::Outcome::Won;
                return true;
            }
            return false;
        };
        world.StepUntil(ended, kFrame, options.longestFight);
        run.seconds = world.GameTime() - start;
        // Has to be read inside this block, while the world that owns the hero still exists.
        // Without a hero, or with no starting health, the share is 0.
        run.healthLeft = hero && health > 0 ? std::clamp(double(arena::Health(hero)) / health, 0.0, 1.0) : 0.0;
        // The component belongs to the world, which is destroyed at the end of this block, so the
        // global reference is dropped first.
        LoginManager::instance.Reset();
    }
    Singleton<DBManager>::ResetForTests();
    return run;
}

BalanceResult RunBalance(const BalanceOptions& options) {
    BalanceResult result;
    result.fight = FightName(options);
    result.runs = std::max(options.runs, 0);
    // Taken before the types are registered and the content is read, so the reported wall time
    // includes both.
    const auto begin = std::chrono::steady_clock::now();
    RegisterScriptTypes();
    // Loaded before any fork, so that the workers inherit the content and need not read it again.
    if (!arena::LoadContent(options.content)) {
        result.status = 1;
        result.error = "cannot read the game's content in " + options.content.string();
        return result;
    }
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // There are never more workers than runs; zero runs still give one job, whose loop then does
    // nothing.
    jobs = std::max(1, std::min(jobs, result.runs));
    result.jobs = jobs;
    result.each.assign(size_t(result.runs), {});
    if (jobs == 1) {
        // Run k gets seed + k here and in the workers alike, so the number of jobs does not change
        // which seeds are fought.
        for (int k = 0; k < result.runs; ++k) result.each[size_t(k)] = FightOnce(options, options.seed + k);
    } else {
        // Worker i fights runs i, i + jobs, ... and writes each as it ends: index, won, seconds, health left.
        struct Record {
            int32_t index;
            int32_t won;
            double seconds, healthLeft;
        };
        std::vector<pid_t> workers;
        std::vector<int> pipes;
        for (int i = 0; i < jobs; ++i) {
            int fd[2];
            if (pipe(fd) != 0) {
                result.status = 1;
                result.error = std::string("cannot start a worker: ") + std::strerror(errno);
                break;
            }
            const pid_t pid = fork();
            if (pid == 0) {
                close(fd[0]);
                // With 10 runs and 4 jobs, worker 1 fights runs 1, 5 and 9.
                for (int k = i; k < result.runs; k += jobs) {
                    const FightRun r = FightOnce(options, options.seed + k);
                    const Record record{k, r.won ? 1 : 0, r.seconds, r.healthLeft};
                    if (write(fd[1], &record, sizeof record) != static_cast<ssize_t>(sizeof record)) _exit(1);
                }
                // _exit skips the exit handlers and the flushing of stdio buffers copied from the
                // parent, which could otherwise print the same text twice.
                _exit(0);
            }
            // The parent must give up its write end, or the read loop below would never see the
            // end of the pipe. Doing so before the next fork also keeps later workers from
            // inheriting it.
            close(fd[1]);
            if (pid < 0) {
                close(fd[0]);
                result.status = 1;
                result.error = std::string("cannot start a worker: ") + std::strerror(errno);
                // Leaves only the starting loop: workers already running are still read to the end
                // and waited for below.
                break;
            }
            workers.push_back(pid);
            pipes.push_back(fd[0]);
        }
        int received = 0;
        // The pipes are emptied one after another. A later worker whose pipe is full merely blocks
        // in write until its turn comes.
        for (int fd : pipes) {
            Record record{};
            size_t got = 0;
            for (;;) {
                // A read may return part of a record, so the bytes are appended at `got` and the
                // record is used only once it is complete.
                const ssize_t n = read(fd, reinterpret_cast<char*>(&record) + got, sizeof record - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += size_t(n);
                if (got < sizeof record) continue;
                got = 0;
                if (record.index >= 0 && record.index < result.runs) {
                    result.each[size_t(record.index)] = {record.won != 0, record.seconds, record.healthLeft};
                    ++received;
                }
            }
            close(fd);
        }
        // Waiting comes after reading: a worker blocked on a full pipe could not exit, and waiting
        // for it first would hang. Its exit status is not used, as lost runs show up in the count
        // of records.
        for (pid_t pid : workers) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        // Checked only if nothing failed earlier, so the message about a worker that could not
        // start is not overwritten.
        if (result.status == 0 && received != result.runs) {
            result.status = 1;
            result.error = "a worker ended before its fights did: " + std::to_string(received) + " of " +
                           std::to_string(result.runs) + " runs came back";
        }
    }
    std::vector<double> seconds, health;
    for (const FightRun& r : result.each) {
        result.wins += r.won ? 1 : 0;
        seconds.push_back(r.seconds);
        health.push_back(r.healthLeft);
    }
    result.seconds = QuartilesOf(seconds);
    result.healthLeft = QuartilesOf(health);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return result;
}

void PrintBalance(const BalanceResult& r, std::ostream& out) {
    char line[256];
    out << "fight: " << r.fight << "\n";
    // Multiplying by 100.0 first keeps the division in floating point: 7 wins in 8 runs give 87.5.
    // Zero runs give 0 instead of a division by zero.
    const double rate = r.runs > 0 ? 100.0 * r.wins / r.runs : 0.0;
    std::snprintf(line, sizeof line, "runs: %d (%d won, %.1f%%) on %d worker%s in %.2f s\n", r.runs, r.wins, rate, r.jobs,
                  r.jobs == 1 ? "" : "s", r.wallSeconds);
    out << line;
    std::snprintf(line, sizeof line, "fight time (s):  quartile 1 %.1f, median %.1f, quartile 3 %.1f\n", r.seconds.q1,
                  r.seconds.median, r.seconds.q3);
    out << line;
    std::snprintf(line, sizeof line, "health left (%%): quartile 1 %.1f, median %.1f, quartile 3 %.1f\n",
                  100 * r.healthLeft.q1, 100 * r.healthLeft.median, 100 * r.healthLeft.q3);
    out << line;
    if (r.status != 0) out << "stopped: " << r.error << "\n";
}

// Rates and health are fractions from 0 to 1 here, where PrintBalance shows percentages. The
// "error" key exists only when the status is not 0.
std::string BalanceJson(const BalanceResult& r) {
    auto quartiles = [](const Quartiles& q) { return nlohmann::json{{"q1", q.q1}, {"median", q.median}, {"q3", q.q3}}; };
    nlohmann::json j = {{"fight", r.fight},
                        {"runs", r.runs},
                        {"wins", r.wins},
                        {"winRate", r.runs > 0 ? double(r.wins) / r.runs : 0.0},
                        {"workers", r.jobs},
                        {"wallSeconds", r.wallSeconds},
                        {"fightSeconds", quartiles(r.seconds)},
                        {"healthLeft", quartiles(r.healthLeft)}};
    if (r.status != 0) j["error"] = r.error;
    return j.dump(2);
}

void PrintCampaignFigures(const CampaignResult& r, std::ostream& out) {
    char line[256];
    out << "castle                day  level  damage     health  stages won/lost  win rate\n";
    for (const CastleTaken& c : r.castles) {
        const int fights = c.won + c.lost;
        // The name padded by the letters it shows, not its bytes.
        std::string name = quests::kCastleNamesEN[size_t(c.castle)];
        size_t shown = 0;
        // In UTF-8 each byte after a character's first has the form 10xxxxxx. A two-byte letter
        // such as C3 A9 therefore counts once: C3 masks to C0 and is counted, A9 masks to 80 and
        // is not.
        for (unsigned char ch : name) shown += (ch & 0xC0) != 0x80 ? 1 : 0;
        // The test also guards the unsigned subtraction, which would wrap round for a name longer
        // than 20 letters; such a name gets no padding.
        name.append(shown < 20 ? 20 - shown : 0, ' ');
        std::snprintf(line, sizeof line, " %4d %6d  %4d-%-5d %6d  %6d/%-8d %7.0f%%\n", c.day, c.level, c.minD, c.maxD,
                      c.health, c.won, c.lost, fights > 0 ? 100.0 * c.won / fights : 0.0);
        out << name << line;
    }
    std::snprintf(line, sizeof line, "%d castles in %d game days; %d stages won, %d lost\n",
                  static_cast<int>(r.castles.size()), r.days, r.won, r.lost);
    out << line;
    if (r.status != 0) out << "stopped: " << r.error << "\n";
}

std::string CampaignJson(const CampaignResult& r) {
    // Made an array explicitly, so a campaign that took no castle writes [] and not null.
    nlohmann::json castles = nlohmann::json::array();
    for (const CastleTaken& c : r.castles) {
        const int fights = c.won + c.lost;
        castles.push_back({{"castle", quests::kCastleNamesEN[size_t(c.castle)]},
                           {"index", c.castle},
                           {"day", c.day},
                           {"level", c.level},
                           {"minD", c.minD},
                           {"maxD", c.maxD},
                           {"health", c.health},
                           {"stagesWon", c.won},
                           {"stagesLost", c.lost},
                           {"winRate", fights > 0 ? double(c.won) / fights : 0.0}});
    }
    // Carries the final level and the quests won and lost as well, which the text table leaves
    // out.
    nlohmann::json j = {{"days", r.days}, {"level", r.level}, {"stagesWon", r.won}, {"stagesLost", r.lost},
                        {"questsWon", r.questsWon}, {"questsLost", r.questsLost}, {"castles", castles}};
    if (r.status != 0) j["error"] = r.error;
    return j.dump(2);
}

}  // namespace autoplay
