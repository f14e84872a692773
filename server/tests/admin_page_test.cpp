// The admin page in headless Chromium (through playwright-core), against a
// server with a few players in its tree.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "services_test_support.h"
#include "test_server.h"

// POSIX leaves the declaration of this variable to the program; the test copies it into the
// child's environment.
extern char** environ;

namespace server {
namespace {

using nlohmann::json;

// Returns the playwright-core directory itself, or an empty path, which makes the test skip. The
// environment variable names the node_modules directory above it and is tried first; a candidate
// counts only if the package's package.json exists there.
std::filesystem::path FindPlaywright() {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("VARKUN_NODE_MODULES")) candidates.emplace_back(env);
    const std::filesystem::path repo = std::filesystem::path(VARKUN_SERVER_SOURCE).parent_path();
    for (const char* sub : {"build/node_modules", "node_modules", "build/server-node/node_modules"})
        candidates.push_back(repo / sub);
    for (const auto& c : candidates)
        if (std::filesystem::exists(c / "playwright-core" / "package.json")) return c / "playwright-core";
    return {};
}

// Resolves a program to a full path because posix_spawn, unlike posix_spawnp, does not search
// PATH. With "/usr/bin:/bin", the first turn tries /usr/bin and leaves "/bin"; the second finds no
// colon, tries the whole rest and empties it, ending the loop. An unset PATH gives an empty
// result.
std::filesystem::path FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

// Writes straight to the store, without a connection or a signed-in account. A failed ASSERT
// returns only from this helper, so the test records the failure and carries on.
void Seed(TreeStore& tree, const std::string& path, const json& value) {
    platform::wire::Request r;
    r.op = platform::wire::Op::Set;
    r.path = platform::TreePath::Parse(path);
    r.value = value;
    ASSERT_TRUE(tree.Write(r).Succeeded()) << path;
}

// Seeds a store behind a running server, lets a Node script drive the admin page in Chromium, then
// reads the store to see that the page's edits arrived. The script's exit code carries the result
// of its own checks.
TEST(AdminPage, ShowsTheBoardsFindsPlayersAndEditsSettings) {
    const auto playwright = FindPlaywright();
    const auto node = FindOnPath("node");
    auto chromium = FindOnPath("chromium");
    if (chromium.empty()) chromium = FindOnPath("chromium-browser");
    if (playwright.empty() || node.empty() || chromium.empty())
        GTEST_SKIP() << "the admin page test needs node, Chromium on the PATH and playwright-core from npm "
                        "(VARKUN_NODE_MODULES or build/node_modules)";

    platform::testing::TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    // The entries are not in order of Power: u3, written last, has the highest, and its name
    // contains HTML markup.
    Seed(*s->tree, "Varkun/Bests", {{"u1", {{"Name", "Ali"}, {"Power", 1200}}},
                                    {"u2", {{"Name", "Veli"}, {"Power", 1000}}},
                                    {"u3", {{"Name", "<b>Cem</b>"}, {"Power", 1500}}}});
    Seed(*s->tree, "Varkun/Fatihler", {{"u1", {{"Name", "Ali"}, {"Date", 100}, {"Tarih", "01-01-2026"}}},
                                       {"u2", {{"Name", "Veli"}, {"Date", 200}, {"Tarih", "02-01-2026"}}}});
    Seed(*s->tree, "Varkun/News", {{"index", {{"0", 20}}}, {"Names", {{"0", "Ali"}}}});
    Seed(*s->tree, "Varkun/Notice", {{"Name", "Zav"}, {"Type", 0}});
    Seed(*s->tree, "Varkun/Scores", {{"u1", {{"Name", "Ali"}, {"Level", 5}}}, {"u2", {{"Name", "Veli"}, {"Level", 3}}}});

    const std::string url = "http://127.0.0.1:" + std::to_string(s->server->Port());
    const std::string script = std::string(VARKUN_SERVER_SOURCE) + "/tests/admin_page.cjs";
    const std::string shot = (dir / "admin.png").string();
    const std::string env1 = "PLAYWRIGHT_CORE=" + playwright.string(), env2 = "CHROMIUM=" + chromium.string();
    std::vector<std::string> args = {node.string(), script, url, "admin-token-for-tests-0123456789", shot};
    std::vector<char*> argv;
    // The pointers refer to the strings inside `args`, so that vector must not change until the
    // spawn. The closing null marks the end of the array.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = {env1, env2};
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    std::vector<char*> envp;
    // Runs only once `envs` is complete: a later push_back could reallocate the vector and leave
    // these pointers dangling.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number directly, with 0 for success. No file actions are
    // passed, so the script's output goes to the test's own streams.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    // Blocks until the script ends, so the reads below see the store after its edits. A script
    // killed by a signal fails the WIFEXITED check even though it has no exit code.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the page script failed (its message is above)";
    // Reached only after the script succeeded. Without overwrite_existing, copy_file would throw
    // when an earlier run had left a file there.
    if (const char* keep = std::getenv("VARKUN_ADMIN_SCREENSHOT")) std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);

    // Neither this path nor Powerx below is among the seeds, so finding the values shows that
    // edits made during the script's run reached the store.
    auto version = s->tree->Read(platform::TreePath::Parse("Varkun/Settings/Versiyon"), {});
    EXPECT_EQ(version.snapshot.Text(), "1.7");
    auto powerx = s->tree->Read(platform::TreePath::Parse("Varkun/Power/u1/Powerx"), {});
    EXPECT_EQ(powerx.snapshot.Text(), "4321");
}

}  // namespace
}  // namespace server
