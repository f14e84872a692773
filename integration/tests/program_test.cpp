// The varkun program as its users meet it: usage errors and help, a run from
// a folder that is neither the sources nor the build, and the example run the
// README shows, played again.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/services/tests/services_test_support.h"

namespace {

using platform::testing::TempDir;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the program in `folder` with `args`; its standard output and error apart.
Ran Varkun(const std::vector<std::string>& args, const std::filesystem::path& folder = "/",
        const std::string& environment = "") {
    TempDir scratch;
    std::string command = "cd " + Quote(folder.string()) + " && " + environment + " " + Quote(VARKUN_PROGRAM);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " </dev/null 2>" + Quote((scratch / "err").string());
    Ran ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.out.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(scratch / "err");
    ran.err.assign(std::istreambuf_iterator<char>(err), {});
    return ran;
}

TEST(Program, EveryUsageErrorExitsTwoWithTheParsersMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"nosuch"}, "nosuch"},
        {{"start", "--nosuch"}, "--nosuch"},
        {{"start", "--timeout"}, "--timeout"},
        {{"start", "--timeout", "0"}, "positive number of seconds"},
        {{"start", "--timeout", "-3"}, "positive number of seconds"},
        {{"start", "--timeout", "soon"}, "positive number of seconds"},
        {{"menu", "--timeout", "0"}, "positive number of seconds"},
        {{"start", "--lang", "de"}, "--lang"},
        {{"play", "--fps", "0"}, "--fps"},
        {{"cloud"}, "subcommand"},
        {{"cloud", "serve", "--log-format", "xml"}, "--log-format"},
        {{"tree", "get"}, "path"},
        {{"help", "nosuch"}, "no command nosuch"},
        {{"help", "cloud", "nosuch"}, "no command cloud nosuch"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const Ran ran = Varkun(c.args);
        EXPECT_EQ(ran.status, 2) << shown << ran.err;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << shown << ran.err;
        EXPECT_NE(ran.err.find("Run with --help"), std::string::npos) << shown << ran.err;
        EXPECT_EQ(ran.out, "") << shown;
    }
}

TEST(Program, HelpShowsTheProgramOrOneCommandWithItsExitStatuses) {
    const Ran all = Varkun({"help"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, Varkun({"--help"}).out);
    const Ran serve = Varkun({"help", "cloud", "serve"});
    EXPECT_EQ(serve.status, 0) << serve.err;
    EXPECT_EQ(serve.out, Varkun({"cloud", "serve", "--help"}).out);
    EXPECT_NE(serve.out.find("Usage: varkun cloud serve"), std::string::npos) << serve.out;
    const Ran start = Varkun({"help", "start"});
    EXPECT_NE(start.out.find("Exit status:\n  0  the record was read"), std::string::npos) << start.out;
    EXPECT_NE(start.out.find("\n  3  offline"), std::string::npos) << start.out;
    // The manual page holds every command the help lists.
    const Ran manual = Varkun({"help", "--man"});
    ASSERT_EQ(manual.status, 0);
    for (const char* command : {"start", "menu", "play", "autoplay", "scenario", "cloud serve", "tree get", "help"})
        EXPECT_NE(manual.out.find(std::string(".SS \"") + command + "\""), std::string::npos) << command;
}

// From /, with no VARKUN_CONTENT: the program finds the content by itself,
// and a new store names this build's version as the expected one.
TEST(Program, RunsFromAnyFolder) {
    TempDir data;
    const Ran start = Varkun({"start", "--data", (data / "d").string()}, "/", "env -u VARKUN_CONTENT");
    EXPECT_EQ(start.status, 0) << start.err;
    EXPECT_NE(start.out.find("expected version: 1.0\n"), std::string::npos) << start.out;
    const Ran play = Varkun({"autoplay", "--stages", "1", "--seed", "3", "--data", (data / "a").string()}, "/",
                         "env -u VARKUN_CONTENT");
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_NE(play.out.find("summary: 1 stages won"), std::string::npos) << play.out;
    // VARKUN_CONTENT overrides: a folder without the content is refused by name.
    const Ran elsewhere = Varkun({"autoplay", "--stages", "1", "--data", (data / "b").string()}, "/",
                              "VARKUN_CONTENT=" + Quote(data.path.string()));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE((elsewhere.out + elsewhere.err).find("content in " + data.path.string()), std::string::npos)
        << elsewhere.out << elsewhere.err;
}

// The README's example of a seeded run: played again in a fresh folder, every
// line it shows and its hashes come out the same.
TEST(Program, TheReadmesSeededRunComesOutAsShown) {
    const char* source = std::getenv("VARKUN_TEST_SOURCE");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::filesystem::path(source) / "README.md");
    ASSERT_TRUE(file) << "no README.md in " << source;
    std::string readme((std::istreambuf_iterator<char>(file)), {});
    std::smatch example;
    ASSERT_TRUE(std::regex_search(readme, example, std::regex(R"(\n\$ varkun autoplay --seed (\d+) --data \S+\n([\s\S]*?)\n```)")))
        << "the README shows no seeded autoplay run";
    TempDir data;
    const Ran ran = Varkun({"autoplay", "--seed", example[1].str(), "--data", (data / "castle").string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream shown(example[2].str());
    int lines = 0;
    for (std::string line; std::getline(shown, line);) {
        if (line == "...") continue;
        if (line.rfind("summary: ", 0) == 0) line = line.substr(0, line.find(" in "));  // the wall time varies
        EXPECT_NE(ran.out.find(line), std::string::npos) << "the README shows \"" << line << "\"; the run printed:\n"
                                                         << ran.out;
        ++lines;
    }
    EXPECT_GE(lines, 10);
    EXPECT_NE(example[2].str().find("hashes: state "), std::string::npos);
}

}  // namespace
