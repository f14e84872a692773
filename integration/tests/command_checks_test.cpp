// What every command does with a bad cloud address or a data folder it cannot
// use: one line, a non-zero exit, and nothing created, changed or signed up.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "platform/engine/files.h"
#include "platform/services/tests/services_test_support.h"
#include "program.h"

namespace {

using integration::Program;
namespace fs = std::filesystem;

// A status of -1 stands for a run with no exit status of its own: the child was ended by a signal,
// or StartLimited got no pipe or no child.
struct Outcome {
    int status;
    std::string output;  // standard output and standard error
};

// The arguments come by value because the program's path has to go in front of them: Program
// spawns whatever stands in argv[0].
Outcome Varkun(std::vector<std::string> args) {
    args.insert(args.begin(), VARKUN_PROGRAM);
    Program p(args);
    const int status = p.Finish();  // no input: a menu that did start ends at once
    p.WaitForEnd();
    return {status, p.Output()};
}

// Every file under `root` with its contents (a missing root: no entries).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keys are relative to `root` and sorted, so two snapshots compare with ==. Folders count too,
    // with empty contents, so even a new empty folder makes a difference; a file that cannot be
    // read is held as "?".
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        files[fs::relative(e.path(), root).string()] = e.is_regular_file() ? platform::ReadFile(e.path()).value_or("?") : "";
    return files;
}

// Counts newline characters, so text after the last one is not counted: "a\nb" gives 1, and a
// message without its newline gives 0.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class CommandChecks : public ::testing::Test {
protected:
    // Each test starts from a folder that the program itself filled. SIGPIPE is ignored because a
    // write to a child that has already ended would otherwise kill the whole test program. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        player = folder.path / "player";
        const Outcome first = Varkun({"start", "--data", player.string()});
        ASSERT_EQ(first.status, 0) << first.output;
        std::ofstream(folder.path / "plain-file") << "not a folder\n";
    }
    platform::testing::TempDir folder;
    fs::path player;
};

TEST_F(CommandChecks, ABadCloudAddressEndsEveryCommandWithStatusTwo) {
    // Not created here, so if it exists at the end, a `start` with a bad address made it.
    const fs::path fresh = folder.path / "fresh";
    const auto before = Snapshot(player);
    // Some of these take no data folder at all, yet the address must still be refused. Each needs
    // at least two words, since the trace below reads command[1].
    const std::vector<std::vector<std::string>> commands = {
        {"tree", "set", "Varkun/A", "1", "--data", player.string()},
        {"tree", "get", "Varkun", "--data", player.string()},
        {"start", "--data", fresh.string()},
        {"menu", "--data", player.string()},
        {"cloud", "rules"},
        {"formula", "1+1"},
    };
    // Two wrong schemes and one address with no scheme, each against the six commands: 18 runs.
    for (const char* address : {"http://127.0.0.1:1", "ftp://example.org", "127.0.0.1:8470"}) {
        for (const auto& command : commands) {
            std::vector<std::string> args = {"--cloud", address};
            args.insert(args.end(), command.begin(), command.end());
            SCOPED_TRACE(std::string(address) + " " + command[0] + " " + command[1]);
            const Outcome r = Varkun(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(Lines(r.output), 1u) << r.output;
            EXPECT_NE(r.output.find("ws:// or wss://"), std::string::npos) << r.output;
        }
    }
    // The same held in VARKUN_CLOUD.
    ::setenv("VARKUN_CLOUD", "http://127.0.0.1:1", 1);
    // The child inherits this process's environment. The variable is removed right after the run
    // so that later tests do not see it.
    const Outcome r = Varkun({"tree", "set", "Varkun/A", "1", "--data", player.string()});
    ::unsetenv("VARKUN_CLOUD");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.output), 1u) << r.output;
    EXPECT_EQ(Snapshot(player), before);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(CommandChecks, AnUnusableDataFolderIsOneLineAndChangesNothing) {
    // A damaged store beside the player's files.
    const fs::path damaged = folder.path / "damaged";
    // Without the recursive option this copies the files directly in `player`, not the contents of
    // its subfolders.
    fs::copy(player, damaged);
    // SQLite reads these side files together with the database, so they must not survive from the
    // intact store. Removing one that is not there is no error.
    for (const char* side : {"cloud.db-wal", "cloud.db-shm"}) fs::remove(damaged / side);
    // The 16 bytes that open every SQLite 3 file, the closing zero added by hand because a string
    // built from a literal stops before it. The loop then adds 8 bytes 1022 times, which gives
    // exactly 8192: the file begins like a database, but the header fields after that are
    // nonsense.
    std::string garbage = std::string("SQLite format 3") + '\0';
    while (garbage.size() < 8192) garbage += "damaged ";
    ASSERT_TRUE(platform::WriteFileAtomic(damaged / "cloud.db", garbage, 0600));
    const fs::path file = folder.path / "plain-file";
    const fs::path missing = folder.path / "missing";

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"start", "--data", file.string()}, "is not a folder"},
        {{"menu", "--data", file.string()}, "is not a folder"},
        {{"tree", "set", "Varkun/A", "1", "--data", file.string()}, "is not a folder"},
        {{"autoplay", "--data", file.string()}, "is not a folder"},
        {{"start", "--data", damaged.string()}, "file is not a database"},
        {{"menu", "--data", damaged.string()}, "file is not a database"},
        {{"tree", "get", "Varkun", "--data", damaged.string()}, "file is not a database"},
        {{"tree", "set", "Varkun/A", "1", "--data", damaged.string()}, "file is not a database"},
        // Reading never makes a folder or a store.
        {{"tree", "get", "Varkun", "--data", missing.string()}, "no data folder"},
        {{"profile", "show", (missing / "tarvenholt1.gd").string()}, "not a readable profile file"},
    };
    // Taken after the damage is done, so a command that repaired, replaced or added a file would
    // show.
    const auto damagedBefore = Snapshot(damaged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome r = Varkun(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.output), 1u) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // `userId` is a key of the JSON in a data folder's session file; an error line must not
        // carry it.
        EXPECT_EQ(r.output.find("userId"), std::string::npos) << r.output;
    }
    EXPECT_EQ(Snapshot(damaged), damagedBefore);
    EXPECT_EQ(platform::ReadFile(file), "not a folder\n");
    // Has to be checked before the same path is created for the next case.
    EXPECT_FALSE(fs::exists(missing));

    // An empty folder: `tree get` finds no store and makes none.
    fs::create_directory(missing);
    const Outcome r = Varkun({"tree", "get", "Varkun", "--data", missing.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no cloud store"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(missing));
}

// `varkun start --data FOLDER` in a child that `limit` set up first; 91: it could not be run.
Outcome StartLimited(const fs::path& data, const std::function<bool()>& limit) {
    // Forks by hand instead of using Program because `limit` must run in the child before the
    // program starts; user ids, resource limits and ignored signals all carry over exec.
    int out[2];
    if (pipe(out) != 0) return {-1, "no pipe"};
    const pid_t child = fork();
    if (child < 0) return {-1, "no fork"};
    if (child == 0) {
        // 90 tells a limit that could not be set from the program's own failures. _exit leaves out
        // the exit handlers and buffered output copied from the test process.
        if (!limit()) _exit(90);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl(VARKUN_PROGRAM, VARKUN_PROGRAM, "start", "--data", data.c_str(), static_cast<char*>(nullptr));
        _exit(91);
    }
    ::close(out[1]);
    // Reading ends when no write end is left open, which is why the parent closed its own first.
    // It comes before waitpid, as a child blocked on a full pipe would not end.
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, output};
    return {WEXITSTATUS(status), output};
}

TEST_F(CommandChecks, AFolderThatTakesNoDataFailsTheStartAtOnce) {
    const auto before = Snapshot(player);
    // Permission bits do not stop root, so its child switches to id 65534, the group first because
    // after setuid it may no longer change groups.
    const bool root = ::geteuid() == 0;
    // The ordinary user may look into the folders, not write in them.
    const auto lookOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec;
    fs::permissions(folder.path, lookOnly);
    fs::permissions(player, lookOnly);
    // Takes 0755 down to 0555, which shuts out the owner as well.
    if (!root) fs::permissions(player, fs::perms::owner_write, fs::perm_options::remove);
    // Root writes anywhere: an ordinary user, for whom the folder is read-only.
    const Outcome readOnly = StartLimited(player, [root] { return !root || (::setgid(65534) == 0 && ::setuid(65534) == 0); });
    // Given back before the second run, so that only the size limit can make that one fail.
    if (!root) fs::permissions(player, fs::perms::owner_write, fs::perm_options::add);
    // A full disk, as far as this process can tell: no file may grow past 1 KiB.
    const Outcome full = StartLimited(player, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past the limit raises SIGXFSZ, which kills by default; with it ignored the write
        // fails with "File too large". Set in the child, it leaves the test process alone.
        const rlimit small{1024, 1024};
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    });
    // Skipping returns at once, so the full-disk checks below are left out too.
    if (readOnly.status == 91) GTEST_SKIP() << "the program cannot be run by an ordinary user here";
    EXPECT_EQ(readOnly.status, 1) << readOnly.output;
    EXPECT_EQ(Lines(readOnly.output), 1u) << readOnly.output;
    EXPECT_NE(readOnly.output.find("cannot be written: Permission denied"), std::string::npos) << readOnly.output;
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_EQ(Lines(full.output), 1u) << full.output;
    EXPECT_NE(full.output.find("cannot be written: File too large"), std::string::npos) << full.output;
    EXPECT_EQ(Snapshot(player), before);
}

TEST_F(CommandChecks, LeftoverTemporaryFilesOlderThanAMinuteAreRemovedAtStart) {
    // Three leftovers: one old with a `.tmp` and digits ending, one such but just written, and one
    // old with a bare `.tmp`.
    const fs::path old = player / "tarvenholt1.gd.tmp123456";
    const fs::path recent = player / "credential.key.tmp654321";
    const fs::path other = player / "notes.tmp";
    for (const fs::path& p : {old, recent, other}) std::ofstream(p) << "partial";
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    // Made old as well, so only its name can be what keeps it.
    fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    const Outcome r = Varkun({"start", "--data", player.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));  // a writer may still be on it
    EXPECT_TRUE(fs::exists(other));   // not one of ours
}

TEST_F(CommandChecks, AnUnusableFolderMakesNoAccountOnTheServer) {
    const fs::path serverStore = folder.path / "server.db";
    // Port 0 lets the system pick a free port, so the address has to be read from the server's
    // first line.
    Program server({VARKUN_PROGRAM, "cloud", "serve", "--listen", "127.0.0.1:0", "--store", "sqlite:" + serverStore.string()});
    std::smatch m;
    const std::string said = server.WaitFor("\n").value_or("");
    ASSERT_TRUE(std::regex_search(said, m, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"))) << said;
    const std::string url = m[1];
    const Outcome r = Varkun({"--cloud", url, "start", "--data", (folder.path / "plain-file").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.output), 1u) << r.output;
    // A usable folder does sign up there: the count below can tell.
    const Outcome good = Varkun({"--cloud", url, "start", "--data", (folder.path / "remote").string()});
    EXPECT_EQ(good.status, 0) << good.output;

    sqlite3* db = nullptr;
    // Opened without the create flag, so a wrong path fails instead of making an empty store. The
    // server is still running on it, hence the wait of up to 5 seconds for a lock.
    ASSERT_EQ(sqlite3_open_v2(serverStore.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM auth_accounts", -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The good start accounts for the one row; a sign-up by the refused start would make it 2.
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    // The statement goes first: sqlite3_close refuses a connection that still has one open.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace
