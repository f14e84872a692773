/*
 * Runs one session of the game through the menu driver and turns what happens in it into timed
 * events. The wrapped database reports acknowledged writes to Written, a component polls the login
 * manager through Watch, and OnSceneLoaded subscribes to the referee of a scene's fight, if it has
 * one. All three end in Record, which stamps, stores and passes on the event. Run wires them up
 * through hooks the driver calls, so `world` is null before the set-up hook and again after the
 * session. Before each command the driver's output is added to the pending answer and the player's
 * state is copied, and then Decide is asked.
 */
#include "autoplay/game.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "arena/arena.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "combat/homing_projectile.h"
#include "game/actions.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "inventory/bindings.h"
#include "melee/bindings.h"
#include "platform/character/dash.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "stats/bindings.h"
#include "platform/services/tree_database.h"
#include "platform/services/tree_path.h"
#include "quests/castles.h"
#include "quests/side_quests.h"
#include "scenes/menu_driver.h"
#include "social/notices.h"

namespace autoplay {
namespace {

// Passes every operation to the game's database and tells the run about each
// write once the database has acknowledged it (a server's answer, not the send).
class WatchedTree final : public platform::TreeDatabase {
public:
    // `game`: the run's game, null once its run has ended.
    WatchedTree(std::shared_ptr<platform::TreeDatabase> inner, std::shared_ptr<Game*> game)
        : inner(std::move(inner)), game(std::move(game)) {}

    void CheckReadiness(platform::ReadinessCallback done) override { inner->CheckReadiness(std::move(done)); }
    void Set(const platform::TreePath& path, const nlohmann::json& value, platform::WriteCallback done) override {
        inner->Set(path, value, Told({{path.Text(), value.dump()}}, std::move(done)));
    }
    // Passed on untold: the value is not known on this side, so there is nothing to hand to
    // Written.
    void SetServerTimestamp(const platform::TreePath& path, platform::WriteCallback done) override {
        inner->SetServerTimestamp(path, std::move(done));
    }
    void Update(const platform::TreePath& path, const nlohmann::json& children, platform::WriteCallback done) override {
        std::vector<std::pair<std::string, std::string>> values;
        // Each child is told under its own path: {"Level": 3} written at P becomes P/Level with
        // the text "3". Anything but an object names no children, so nothing is told, yet the call
        // still goes on to the inner database.
        if (children.is_object())
            for (const auto& [key, value] : children.items()) values.emplace_back(path.Text() + "/" + key, value.dump());
        inner->Update(path, children, Told(std::move(values), std::move(done)));
    }
    void Remove(const platform::TreePath& path, platform::WriteCallback done) override {
        inner->Remove(path, Told({{path.Text(), "null"}}, std::move(done)));
    }
    void Get(const platform::TreePath& path, const platform::QueryOptions& query, platform::ReadCallback done) override {
        inner->Get(path, query, std::move(done));
    }
    platform::ListenerHandle AddValueListener(const platform::TreePath& path, platform::ValueListener listener) override {
        return inner->AddValueListener(path, std::move(listener));
    }
    void RemoveValueListener(platform::ListenerHandle handle) override { inner->RemoveValueListener(handle); }

private:
    // Shares the cell that holds the Game pointer instead of copying the pointer. Run clears the
    // cell when it ends, so a late answer still reaches `done` but no longer touches the game.
    platform::WriteCallback Told(std::vector<std::pair<std::string, std::string>> values, platform::WriteCallback done) {
        return [game = game, values = std::move(values), done = std::move(done)](const platform::TaskResult& r) {
            if (r.Succeeded() && *game)
                for (const auto& [path, value] : values) (*game)->Written(path, value);
            // The inner database gets this wrapper as its callback even when the caller gave none,
            // so a failure nobody listens for has to be logged here.
            if (done) done(r);
            else if (r.Faulted()) platform::Log::Error("cloud: write failed: " + r.error);
        };
    }

    std::shared_ptr<platform::TreeDatabase> inner;
    std::shared_ptr<Game*> game;
};

// Reports the player's level and power as they change, once a frame.
class Watcher final : public platform::Component {
public:
    // Must be set before the first frame; LateUpdate uses it unchecked.
    Game* game = nullptr;

protected:
    void LateUpdate() override { game->Watch(); }
};

bool IsStage(const std::string& scene) { return scene.size() == 1 && scene[0] >= '0' && scene[0] <= '4'; }

// "Kulacahisar Castle, stage 2 of 5" for the stage the scenes were told to build.
std::string StageName(int stage) {
    // The scene tells only the stage, so the castle is the player's level divided by the stages
    // per castle, rounded down. The clamp keeps a level past the last castle inside the name
    // table; without a login manager the first castle is named.
    const LoginManager* lm = LoginManager::instance.Get();
    const int castle = std::clamp(lm ? lm->level / quests::kStagesPerCastle : 0, 0, quests::kCastleCount - 1);
    return std::string(quests::kCastleNamesEN[size_t(castle)]) + ", stage " + std::to_string(stage + 1) + " of 5";
}

// A banner's text without its colour marks.
std::string Plain(const std::string& text) {
    // "<b>Hi</b>" gives "Hi". The mark is left after its '>' has been skipped; a '<' that is never
    // closed drops the rest of the text.
    std::string plain;
    bool inMark = false;
    for (char c : text) {
        if (c == '<') inMark = true;
        if (!inMark) plain += c;
        if (c == '>') inMark = false;
    }
    return plain;
}

std::string QuestName(const std::string& scene) {
    if (scene == quests::kRebellionScene) return "rebellion";
    if (scene == quests::kCaptiveScene) return "captive rescue";
    if (scene == quests::kDuelScene) return "duel";
    if (scene == quests::kRaidScene) return "raid";
    return scene;
}

}  // namespace

void RegisterScriptTypes() {
    // The initialiser of a function's static runs once, on the first call; later calls find it
    // done.
    static const bool once = [] {
        platform::RegisterCharacterTypes();
        Korvane::Core::RegisterGameActions();
        Korvane::Stats::RegisterStatsTypes();
        Korvane::Melee::RegisterMeleeTypes();
        Korvane::Inventory::RegisterInventoryTypes();
        Brastoke::Combat::RegisterCombatTypes();
        return true;
    }();
    (void)once;
}

std::string Line(const Event& event) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", event.time);
    return stamp + event.text;
}

Game::Game(GameOptions o) : options(std::move(o)) {}

void Game::Record(std::string text) {
    // Events recorded before the world is set up get time 0.
    events.push_back({world ? world->GameTime() : 0.0, std::move(text)});
    if (onEvent) onEvent(events.back());
}

// Keeps the latest value per path and records an event when a value of the player's own record
// changes. For example Varkun/Scores/ID/Level with "3" is kept as "Scores/<player>/Level" and
// recorded as "Scores/Level = 3". Paths outside the Varkun root are ignored.
void Game::Written(const std::string& path, const std::string& value) {
    platform::TreePath parsed = platform::TreePath::Parse(path);
    std::vector<std::string> keys = parsed.Keys();
    if (keys.size() < 2 || keys[0] != "Varkun") return;
    // A write can be acknowledged before Watch has seen the sign-in, so the id is fetched here
    // too; without it the player's own paths would not be recognised.
    if (playerId.empty())
        if (const LoginManager* lm = LoginManager::instance.Get()) playerId = lm->userId;
    // The player's own sections: the account id is left out of what is kept.
    static const char* const sections[] = {"Scores", "Stats", "Bests", "Power", "Fatihler"};
    // Needs four keys: root, section, account and at least one key below. The account in the path
    // is in its escaped form, so the id is escaped before comparing.
    const bool own = keys.size() >= 4 && std::find(std::begin(sections), std::end(sections), keys[1]) != std::end(sections) &&
                     !playerId.empty() && keys[2] == platform::EscapeKey(playerId);
    if (own) keys[2] = "<player>";
    std::string kept;
    for (size_t i = 1; i < keys.size(); ++i) kept += (i > 1 ? "/" : "") + keys[i];

    // `written` stays sorted by path, which lets this search work and makes StateText independent
    // of the order the writes were answered in.
    auto at = std::lower_bound(written.begin(), written.end(), kept,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    const bool changed = at == written.end() || at->first != kept || at->second != value;
    if (at != written.end() && at->first == kept)
        at->second = value;
    else
        written.insert(at, {kept, value});
    // Done before the early return below, and for one update holding both children Name comes
    // before Type, as JSON objects iterate in key order. The notice text therefore uses the new
    // name. The value is JSON text, so parsing removes its quotes; text that does not parse is
    // used as it stands.
    if (kept == "Notice/Name") {
        const nlohmann::json name = nlohmann::json::parse(value, nullptr, false);
        noticeName = name.is_string() ? name.get<std::string>() : value;
    }
    if (!changed) return;

    if (own) {
        std::string key = keys[1];
        for (size_t i = 3; i < keys.size(); ++i) key += "/" + keys[i];
        Record("record written: " + key + " = " + value);
    } else if (kept == "Notice/Type") {
        const int type = std::atoi(value.c_str());
        if (type != 0 && social::IsDeed(type)) Record("notice sent: " + Plain(social::NewsText(type, noticeName, false)));
    }
}

// Compares the login manager with what was last reported, so several changes within one frame show
// as a single event. Nothing is reported until somebody is signed in.
void Game::Watch() {
    const LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    if (playerId.empty() && !lm->userId.empty()) playerId = lm->userId;
    if (lm->userId.empty()) return;
    if (lm->level != level) {
        // `level` starts at -1, so a new player's first level of 0 is noted silently, while a
        // returning player's level is recorded at once.
        if (level >= 0 || lm->level > 0) Record("level: " + std::to_string(lm->level));
        level = lm->level;
    }
    const bool taken[] = {lm->destekG, lm->destekC, lm->destekH};
    static const char* const bonusNames[] = {"double critical", "double health", "half cooldown"};
    for (size_t i = 0; i < 3; ++i) {
        if (taken[i] && !bonuses[i]) Record(std::string("support bonus taken: ") + bonusNames[i]);
        // Following the flag down as well as up lets the same bonus be reported again when it is
        // next taken.
        bonuses[i] = taken[i];
    }
    if (lm->Power != power && lm->Power > 0) {
        power = lm->Power;
        Record("power: " + std::to_string(power));
    }
}

void Game::OnSceneLoaded(const std::string& name) {
    Record("scene: " + name);
    if (seedAtMenu && (name == game::kMainMenu || name == game::kMainMenuEN)) {
        platform::Random::InitState(*options.seed);
        seedAtMenu = false;
    }
    // A loaded scene may bring a new hero, so the current choice is applied to it again.
    SetAutomaticHero(options.automaticHero);
    const double start = world->GameTime();
    auto took = [this, start] {
        char text[48];
        std::snprintf(text, sizeof text, "%.2f s", world->GameTime() - start);
        return std::string(text);
    };
    if (IsStage(name)) {
        arena::StageReferee* referee = arena::CurrentReferee(*world);
        if (!referee) return;
        // Named at the start because StageName reads the current level, which may have changed by
        // the time the fight ends.
        const std::string stage = StageName(name[0] - '0');
        referee->EventEnded.Add([this, stage, took](arena::StageReferee::Outcome outcome) {
            Record(std::string(outcome == arena::StageReferee::Outcome::Won ? "stage won: " : "stage lost: ") + stage +
                   " (" + took() + ")");
        });
        return;
    }
    arena::QuestReferee* referee = arena::CurrentQuestReferee(*world);
    if (!referee) return;
    const std::string quest = QuestName(name);
    // The referee is held through a Ref and tested before use, so a referee that is gone counts as
    // 0 down.
    referee->EventEnded.Add([this, quest, took, r = platform::Ref<arena::QuestReferee>(referee)](
                                arena::QuestReferee::Outcome outcome) {
        using Outcome = arena::QuestReferee::Outcome;
        if (outcome == Outcome::None) return;  // ended by other means (a debug button)
        const char* how = outcome == Outcome::Won ? "quest won: " : outcome == Outcome::Lost ? "quest lost: " : "quest timed out: ";
        const int down = r.Get() ? r->Kills() : 0;
        Record(how + quest + " (" + took() + ", " + std::to_string(down) + " down)");
    });
}

platform::SceneObject* Game::Hero() {
    if (!world) return nullptr;
    if (arena::StageReferee* referee = arena::CurrentReferee(*world)) return referee->hero.Get();
    if (arena::QuestReferee* referee = arena::CurrentQuestReferee(*world)) return referee->hero.Get();
    return nullptr;
}

void Game::SetAutomaticHero(bool automatic) {
    // Stored as well as applied: OnSceneLoaded reads it back for the heroes of later scenes.
    options.automaticHero = automatic;
    platform::SceneObject* hero = Hero();
    if (auto* brain = hero ? hero->GetComponent<arena::FighterBrain>() : nullptr) brain->SetEnabled(automatic);
}

bool Game::NextDay() {
    if (!options.seed || (options.database && options.auth) || !world) return false;
    DBManager* db = DBManager::Instance();
    if (!db) return false;
    constexpr int64_t kDayMs = 24LL * 3600 * 1000, kMorningMs = 9LL * 3600 * 1000;
    const int64_t now = kSeededClockStartMs + clockShiftMs + static_cast<int64_t>(world->GameTime() * 1000.0);
    // Counts whole days from 09:00 to 09:00, so the result is later than `now` in each case. From
    // 1 June 09:02 it gives 2 June 09:00, and the shift grows by 86,280,000 ms; from exactly 09:00
    // it moves a full day.
    const int64_t morning = (now - kMorningMs) / kDayMs * kDayMs + kDayMs + kMorningMs;
    clockShiftMs += morning - now;
    ++day;
    // Must follow the change of the shift, since the seeded server clock adds it when it is read.
    db->setTimeNew();
    Record("day: " + std::to_string(day) + " (" + cloud::FormatLocalDate(morning) + ")");
    return true;
}

std::string Game::TakeAnswer() {
    // Swapping empties the stored answer, so the same text is not handed out twice.
    std::string a;
    a.swap(answer);
    return a;
}

int Game::Run(const Decide& decide) {
    if (!arena::LoadContent(options.content)) {
        error = "cannot read the game's content in " + options.content.string();
        return 1;
    }
    scenes::MenuOptions menu;
    menu.dataDir = options.dataDir;
    menu.systemLanguage = options.systemLanguage;
    menu.ads = options.ads;
    menu.cheapPasswordHashing = options.cheapPasswordHashing;
    menu.database = options.database;
    menu.auth = options.auth;
    const bool server = options.database && options.auth;
    seedAtMenu = false;
    if (options.seed) {
        menu.localOffsetMinutes = 0;
        if (server) {
            // A server remembers every earlier run: the seed's first-time name
            // may be taken there, so the start-up draws from a fresh state.
            platform::Random::InitState(static_cast<int>(std::random_device{}()));
            seedAtMenu = true;
        } else {
            menu.seed = options.seed;
            // Reads the shift anew at each call, so NextDay takes effect without replacing the
            // clock. Game time stands in for real time, which keeps the dates repeatable.
            menu.serverClock = [this] {
                const double t = world ? world->GameTime() : 0.0;
                return kSeededClockStartMs + clockShiftMs + static_cast<int64_t>(t * 1000.0);
            };
        }
    }
    menu.setUpWorld = [this](platform::World& w) {
        world = &w;
        // The stages fill themselves first, so that their referee is there when a stage is announced.
        arena::Install(w, options.automaticHero);
        w.SceneLoaded.Add([this](const std::string& name) { OnSceneLoaded(name); });
        platform::SceneObject& holder = w.CreateObject("(autoplay)");
        // Without this the watching component would go with the scene it was created in.
        w.KeepAcrossLoads(holder);
        holder.AddComponent<Watcher>().game = this;
        if (options.watchWorld) options.watchWorld(w);
        return true;
    };
    running = std::make_shared<Game*>(this);
    menu.adjustBackend = [this](cloud::Backend& backend) {
        backend.database = std::make_shared<WatchedTree>(backend.database, running);
    };
    std::ostringstream out;
    const int status = scenes::MenuMain(
        [&](std::string& command) {
            // Appended, so output from several commands is kept until the caller takes it. The
            // stream is then cleared, or the same text would be added again next time.
            answer += out.str();
            out.str({});
            gameSeconds = world ? world->GameTime() : 0.0;
            Snapshot();
            return decide(*this, command);
        },
        out, menu);
    answer += out.str();
    if (status != 0 && error.empty()) {
        // When the driver fails, its output not yet taken is the reason given by Error().
        error = answer;
        while (!error.empty() && error.back() == '\n') error.pop_back();
    }
    // From here Hero() returns null and NextDay() false; World() must no longer be called.
    world = nullptr;
    *running = nullptr;  // answers that come after the run are not the run's
    return status;
}

void Game::Snapshot() {
    const LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    std::ostringstream s;
    s << "name " << lm->username << "\nlevel " << lm->level << "\npotions " << lm->hp << " " << lm->zp << " " << lm->sp
      << "\ndamage " << lm->minD << " " << lm->maxD << "\nhealth " << lm->can << "\npower " << lm->Power
      << "\nraid record " << lm->sQuestRec << "\n";
    // Replaced whole before each command. Without a login manager the last copy stays, so
    // StateText still works after the session.
    player = s.str();
}

std::string Game::StateText() const {
    std::ostringstream s;
    s << player;
    for (const auto& [path, value] : written) s << path << " = " << value << "\n";
    return s.str();
}

uint64_t Game::StateHash() const { return arena::Fnv(StateText()); }

uint64_t Game::EventHash() const {
    uint64_t hash = arena::Fnv("");
    // Each line is hashed on top of the hash so far, so a change in order, text or time (to the
    // millisecond) changes the result.
    for (const Event& e : events) hash = arena::Fnv(Line(e) + "\n", hash);
    return hash;
}

}  // namespace autoplay
