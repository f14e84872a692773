// varkun play as a person uses it: in a terminal (a detached tmux session),
// keys sent with send-keys, the screen read with capture-pane. Skipped, with
// the reason, when tmux or a varkun program with the play command is missing.
// The program is found beside the test program's build (<build>/app/varkun)
// or named by VARKUN_BINARY.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <csignal>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard output of a shell command, and its exit status.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return {-1, out};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

fs::path VarkunProgram() {
    if (const char* named = std::getenv("VARKUN_BINARY"); named && *named) return named;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path() / "app" / "varkun";  // <build>/terminal/.. -> <build>/app/varkun
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlayInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v tmux").first != 0) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        program = VarkunProgram();
        if (program.empty() || !fs::exists(program))
            GTEST_SKIP() << "no varkun program at " << program << " (build the varkun target, or set VARKUN_BINARY)";
        if (Shell(Quote(program.string()) + " play --help").first != 0)
            GTEST_SKIP() << program << " has no play command";
        name = "varkun-play-test-" + std::to_string(::getpid());
        folder = fs::temp_directory_path() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) Shell(Tmux("kill-server"));
        if (!folder.empty()) fs::remove_all(folder);
    }

    // A tmux command on this test's own server.
    // Its socket lives in the test's folder, so nothing is left behind.
    std::string Tmux(const std::string& args) const {
        return "tmux -S " + Quote((folder / "tmux.socket").string()) + " " + args;
    }

    // Starts `varkun play` in a 120 x 40 terminal; after it ends, the shell
    // prints the terminal's line settings and waits, so the test can read them.
    void Start(const std::string& session = "play") {
        const std::string play = Quote(program.string()) + " play --data " + Quote(folder.string()) +
                                 " --system-language en_US 2>" + Quote((folder / (session + "-stderr.txt")).string());
        // The shell outlives a Control-C sent to the program (its trap is reset in the program).
        const std::string shell = "trap : INT; " + play + "; echo \"ended $?\"; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon "
                                         "-e echo -e -echo | tr '\\n' ' '; echo; sleep 60";
        ASSERT_EQ(Shell(Tmux("new-session -d -s " + session + " -x 120 -y 40 " + Quote("sh -c " + Quote(shell)))).first,
                  0);
    }
    std::string Screen(const std::string& session = "play") const {
        return Shell(Tmux("capture-pane -p -t " + session)).second;
    }
    void Keys(const std::string& keys, const std::string& session = "play") const {
        Shell(Tmux("send-keys -t " + session + " " + keys));
    }
    // Waits (real time: the game runs on the wall clock) until the screen shows `text`.
    bool Shows(const std::string& text, double seconds, const std::string& session = "play") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            last = Screen(session);
            if (last.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path program, folder;
    std::string name, last;
};

TEST_F(PlayInTmux, TheMenuShowsAKeyNavigatesAndQuitRestoresTheTerminal) {
    Start();
    ASSERT_TRUE(Shows("[1] Castles", 60)) << last;
    EXPECT_NE(last.find("Varkun  Main menu"), std::string::npos) << last;
    EXPECT_NE(last.find("Daily Quests"), std::string::npos) << last;
    EXPECT_EQ(last.find("Next castle"), std::string::npos) << last;

    Keys("1");
    ASSERT_TRUE(Shows("Next castle", 10)) << last;
    EXPECT_NE(last.find("[CastlePanel]"), std::string::npos) << last;

    // Down to the castle screen's Back, Enter: home again.
    ASSERT_TRUE(Shows("Back", 5)) << last;
    Keys("Down Down Enter");
    ASSERT_TRUE(Shows("[Home]", 10)) << last;

    Keys("q");
    ASSERT_TRUE(Shows("ended 0", 10)) << last;
    ASSERT_TRUE(Shows("icanon", 5)) << last;  // the shell prints the settings just after
    // The line settings are back as the shell had them.
    EXPECT_NE(last.find("icanon echo"), std::string::npos) << last;
    EXPECT_EQ(last.find("-icanon"), std::string::npos) << last;
    const std::string stderrText = ReadAll(folder / "play-stderr.txt");
    EXPECT_NE(stderrText.find("frames in"), std::string::npos) << stderrText;
    std::printf("[ figures ] %s", stderrText.substr(0, stderrText.find('\n') + 1).c_str());
}

TEST_F(PlayInTmux, ACastleStageIsAFightDrivenByKeys) {
    Start();
    ASSERT_TRUE(Shows("[1] Castles", 60)) << last;
    Keys("1");
    ASSERT_TRUE(Shows("[1] Start", 10)) << last;
    Keys("1");  // the loading screen, then the stage (12 s)
    ASSERT_TRUE(Shows("@ Hero", 30)) << last;
    EXPECT_NE(last.find("Health  ["), std::string::npos) << last;
    EXPECT_NE(last.find("Poise   ["), std::string::npos) << last;
    EXPECT_NE(last.find("target lock off"), std::string::npos) << last;
    // The guards wait in their spawners ahead, drawn as + in a ring.
    EXPECT_NE(last.find("+"), std::string::npos) << last;
    EXPECT_EQ(last.find("Guard1"), std::string::npos) << last;
    // Draw the sword and walk up into the first spawner: its guards come.
    Keys("e");
    ASSERT_TRUE(Shows("armed", 5)) << last;
    bool came = false;
    for (int i = 0; i < 100 && !came; ++i) {
        Keys("w");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        last = Screen();
        came = last.find("Guard1") != std::string::npos || last.find("Guard2") != std::string::npos;
    }
    ASSERT_TRUE(came) << last;
    // Lock on: the nearest guard is held and described.
    Keys("q");
    ASSERT_TRUE(Shows("target lock on", 5)) << last;
    ASSERT_TRUE(Shows("Target: ", 5)) << last;
    Keys("Escape");
    ASSERT_TRUE(Shows("ended 0", 10)) << last;
}

// The key shown beside `caption` on the last screen ("[3] Daily Quests" gives "3"), or "".
std::string KeyBeside(const std::string& screen, const std::string& caption) {
    const size_t at = screen.find("] " + caption);
    if (at == std::string::npos || at < 2) return {};
    const size_t open = screen.rfind('[', at);
    return open == std::string::npos ? std::string() : screen.substr(open + 1, at - open - 1);
}

TEST_F(PlayInTmux, TheRebellionIsAFightWhoseButtonsArePressedByDigits) {
    Start();
    ASSERT_TRUE(Shows("] Daily Quests", 60)) << last;
    Keys(KeyBeside(last, "Daily Quests"));
    ASSERT_TRUE(Shows("] Suppress the Rebellion", 10)) << last;
    Keys(KeyBeside(last, "Suppress the Rebellion"));
    // The rebels stand in the fight view, their chief among them, until the battle is joined.
    ASSERT_TRUE(Shows("@ Hero", 20)) << last;
    ASSERT_TRUE(Shows("Chief", 5)) << last;
    EXPECT_NE(last.find("R Rebel1"), std::string::npos) << last;
    EXPECT_NE(last.find("[RebellionIntro]"), std::string::npos) << last;
    const std::string fight = KeyBeside(last, "Fight");
    ASSERT_EQ(fight.size(), 1u) << last;
    ASSERT_TRUE(fight[0] >= '0' && fight[0] <= '9') << last;
    Keys(fight);
    ASSERT_TRUE(Shows("[Battle]", 10)) << last;
    EXPECT_TRUE(Shows("Rebel  Rebel", 10)) << last;  // the name tags (shown a frame or two after the panel)
    EXPECT_EQ(last.find("[RebellionIntro]"), std::string::npos) << last;
    EXPECT_EQ(last.find("[QuestFailed]"), std::string::npos) << last;  // the hero came with its health
    Keys("Escape");
    ASSERT_TRUE(Shows("ended 0", 10)) << last;
}

TEST_F(PlayInTmux, TwoGamesOnOneDataFolderSeeEachOthersDeeds) {
    Start("one");
    ASSERT_TRUE(Shows("[1] Castles", 60, "one")) << last;
    Start("two");
    ASSERT_TRUE(Shows("[1] Castles", 60, "two")) << last;
    // The first suppresses the rebellion (the quest's own win button).
    Keys("2", "one");
    ASSERT_TRUE(Shows("[1] Suppress the Rebellion", 10, "one")) << last;
    Keys("1", "one");
    ASSERT_TRUE(Shows("debug win", 10, "one")) << last;
    Keys(std::to_string(last.find("[2] debug win") != std::string::npos ? 2 : 1), "one");
    ASSERT_TRUE(Shows("The rebellion is suppressed!", 10, "one")) << last;
    // The second, idle in its main menu, shows the banner, its markup read as colour.
    ASSERT_TRUE(Shows("has just suppressed the rebellion", 15, "two")) << last;
    EXPECT_EQ(last.find("<color="), std::string::npos) << last;
}

TEST_F(PlayInTmux, ControlCAndTermEndItAndRestoreTheTerminal) {
    struct Case {
        const char* how;
        const char* ended;
        const char* session;
    };
    // Each case in a session of its own, all kept until the end: ending the only
    // session ends the tmux server, and a session started while it shuts down fails.
    for (const Case& c : {Case{"C-c", "ended 130", "interrupted"}, Case{"TERM", "ended 143", "terminated"}}) {
        SCOPED_TRACE(c.how);
        Start(c.session);
        ASSERT_TRUE(Shows("[1] Castles", 60, c.session)) << last;
        if (std::string(c.how) == "C-c") {
            Keys("C-c", c.session);
        } else {
            // The program is the only child of the pane's shell.
            const std::string shell =
                Shell(Tmux("display-message -p -t " + std::string(c.session) + " '#{pane_pid}'")).second;
            const std::string pid = Shell("ps -o pid= --ppid " + std::to_string(std::atoi(shell.c_str()))).second;
            ASSERT_GT(std::atoi(pid.c_str()), 0) << "no program under the shell " << shell;
            ASSERT_EQ(::kill(std::atoi(pid.c_str()), SIGTERM), 0);
        }
        ASSERT_TRUE(Shows(c.ended, 10, c.session)) << last;
        ASSERT_TRUE(Shows("icanon", 5, c.session)) << last;  // the shell prints the settings just after
        EXPECT_NE(last.find("icanon echo"), std::string::npos) << last;
        EXPECT_NE(ReadAll(folder / (std::string(c.session) + "-stderr.txt")).find("frames in"), std::string::npos);
    }
}

}  // namespace
