// Every game command with --cloud ends cleanly when its server cannot be
// reached or dies under it: a normal exit, no sanitizer report, and the
// writes it could not deliver kept (said on its last lines). Run under the
// sanitizers in CI, where a use after free or a double free at exit shows.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <regex>

#include "integration/tests/program.h"
#include "platform/services/tests/services_test_support.h"

namespace {

using integration::Program;
using namespace std::chrono_literals;

// A loopback port that nothing listens on (bound, then let go).
int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Command {
    const char* name;
    std::vector<std::string> args;
};

std::vector<Command> Commands(const std::filesystem::path& scenario) {
    return {
        {"start", {"start", "--timeout", "5"}},
        {"autoplay", {"autoplay", "--stages", "2"}},
        {"menu", {"menu", "--fights", "none"}},
        {"scenario", {"scenario", scenario.string()}},
        {"tree get", {"tree", "get", "Varkun/Scores"}},
        {"tree set", {"tree", "set", "Varkun/Scores/x/Level", "5"}},
    };
}

// Runs one command to its end; returns its exit status (-1: killed by a signal) and its output.
std::pair<int, std::string> RunCommand(const std::string& url, const Command& c, const std::filesystem::path& data,
                                const std::function<void(Program&)>& meanwhile = {}) {
    std::vector<std::string> argv = {VARKUN_PROGRAM, "--cloud", url};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--data", data.string()});
    Program p(argv);
    EXPECT_TRUE(p.Started());
    if (meanwhile) meanwhile(p);
    const int status = p.Finish();  // closes its input: the menu ends there
    return {status, p.Output()};
}

void ExpectCleanExit(const std::string& what, int status, const std::string& out) {
    EXPECT_NE(status, -1) << what << " ended by a signal:\n" << out;
    for (const char* report : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "double free", "corrupted"})
        EXPECT_EQ(out.find(report), std::string::npos) << what << ":\n" << out;
}

TEST(ClientExit, EveryCommandEndsCleanlyWithNoServerThere) {
    platform::testing::TempDir dir;
    const std::filesystem::path scenario = dir / "s.json";
    std::ofstream(scenario) << R"({"steps": [{"expect": "scene: Main Menu EN", "within": 5}]})";
    const std::string url = "ws://127.0.0.1:" + std::to_string(UnusedPort());
    for (const Command& c : Commands(scenario)) {
        const auto [status, out] = RunCommand(url, c, dir / c.name);
        ExpectCleanExit(std::string(c.name) + " with no server", status, out);
    }
    // The write it could not deliver is kept, and it says so.
    const auto [status, out] = RunCommand(url, Commands(scenario).back(), dir / "set again");
    EXPECT_NE(out.find("1 write not yet acknowledged by the server kept in "), std::string::npos) << out;
    EXPECT_NE(out.find("the cloud server has not acknowledged the write of Varkun/Scores/x/Level"), std::string::npos) << out;
    EXPECT_EQ(status, 1);
}

TEST(ClientExit, EveryCommandEndsCleanlyWhenItsServerDies) {
    platform::testing::TempDir dir;
    const std::filesystem::path scenario = dir / "s.json";
    std::ofstream(scenario) << R"({"steps": [{"expect": "scene: Main Menu EN", "within": 10}, {"press": "castles"},
        {"press": "start"}, {"expect": "stage won: ", "within": 300}]})";
    for (const Command& c : Commands(scenario)) {
        Program server({VARKUN_PROGRAM, "cloud", "serve", "--listen", "127.0.0.1:0", "--store",
                        "sqlite:" + (dir / (std::string(c.name) + ".db")).string()});
        std::smatch m;
        const std::string line = server.WaitFor("\n").value_or("");
        ASSERT_TRUE(std::regex_search(line, m, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"))) << line;
        const std::string url = m[1];
        // The server dies once the client is in (or, for the short commands, whenever it is done).
        const auto [status, out] = RunCommand(url, c, dir / c.name, [&](Program& client) {
            client.WaitFor("cloud: connected to ", 0, 60s);
            std::this_thread::sleep_for(400ms);
            server.Kill();
        });
        ExpectCleanExit(std::string(c.name) + " with a dying server", status, out);
    }
}

}  // namespace
