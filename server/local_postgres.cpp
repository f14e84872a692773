/*
 * Sets up a throwaway PostgreSQL cluster in a fresh temporary folder and hands out connection
 * strings to it. Start finds the programs, makes the folder, runs initdb and then pg_ctl, each as
 * a child process through Run, which waits for it and returns its exit code. Data, logs and the
 * server's socket all live in `dir`, so the destructor stops the server before it removes the
 * folder. The same destructor clears up when Start gives up halfway.
 */
#include "server/local_postgres.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

extern char** environ;

namespace server {
namespace {

// Takes the first version folder, in whatever order the directory lists them, that holds both
// programs. A missing /usr/lib/postgresql only sets `ec` and ends the loop, so the result is an
// empty path.
std::filesystem::path FindBin() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const auto bin = entry.path() / "bin";
        if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl")) return bin;
    }
    return {};
}

}  // namespace

std::unique_ptr<LocalPostgres> LocalPostgres::Start(std::string& why) {
    std::filesystem::path bin = FindBin();
    if (bin.empty()) {
        why = "PostgreSQL programs (initdb, pg_ctl) not found: install Debian's postgresql package";
        return nullptr;
    }
    std::unique_ptr<LocalPostgres> pg(new LocalPostgres());
    pg->bin = bin;
    std::string pattern = (std::filesystem::temp_directory_path() / "varkun-pg-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        why = "cannot make a temporary folder";
        return nullptr;
    }
    pg->dir = pattern;
    if (geteuid() == 0) {
        // PostgreSQL refuses to run as root: the folder goes to its own user.
        struct passwd* user = getpwnam("postgres");
        if (user == nullptr) {
            why = "running as root and there is no postgres user to run PostgreSQL as";
            return nullptr;
        }
        if (chown(pg->dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
            why = "cannot hand the temporary folder to the postgres user";
            return nullptr;
        }
        // From here on Run starts the tools through runuser. The folder had to change hands first,
        // or initdb could not create its data folder there.
        pg->asUser = "postgres";
    }
    if (pg->Run({(bin / "initdb").string(), "-D", (pg->dir / "data").string(), "-A", "trust", "-U", "postgres", "-E",
                 "UTF8", "--locale=C", "--no-sync"}) != 0) {
        why = "initdb failed (see " + (pg->dir / "tool.log").string() + ")";
        return nullptr;
    }
    if (!pg->StartServer()) {
        why = "pg_ctl start failed (see " + (pg->dir / "server.log").string() + ")";
        return nullptr;
    }
    return pg;
}

LocalPostgres::~LocalPostgres() {
    if (running) StopServer();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string LocalPostgres::ConnInfo(const std::string& database) const {
    // A host that is an absolute path makes libpq look for a unix socket there. The port is part
    // of the socket's file name, so it must match the one StartServer passes.
    return "host=" + dir.string() + " port=5432 user=postgres dbname=" + database + " connect_timeout=5";
}

// The process id and a counter keep names apart between processes and threads: process 812 makes
// varkun_t812_1, then varkun_t812_2.
std::string LocalPostgres::NewDatabase() {
    static std::atomic<int> counter{0};
    const std::string name = "varkun_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    PGconn* c = PQconnectdb(ConnInfo().c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok ? ConnInfo(name) : std::string();
}

bool LocalPostgres::StopServer() {
    // Cleared before the attempt, so the destructor does not try a second stop. An immediate stop
    // skips the final checkpoint; a later StartServer replays the log instead.
    running = false;
    return Run({(bin / "pg_ctl").string(), "-D", (dir / "data").string(), "-m", "immediate", "-w", "stop"}) == 0;
}

bool LocalPostgres::StartServer() {
    running = Run({(bin / "pg_ctl").string(), "-D", (dir / "data").string(), "-l", (dir / "server.log").string(), "-o",
                   "-c listen_addresses='' -c unix_socket_directories='" + dir.string() +
                       "' -c fsync=off -c max_connections=300 -p 5432",
                   "-w", "start"}) == 0;
    return running;
}

int LocalPostgres::Run(std::vector<std::string> args) {
    if (!asUser.empty()) args.insert(args.begin(), {"runuser", "-u", asUser, "--"});
    std::vector<char*> argv;
    // The pointers refer into `args`, so nothing may be added to it after this loop.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / "tool.log").string();
    // Output is appended to tool.log and stderr follows stdout. The order matters: descriptor 1
    // must be the log before it is copied to 2.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and counts as -1, the same as one that could not
    // be spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace server
