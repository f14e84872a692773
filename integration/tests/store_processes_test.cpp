// Many processes on one embedded store: two `varkun menu` game programs and an
// operator's loop of `varkun tree set` / `varkun tree get`, all on one data
// folder, with SIGKILL at random moments and the killed ones started again.
// Every castle conquered by one game must reach the other as its banner, every
// write the operator saw acknowledged must be in the store afterwards, and the
// store must pass SQLite's integrity check throughout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "platform/services/tests/services_test_support.h"
#include "program.h"

namespace {

using namespace std::chrono_literals;
using integration::Program;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kRunFor = 22s;

// "ok", or what SQLite's integrity check (or the open) reported.
std::string IntegrityCheck(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return why;
    }
    sqlite3_busy_timeout(db, 10000);
    std::string result;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) result += (result.empty() ? "" : "\n") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        if (result.empty()) result = sqlite3_errmsg(db);
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}

// The processes the killer may hit, each slot replaced under the lock when it is restarted.
struct Victims {
    std::mutex mutex;
    std::unique_ptr<Program> games[2];
    Program* operatorRun = nullptr;
};

class Game {
public:
    Game(Victims& victims, int slot, std::filesystem::path data) : victims(victims), slot(slot), data(std::move(data)) {}

    // Starts (again) until a program got through its start-up.
    bool Start() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto fresh = std::make_unique<Program>(std::vector<std::string>{
                VARKUN_PROGRAM, "menu", "--data", data.string(), "--system-language", "en_US", "--fights", "none"});
            Program* p = fresh.get();
            Replace(std::move(fresh));
            ++starts;
            if (p->WaitFor("\nready: ", 0, 60s)) return true;
        }
        return false;
    }

    // What `commands` printed; nullopt when the program died on the way.
    std::optional<std::string> Ask(const std::string& commands) {
        if (!victims.games[slot]) return std::nullopt;
        Program& p = Current();
        const size_t from = p.Size();
        const std::string mark = "mark" + std::to_string(++marks);
        p.Send(commands + mark + "\n");
        std::optional<std::string> out = p.WaitFor("unknown command \"" + mark + "\"", from, 60s);
        if (!out) return std::nullopt;
        return out->substr(0, out->rfind("error: unknown command \"" + mark + "\""));
    }

    // Asks, starting the program again as often as it is killed.
    std::string AskAlive(const std::string& commands) {
        for (;;) {
            if (std::optional<std::string> out = Ask(commands)) return *out;
            if (!Start()) return {};
        }
    }

    int Level() {
        std::smatch m;
        const std::string state = AskAlive("state\n");
        return std::regex_search(state, m, std::regex("level: ([0-9]+)")) ? std::stoi(m[1]) : -1;
    }

    // Ends the program as a player would (quit); its exit status.
    int Quit() {
        std::unique_ptr<Program> old;
        {
            std::lock_guard lock(victims.mutex);
            old = std::move(victims.games[slot]);
        }
        outputs += old->Output();
        return old->Finish();
    }

    Program& Current() { return *victims.games[slot]; }

    int starts = 0;
    std::string outputs;  // of the programs that ended, for the report of a failure

private:
    void Replace(std::unique_ptr<Program> fresh) {
        std::lock_guard lock(victims.mutex);
        if (victims.games[slot]) outputs += victims.games[slot]->Output();
        victims.games[slot] = std::move(fresh);  // the old one, dead by now, is reaped here
    }

    Victims& victims;
    int slot;
    std::filesystem::path data;
    int marks = 0;
};

std::pair<int, std::string> Tree(const std::filesystem::path& data, std::vector<std::string> args) {
    std::vector<std::string> argv = {VARKUN_PROGRAM, "tree"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--data", data.string()});
    Program p(argv);
    p.WaitForEnd();
    const std::string out = p.Output();
    return {p.Finish(), out};
}

std::string Banner(const std::string& shown) {
    std::smatch m;
    return std::regex_search(shown, m, std::regex("\\[CastleBanner\\]\n  ([^\n]+)\n")) ? std::string(m[1]) : std::string();
}

TEST(StoreProcesses, TwoGamesAndAnOperatorOnOneDataFolderSurviveKills) {
    ::signal(SIGPIPE, SIG_IGN);  // commands sent to a game that was just killed
    platform::testing::TempDir folder;
    const std::filesystem::path data = folder.path / "data";
    const std::filesystem::path store = data / "cloud.db";
    Victims victims;
    Game games[2] = {Game(victims, 0, data), Game(victims, 1, data)};
    // One after the other: the first makes the account, the second signs in to it.
    ASSERT_TRUE(games[0].Start()) << games[0].outputs;
    ASSERT_TRUE(games[1].Start()) << games[1].outputs;
    const auto scores = Tree(data, {"get", "Varkun/Scores"});
    ASSERT_EQ(scores.first, 0) << scores.second;
    const json records = json::parse(scores.second.substr(scores.second.find('{')), nullptr, false);
    ASSERT_TRUE(records.is_object() && records.size() == 1) << scores.second;
    const std::string levelPath = "Varkun/Scores/" + records.begin().key() + "/Level";

    std::atomic<bool> stop{false};
    std::mt19937 random(std::random_device{}());

    // The operator: numbered writes, each read back now and then.
    std::vector<int> acknowledged;
    std::vector<std::string> operatorFaults;
    int operatorRuns = 0, operatorKilled = 0, readsBack = 0;
    std::thread operatorLoop([&] {
        for (int i = 1; !stop; ++i) {
            const bool read = i % 3 == 0 && !acknowledged.empty();
            std::vector<std::string> argv = {VARKUN_PROGRAM, "tree"};
            const int want = read ? acknowledged.back() : i;
            if (read)
                argv.insert(argv.end(), {"get", "Varkun/Ops/k" + std::to_string(want)});
            else
                argv.insert(argv.end(), {"set", "Varkun/Ops/k" + std::to_string(i), std::to_string(i)});
            argv.insert(argv.end(), {"--data", data.string()});
            Program p(argv);
            {
                std::lock_guard lock(victims.mutex);
                victims.operatorRun = &p;
            }
            p.WaitForEnd();
            {
                std::lock_guard lock(victims.mutex);
                victims.operatorRun = nullptr;
            }
            const int status = p.Finish();
            ++operatorRuns;
            if (status == -1) {
                ++operatorKilled;
            } else if (status != 0) {
                operatorFaults.push_back(p.Output());
            } else if (!read) {
                acknowledged.push_back(i);
            } else {
                ++readsBack;
                if (p.Output().find(std::to_string(want) + "\n") == std::string::npos)
                    operatorFaults.push_back("k" + std::to_string(want) + " read back as: " + p.Output());
            }
        }
    });

    // The killer: SIGKILL to one of the three at random moments.
    int gameKills = 0, operatorKills = 0;
    std::thread killer([&] {
        std::mt19937 r(random());
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(r)));
            std::lock_guard lock(victims.mutex);
            const int victim = std::uniform_int_distribution<int>(0, 2)(r);
            if (victim < 2 && victims.games[victim] && victims.games[victim]->Kill()) ++gameKills;
            if (victim == 2 && victims.operatorRun && victims.operatorRun->Kill()) ++operatorKills;
        }
    });

    // The games take turns: one conquers a castle, the other must show its banner.
    int deeds = 0, heard = 0, integrityChecks = 0;
    std::vector<std::string> integrityFaults;
    auto lastCheck = Clock::now();
    const auto end = Clock::now() + kRunFor;
    for (int turn = 0; Clock::now() < end; ++turn) {
        Game& sender = games[turn % 2];
        Game& hearer = games[1 - turn % 2];
        if (Clock::now() - lastCheck > 2s) {
            const std::string result = IntegrityCheck(store);
            ++integrityChecks;
            if (result != "ok") integrityFaults.push_back(result);
            lastCheck = Clock::now();
        }
        // Earlier banners run out and the slot is cleared before the next deed.
        sender.AskAlive("wait 6\n");
        hearer.AskAlive("wait 6\n");
        int level = sender.Level();
        if (level >= 75) {
            // Near the last castle: the player starts the campaign over.
            sender.Quit();
            if (Tree(data, {"set", levelPath, "0"}).first != 0) continue;  // the next turn starts it again
            if (!sender.Start()) break;
            level = 0;
        }
        std::string conquest;
        for (int stage = level % 5; stage < 5; ++stage)
            conquest += "press castles\npress start\nwait 12\npress debug win\nwait 0.5\nshow\npress continue\nwait 1.5\n";
        const std::optional<std::string> won = sender.Ask(conquest);
        const std::string banner = won ? Banner(*won) : std::string();
        if (banner.empty()) continue;  // killed before the deed was shown: not acknowledged
        ++deeds;
        bool got = false;
        const auto giveUp = Clock::now() + 30s;
        while (!got && Clock::now() < giveUp) {
            const std::optional<std::string> shown = hearer.Ask("wait 0.015625\nshow\n");
            if (!shown) {
                if (!hearer.Start()) break;
                got = Banner(hearer.Current().Output()) == banner;  // shown at once by a fresh start
                continue;
            }
            got = Banner(*shown) == banner;
            if (!got) std::this_thread::sleep_for(20ms);
        }
        if (!got) {
            ADD_FAILURE() << "deed " << deeds << " (\"" << banner << "\") was not heard by the other game:\n"
                          << hearer.Current().Output();
            break;
        }
        ++heard;
    }
    stop = true;
    killer.join();
    operatorLoop.join();

    int exits[2];
    for (int g = 0; g < 2; ++g) {
        games[g].AskAlive("state\n");  // the killer's last shot may have hit it
        exits[g] = games[g].Quit();
    }
    const std::string finalCheck = IntegrityCheck(store);
    ++integrityChecks;
    const auto ops = Tree(data, {"get", "Varkun/Ops"});

    std::cout << "processes started: " << games[0].starts + games[1].starts << " games, " << operatorRuns
              << " operator commands\n"
              << "deeds: " << deeds << " done, " << heard << " heard by the other game\n"
              << "operator: " << acknowledged.size() << " writes acknowledged, " << readsBack << " reads back, "
              << operatorKilled << " killed\n"
              << "kills: " << gameKills << " of games, " << operatorKills << " of operator commands\n"
              << "integrity checks: " << integrityChecks << std::endl;

    EXPECT_EQ(heard, deeds);
    EXPECT_GE(deeds, 4);
    EXPECT_GE(gameKills, 1);
    EXPECT_EQ(integrityFaults, std::vector<std::string>{});
    EXPECT_EQ(finalCheck, "ok");
    EXPECT_EQ(operatorFaults, std::vector<std::string>{});
    for (int g = 0; g < 2; ++g) EXPECT_EQ(exits[g], 0) << games[g].outputs;
    ASSERT_EQ(ops.first, 0) << ops.second;
    const json kept = json::parse(ops.second, nullptr, false);
    ASSERT_TRUE(kept.is_object()) << ops.second;
    size_t missing = 0;
    for (int i : acknowledged) missing += !(kept.contains("k" + std::to_string(i)) && kept["k" + std::to_string(i)] == i);
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
    for (int g = 0; g < 2; ++g) EXPECT_EQ(games[g].outputs.find("malformed"), std::string::npos) << games[g].outputs;
}

}  // namespace
