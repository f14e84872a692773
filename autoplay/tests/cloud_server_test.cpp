// Autoplay and scenarios against a cloud server in the test process (on
// SQLite, with the game's access rules), each run in a fresh data folder with
// a connection of its own, as `varkun --cloud URL ...` makes one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "autoplay/campaign.h"
#include "autoplay/scenario.h"
#include "fixture.h"
#include "platform/services/tree_path.h"
#include "server/rules.h"
#include "test_server.h"

namespace {

using ::testing::HasSubstr;

// The test process plays both sides: the server lives here as a member, while the games reach it
// through their own connections. Each test gets a new server with an empty store, so no account or
// record is carried from one test to the next.
class AgainstAServer : public FreshFolders {
protected:
    void SetUp() override {
        server = server::testing::TestServer::Start(std::filesystem::path(Folder("server")) / "store.db",
                                                    std::make_shared<server::AccessRules>(server::AccessRules::GameDefaults()));
        // A fatal failure here makes googletest skip the test body, so the tests may use the
        // server without checking it. TearDown still runs, and resetting an empty pointer does
        // nothing.
        ASSERT_TRUE(server && server->server);
    }
    void TearDown() override {
        // The server must go before the base class deletes the folders, since its database file
        // lies in one of them.
        server.reset();
        FreshFolders::TearDown();
    }
    // The session file is kept in the given folder, so a new folder means a connection with no
    // kept session. Pass the same folder as the game's data folder, as the program would have it.
    platform::RemoteServices Connect(const std::string& folder) {
        platform::RemoteOptions o = server->Options(platform::MainThreadQueue::Main());
        o.sessionFile = std::filesystem::path(folder) / platform::kSessionFileName;
        return platform::ConnectRemote(o);
    }
    // Reads the server's own tree and not a client's view of it, so a value found here has truly
    // arrived. A failed read is recorded as a test failure, but the function still returns.
    nlohmann::json Stored(const std::string& path) {
        const platform::ReadResult r = server->tree->Read(platform::TreePath::Parse(path), {});
        EXPECT_TRUE(r.Succeeded()) << r.error;
        return r.snapshot.Value();
    }
    // The line of the first event containing `text`, its time left out ("" when none).
    static std::string EventLine(const std::string& out, const std::string& text) {
        const size_t at = out.find(text);
        if (at == std::string::npos) return "";
        // On a last line without a newline, find gives npos, and the count stays large enough for
        // substr to run to the end of the text.
        return out.substr(at, out.find('\n', at) - at);
    }

    // Runs the varkun program with `args` after "--cloud URL", the default
    // data folder under `xdgDataHome`; its exit status (-1 when it had to be
    // stopped) and, in `output`, what it printed.
    int Program(const std::vector<std::string>& args, const std::string& xdgDataHome, std::string& output) {
        std::vector<std::string> argv = {VARKUN_PROGRAM, "--cloud", server->Url()};
        argv.insert(argv.end(), args.begin(), args.end());
        // The two variables are set first and the inherited ones are filtered out below, because
        // with a name present twice it is not certain which value the program would see.
        std::vector<std::string> env = {"XDG_DATA_HOME=" + xdgDataHome, "HOME=" + xdgDataHome};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("XDG_DATA_HOME=", 0) != 0 && std::string_view(*e).rfind("HOME=", 0) != 0)
                env.push_back(*e);
        // These arrays only point into the strings of argv and env, so both vectors must be
        // complete by now and stay unchanged until the spawn. posix_spawn finds the end of each
        // array by its closing null pointer.
        std::vector<char*> argp, envp;
        for (std::string& a : argv) argp.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        // Folder empties the directory on each call, so a second run in the same test does not see
        // the first one's output.
        const std::string log = Folder("program") + "/output.txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The actions run in the child in this order: standard output is opened on the log first,
        // then standard error is made a copy of it. The other way round, errors would go to the
        // test's own output.
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argp[0], &files, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            output = "cannot start " + argv[0];
            return -1;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        // With WNOHANG, waitpid gives 0 while the child still runs, so the loop can keep an eye on
        // the deadline; the child's end or an error leaves the loop.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // The killed child is still waited for, so that it does not stay behind as a
                // zombie. The status is then overwritten with -1 to mark the timeout for the
                // return below.
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        output = text.str();
        // A child ended by a signal has no exit status and also gives -1, so a crash cannot pass
        // for an exit with 0.
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::unique_ptr<server::testing::TestServer> server;
};

TEST_F(AgainstAServer, OneSeededScenarioRunThriceMeetsItsExpectationsAndFightsAlike) {
    const std::filesystem::path file = Content() / "scenarios" / "castle_stage_won.json";
    std::vector<std::string> outs, players;
    for (int run = 0; run < 3; ++run) {
        const std::string folder = Folder("run" + std::to_string(run));
        platform::RemoteServices remote = Connect(folder);
        autoplay::ScenarioOptions o;
        o.dataDir = folder;
        o.content = Content();
        o.cheapPasswordHashing = true;
        // With the connection's tree and auth handed in, the scenario plays against the server.
        // The connection outlives the run, so the signed-in user can still be asked for
        // afterwards.
        o.database = remote.tree;
        o.auth = remote.auth;
        std::ostringstream out;
        EXPECT_EQ(autoplay::ScenarioMain(file, o, out), 0) << "run " << run << "\n" << out.str();
        EXPECT_THAT(out.str(), HasSubstr("passed: ")) << out.str();
        outs.push_back(out.str());
        const std::optional<platform::AuthUser> user = remote.auth->CurrentUser();
        ASSERT_TRUE(user) << "run " << run;
        players.push_back(user->userId);
    }
    // Three players (each a first-time name of its own), each record written on the server.
    EXPECT_NE(players[0], players[1]);
    EXPECT_NE(players[1], players[2]);
    EXPECT_NE(players[0], players[2]);
    std::set<std::string> names;
    for (const std::string& id : players) {
        const std::string scores = "Varkun/Scores/" + platform::EscapeKey(id);
        EXPECT_EQ(Stored(scores + "/Level"), 6) << id;
        // A set drops duplicates, so its size is 3 only if no two players were given the same
        // name.
        names.insert(Stored(scores + "/Name").get<std::string>());
    }
    EXPECT_EQ(names.size(), 3u);
    // The seed holds from the main menu on: the fight took as long every time.
    const std::string won = EventLine(outs[0], "] stage won: ");
    // This also proves that the line was found: without it, three empty strings would satisfy the
    // equalities below.
    EXPECT_THAT(won, HasSubstr("Yarhisar Castle, stage 1 of 5 ("));
    EXPECT_EQ(EventLine(outs[1], "] stage won: "), won);
    EXPECT_EQ(EventLine(outs[2], "] stage won: "), won);
}

TEST_F(AgainstAServer, ASeededAutoplayWinsAStageAndItsRecordWriteReachesTheServer) {
    const std::string folder = Folder("autoplay");
    platform::RemoteServices remote = Connect(folder);
    autoplay::CampaignOptions o;
    o.game.dataDir = folder;
    o.game.content = Content();
    o.game.seed = 7;
    o.game.cheapPasswordHashing = true;
    o.game.database = remote.tree;
    o.game.auth = remote.auth;
    o.stages = 1;
    o.lossesInARow = 3;
    std::ostringstream out;
    const autoplay::CampaignResult r = autoplay::PlayCampaign(o, out);
    ASSERT_EQ(r.status, 0) << r.error << "\n" << out.str();
    EXPECT_EQ(r.won, 1);
    EXPECT_EQ(r.level, 1);
    EXPECT_THAT(out.str(), HasSubstr("stage won: Kulacahisar Castle, stage 1 of 5"));
    EXPECT_THAT(out.str(), HasSubstr("record written: Scores/Level = 1"));
    const std::optional<platform::AuthUser> user = remote.auth->CurrentUser();
    ASSERT_TRUE(user);
    // The output checked above is the game's own account of the write; this reads the value from
    // the server's side.
    EXPECT_EQ(Stored("Varkun/Scores/" + platform::EscapeKey(user->userId) + "/Level"), 1);
}

TEST_F(AgainstAServer, TheProgramPlaysThereAndAScenarioLeavesThePlayersOwnFolderAlone) {
    const std::string home = Folder("home");
    std::string out;
    // Without --data a scenario runs in a fresh folder: the player's own (the
    // default one) lends it neither a kept session nor an account, and gets none.
    const std::string scenario = (Content() / "scenarios" / "castle_stage_won.json").string();
    EXPECT_EQ(Program({"scenario", scenario}, home, out), 0) << out;
    EXPECT_THAT(out, HasSubstr("passed: "));
    // The home folder was created empty, so a varkun folder in it could only come from this run.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home) / "varkun")) << out;

    const std::string data = Folder("data");
    EXPECT_EQ(Program({"autoplay", "--stages", "1", "--seed", "3", "--data", data}, home, out), 0) << out;
    // The semicolon closes the number, so level 10 or 12 would not match.
    EXPECT_THAT(out, HasSubstr("summary: 1 stages won, 0 lost, level 1;"));
    // With --data the session is kept, in the named folder.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data) / platform::kSessionFileName));
}

}  // namespace
