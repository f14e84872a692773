// Real programs on a shared back end: a private PostgreSQL, two `varkun cloud
// serve` processes on it, and three game programs (`varkun --cloud ... menu`)
// driven on their standard input, one on the first server and two on the
// second. Skipped when PostgreSQL is not installed. Every wait is for output,
// with generous time-outs; nothing is timed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/engine/files.h"
#include "program.h"
#include "platform/services/tests/services_test_support.h"
#include "server/local_postgres.h"

namespace {

using namespace std::chrono_literals;
using integration::Program;
using nlohmann::json;

constexpr const char* kStageWon = "press castles\npress start\nwait 12\npress debug win\n";

// A `varkun cloud serve` on a free loopback port.
struct CloudServer {
    // `store` as --store takes it: "postgresql:CONNINFO" or "sqlite:FILE".
    explicit CloudServer(const std::string& store)
        : program({VARKUN_PROGRAM, "cloud", "serve", "--listen", "127.0.0.1:0", "--store", store}) {
        std::optional<std::string> out = program.WaitFor("\n", 0);
        std::smatch m;
        const std::string text = out.value_or("");
        if (out && std::regex_search(text, m, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"))) url = m[1];
    }
    Program program;
    std::string url;
};

// One game program: `varkun --cloud URL menu` on its own data folder.
class Game {
public:
    Game(const std::string& url, const std::filesystem::path& data)
        : data(data),
          program({VARKUN_PROGRAM, "--cloud", url, "menu", "--markup", "--data", data.string(), "--system-language", "en_US",
                   "--fights", "none"}) {}

    bool Ready() { return program.WaitFor("\nready: ").has_value(); }

    // Runs `commands` and returns what they printed (a command no one knows marks the end).
    std::string Ask(const std::string& commands) {
        const size_t from = program.Size();
        const std::string mark = "mark" + std::to_string(++marks);
        program.Send(commands + mark + "\n");
        std::optional<std::string> out = program.WaitFor("unknown command \"" + mark + "\"", from);
        EXPECT_TRUE(out) << "no answer to:\n" << commands << "\noutput so far:\n" << program.Output();
        if (!out) return {};
        return out->substr(0, out->rfind("error: unknown command \"" + mark + "\""));
    }

    std::string Name() {
        std::smatch m;
        const std::string state = Ask("state\n");
        return std::regex_search(state, m, std::regex("\nname: ([^\n]*)\n")) || std::regex_search(state, m, std::regex("^name: ([^\n]*)\n"))
                   ? std::string(m[1])
                   : std::string();
    }

    // The account kept in the data folder's session file.
    std::string KeptAccount() const {
        std::optional<std::string> text = platform::ReadFile(data / "cloud-session.key");
        if (!text) return {};
        json j = json::parse(*text, nullptr, false);
        return j.is_object() ? j.value("userId", std::string()) : std::string();
    }

    int Quit() { return program.Finish(); }

    std::filesystem::path data;
    Program program;

private:
    int marks = 0;
};

// The block of a panel in `show` output: its "[Name]" line and its indented lines.
std::string Panel(const std::string& shown, const std::string& name) {
    const size_t at = shown.find("[" + name + "]\n");
    if (at == std::string::npos) return {};
    size_t end = shown.find('\n', at) + 1;
    while (end < shown.size() && shown.compare(end, 2, "  ") == 0) end = shown.find('\n', end) + 1;
    return shown.substr(at, end - at);
}

// One run of a `varkun --cloud URL tree ...` command as the data folder's player.
std::pair<int, std::string> Tree(const std::string& url, const std::filesystem::path& data, std::vector<std::string> args) {
    std::vector<std::string> argv = {VARKUN_PROGRAM, "--cloud", url, "tree"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--data", data.string()});
    Program p(argv);
    p.WaitFor("\n\x01never\n");  // to the end of its output
    const std::string out = p.Output();
    return {p.Finish(), out};
}

TEST(GameClients, TwoServersOnOnePostgresServeThreeGames) {
    std::string why;
    auto pg = server::LocalPostgres::Start(why);
    if (!pg) GTEST_SKIP() << why;
    const std::string conninfo = pg->NewDatabase();
    ASSERT_FALSE(conninfo.empty());
    platform::testing::TempDir folder;

    CloudServer one("postgresql:" + conninfo), two("postgresql:" + conninfo);
    ASSERT_FALSE(one.url.empty()) << one.program.Output();
    ASSERT_FALSE(two.url.empty()) << two.program.Output();

    // A plays on the first server, B and C on the second.
    auto a = std::make_unique<Game>(one.url, folder.path / "a");
    auto b = std::make_unique<Game>(two.url, folder.path / "b");
    auto c = std::make_unique<Game>(two.url, folder.path / "c");
    for (Game* g : {a.get(), b.get(), c.get()}) ASSERT_TRUE(g->Ready()) << g->program.Output();
    const std::string nameA = a->Name(), nameB = b->Name(), nameC = c->Name();
    for (const std::string& n : {nameA, nameB, nameC}) ASSERT_FALSE(n.empty());
    const std::string idA = a->KeptAccount(), idB = b->KeptAccount(), idC = c->KeptAccount();
    for (const std::string& id : {idA, idB, idC}) ASSERT_EQ(id.size(), 28u);
    EXPECT_NE(idA, idB);
    EXPECT_NE(idB, idC);

    // A conquers the first castle: five stages won.
    std::string conquest;
    for (int stage = 0; stage < 5; ++stage) {
        conquest += kStageWon;
        if (stage == 4) conquest += "wait 0.5\nshow\n";
        conquest += "press continue\nwait 1.5\n";
    }
    const std::string banner = "<color=lime>" + nameA + "</color> has just conquered the <color=orange>Kulacahisar</color> Castle!";
    const std::string aOut = a->Ask(conquest);
    ASSERT_NE(aOut.find("[CastleBanner]\n  " + banner + "\n"), std::string::npos) << aOut;

    // Both clients of the other server show the banner (a frame at a time until it came).
    for (Game* g : {b.get(), c.get()}) {
        std::string shown;
        for (int i = 0; i < 600 && shown.find(banner) == std::string::npos; ++i) {
            shown = g->Ask("wait 0.015625\nshow\n");
            if (shown.find(banner) == std::string::npos) std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(shown.find("[CastleBanner]\n  " + banner + "\n"), std::string::npos) << shown;
    }

    // Writing another player's record is refused, and nothing changes.
    const std::string record = "Varkun/Scores/" + idA;
    const auto before = Tree(two.url, c->data, {"get", record});
    ASSERT_EQ(before.first, 0) << before.second;
    ASSERT_NE(before.second.find("\"Level\""), std::string::npos) << before.second;
    const auto refused = Tree(two.url, c->data, {"set", record + "/Level", "80"});
    EXPECT_EQ(refused.first, 1);
    EXPECT_NE(refused.second.find("permission denied"), std::string::npos) << refused.second;
    const auto after = Tree(two.url, c->data, {"get", record});
    EXPECT_EQ(after.second, before.second);
    EXPECT_NE(two.program.Output().find("refused set at \"" + record + "/Level\" by " + idC), std::string::npos)
        << two.program.Output();

    // A goes on through the eighth castle, strong enough for the leaderboard, and
    // waits until its last banner has gone (the slot is cleared then).
    std::string campaign;
    for (int stage = 5; stage < 40; ++stage) campaign += std::string(kStageWon) + "press continue\nwait 1.5\n";
    a->Ask(campaign + "wait 6\n");
    EXPECT_NE(a->Ask("state\n").find("level: 40 "), std::string::npos);

    // B and C start again: each resumes as the same player (C's kept session
    // is made up, so it signs in with its password instead).
    EXPECT_EQ(b->Quit(), 0);
    EXPECT_EQ(c->Quit(), 0);
    b.reset();
    c.reset();
    ASSERT_TRUE(platform::WriteFileAtomic(folder.path / "c" / "cloud-session.key",
                                          json{{"token", std::string(64, 'b')}, {"userId", idC}, {"email", "x@y.z"}}.dump(),
                                          0600));
    b = std::make_unique<Game>(two.url, folder.path / "b");
    c = std::make_unique<Game>(two.url, folder.path / "c");
    ASSERT_TRUE(b->Ready()) << b->program.Output();
    ASSERT_TRUE(c->Ready()) << c->program.Output();
    EXPECT_EQ(b->Name(), nameB);
    EXPECT_EQ(c->Name(), nameC);
    EXPECT_EQ(b->KeptAccount(), idB);
    EXPECT_EQ(c->KeptAccount(), idC);
    EXPECT_NE(c->program.Output().find("the kept session was not accepted"), std::string::npos) << c->program.Output();
    EXPECT_EQ(c->Ask("state\n").find("signed in: no"), std::string::npos);

    // All three show the same news and the same leaderboard.
    std::vector<std::string> news, boards;
    for (Game* g : {a.get(), b.get(), c.get()}) {
        g->Ask("press welcomeClose\n");
        news.push_back(Panel(g->Ask("press news\nshow\n"), "NewsPanel"));
        g->Ask("press newsBack\n");
        boards.push_back(Panel(g->Ask("press leaderboard\nwait 1.5\nshow\n"), "LeaderboardPanel"));
        g->Ask("press leaderboardBack\n");
    }
    EXPECT_NE(news[0].find("has just conquered the <color=orange>"), std::string::npos) << news[0];
    EXPECT_EQ(news[1], news[0]);
    EXPECT_EQ(news[2], news[0]);
    EXPECT_NE(boards[0].find("  " + nameA + "  "), std::string::npos) << boards[0];
    EXPECT_EQ(boards[1], boards[0]);
    EXPECT_EQ(boards[2], boards[0]);
}

// A rename moves the account's e-mail at the server along with the login
// name, so a start that lost its kept session (expired, or its file gone)
// signs in to the same account instead of making a new one.
TEST(GameClients, ARenamedPlayerStartsAgainWithoutTheKeptSession) {
    platform::testing::TempDir folder;
    CloudServer server("sqlite:" + (folder.path / "server.db").string());
    ASSERT_FALSE(server.url.empty()) << server.program.Output();
    const std::filesystem::path data = folder.path / "player";
    std::string uid;
    {
        Game game(server.url, data);
        ASSERT_TRUE(game.Ready()) << game.program.Output();
        uid = game.KeptAccount();
        ASSERT_FALSE(uid.empty());
        const std::string renamed =
            game.Ask("press welcomeClose\npress profile\ntype newName Ali Veli\npress rename\nwait 9\nshow\n");
        EXPECT_NE(renamed.find("Name changed successfully!"), std::string::npos) << renamed;
        EXPECT_EQ(game.Name(), "Ali Veli");
        EXPECT_EQ(game.Quit(), 0);
    }
    ASSERT_TRUE(std::filesystem::remove(data / "cloud-session.key"));
    Game again(server.url, data);
    ASSERT_TRUE(again.Ready()) << again.program.Output();
    EXPECT_EQ(again.KeptAccount(), uid) << again.program.Output();
    EXPECT_EQ(again.Name(), "Ali Veli");
    // One account on the server: no second record was made (the log line before the JSON is skipped).
    const auto [status, scores] = Tree(server.url, data, {"get", "Varkun/Scores"});
    EXPECT_EQ(status, 0) << scores;
    const json all = json::parse(scores.substr(std::min(scores.find('{'), scores.size())), nullptr, false);
    ASSERT_TRUE(all.is_object()) << scores;
    EXPECT_EQ(all.size(), 1u) << scores;
    EXPECT_TRUE(all.contains(uid)) << scores;
}

}  // namespace
