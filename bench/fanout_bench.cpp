// links: varkun_server varkun_platform_services varkun_platform_engine
// A notice fanned out to many listeners over several cloud servers on one
// PostgreSQL database: 10,000 listeners over four servers (2,500 each), and
// 2,500 on one server beside it. Each server is built as `varkun cloud serve --store postgresql:...`
// builds one (its own pool, store, I/O threads and the notifier that hears the
// other servers' writes) and runs in a process of its own, forked from this
// one before it starts any thread; all of them use one private PostgreSQL
// started in a temporary folder. The listeners are bare WebSocket connections
// on four threads of this process (and on eight, which shows whether they
// hold the servers' sixteen I/O threads back); a writer on the first server sends one
// notice at a time and waits until every listener has heard it.
//
// Reported over the timed notices (after three untimed ones):
// - p50_ms, p99_ms, max_ms: from sending the write to each listener hearing it
//   (one sample per listener and notice);
// - last_p50_ms, last_p99_ms: from sending the write to the last listener;
// - local_p99_ms, remote_p99_ms: the first server's listeners (the write's own
//   server) and the other servers' (through the database's notifications);
// - first_local_p50_ms, first_remote_p50_ms: until the first listener of the
//   write's own server, and of any other server, hears it: the write and the
//   store read, and with the database's notification; the rest of a notice's
//   time is its fan-out;
// - servers_cpu_ms, listeners_cpu_ms: CPU time (user and system) per notice of
//   all server processes together, and of this process (the listeners, the
//   writer); with `load`, the load average at the end: on a shared machine
//   the delays follow the load, the CPU times much less.
//
//   build/release/bench/fanout_bench                       (every case, about 90 s)
//   build/release/bench/fanout_bench --benchmark_filter=servers:4/threads:4
//
// This process holds a descriptor for each listener and each server process
// one for each of its listeners: the open-file limit is raised to fit where it
// is lower; when it cannot be, the benchmark is skipped with the reason.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/server_fixture.h"
#include "server/local_postgres.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

// Raises the open-file limit to at least `needed`; empty, or why it cannot.
std::string RaiseFileLimit(rlim_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "cannot read the open-file limit";
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= needed) return {};
    limit.rlim_cur = needed;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) limit.rlim_max = needed;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "needs " + std::to_string(needed) + " open files; raise `ulimit -n` (the hard limit needs root)";
    return {};
}

// A server on PostgreSQL in a child process. The child runs until the pipe
// from this process closes (or this process dies).
class ServerProcess {
public:
    // Forks; call it before this process starts any thread. Null with `why` filled.
    static std::unique_ptr<ServerProcess> Start(const std::string& conninfo, rlim_t files, std::string& why) {
        int up[2], down[2];  // port: child to parent; lifetime: parent to child
        if (pipe(up) != 0) {
            why = "cannot make a pipe";
            return nullptr;
        }
        if (pipe(down) != 0) {
            close(up[0]);
            close(up[1]);
            why = "cannot make a pipe";
            return nullptr;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
            why = "cannot fork a server process";
            return nullptr;
        }
        if (pid == 0) {
            // Only its own pipes: another server's lifetime pipe held here would keep that one running.
            const long open = sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < open; ++fd)
                if (fd != up[1] && fd != down[0]) close(fd);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            uint16_t port = 0;
            std::unique_ptr<PgServer> s;
            if (RaiseFileLimit(files).empty()) s = PostgresServer(conninfo);
            if (s) port = s->server->Port();
            if (write(up[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
            close(up[1]);
            char byte;
            while (read(down[0], &byte, 1) != 0 && errno == EINTR) {
            }
            s.reset();
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        std::unique_ptr<ServerProcess> p(new ServerProcess(pid, down[1]));
        uint16_t port = 0;
        const bool told = read(up[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
        close(up[0]);
        if (!told || port == 0) {
            why = "a server did not start on PostgreSQL";
            return nullptr;
        }
        p->port = port;
        return p;
    }
    ~ServerProcess() {
        close(lifetime);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    uint16_t Port() const { return port; }
    pid_t Pid() const { return pid; }

private:
    ServerProcess(pid_t pid, int lifetime) : pid(pid), lifetime(lifetime) {}
    pid_t pid;
    int lifetime;
    uint16_t port = 0;
};

// CPU time a process has used so far (user and system), in ms; 0 when unknown.
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)  // fields 14 and 15: utime, stime
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const size_t at = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// range(0): listeners; range(1): servers; range(2): the listeners' threads.
void BM_NoticeFanOutPostgres(benchmark::State& state) {
    const int listeners = static_cast<int>(state.range(0));
    const int servers = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    // A descriptor for each connection, and room for the rest of the process.
    if (std::string why = RaiseFileLimit(static_cast<rlim_t>(listeners + 1024)); !why.empty())
        return Skip(state, why);
    std::string why;
    auto pg = server::LocalPostgres::Start(why);
    if (!pg) return Skip(state, why);
    const std::string db = pg->NewDatabase();
    if (db.empty()) return Skip(state, "cannot make a database on the private PostgreSQL");
    std::vector<std::unique_ptr<ServerProcess>> running;
    std::vector<uint16_t> ports;
    for (int i = 0; i < servers; ++i) {
        running.push_back(ServerProcess::Start(db, static_cast<rlim_t>(listeners / servers + 1024), why));
        if (!running.back()) return Skip(state, why);
        ports.push_back(running.back()->Port());
    }

    // What the listeners' threads fill for the notice under way.
    std::mutex mutex;
    std::condition_variable allHeard;
    std::atomic<int64_t> expected{-1};
    std::atomic<int64_t> sentNs{0};
    std::atomic<int> heard{0};
    std::vector<double> delays(static_cast<size_t>(listeners));  // ms, by listener
    auto since = [](int64_t ns) {
        return static_cast<double>(Clock::now().time_since_epoch().count() - ns) / 1e6;
    };
    std::optional<Ears> ears;
    try {
        ears.emplace(ports, listeners, threads, [&](size_t i, const json& v) {
            if (!v.is_object() || !v.contains("Type") || !v["Type"].is_number_integer()) return;
            if (v["Type"].get<int64_t>() != expected.load()) return;
            delays[i] = since(sentNs.load());
            if (heard.fetch_add(1) + 1 == listeners) {
                std::lock_guard lock(mutex);
                allHeard.notify_all();
            }
        });
    } catch (const std::exception& e) {
        return Skip(state, std::string("the listeners could not connect: ") + e.what());
    }
    auto writer = Client(ports[0]);
    Call(*writer, wire::Request(), RemoteClient::Kind::Ready);

    int64_t n = 0;
    // One notice, timed until every listener heard it; false after 10 s.
    auto notice = [&]() {
        ++n;
        expected = n % 25 + 1;  // never 0, and never the one before
        heard = 0;
        std::fill(delays.begin(), delays.end(), -1.0);
        sentNs = Clock::now().time_since_epoch().count();
        wire::Request r;
        r.op = wire::Op::Update;
        r.path = platform::TreePath::Parse("Varkun/Notice");
        r.value = {{"Name", "Ali"}, {"Type", expected.load()}};
        writer->Send(std::move(r), RemoteClient::Kind::Write, {});
        std::unique_lock lock(mutex);
        return allHeard.wait_for(lock, std::chrono::seconds(10), [&] { return heard.load() == listeners; });
    };

    for (int warm = 0; warm < 3; ++warm)
        if (!notice()) return Skip(state, "a listener did not hear a warm-up notice within 10 s");
    std::vector<double> all, local, remote, last, localFirst, remoteFirst;
    auto serversCpu = [&] {
        double ms = 0;
        for (const auto& p : running) ms += CpuMs(p->Pid());
        return ms;
    };
    const double serversBefore = serversCpu(), listenersBefore = CpuMs(getpid());
    for (auto _ : state) {
        if (!notice()) {
            state.SkipWithError("a listener did not hear the notice within 10 s");
            break;
        }
        double slowest = 0, firstLocal = 1e300, firstRemote = 1e300;
        for (size_t i = 0; i < delays.size(); ++i) {
            all.push_back(delays[i]);
            const bool own = i % ports.size() == 0;
            (own ? local : remote).push_back(delays[i]);
            double& first = own ? firstLocal : firstRemote;
            first = std::min(first, delays[i]);
            slowest = std::max(slowest, delays[i]);
        }
        last.push_back(slowest);
        localFirst.push_back(firstLocal);
        if (ports.size() > 1) remoteFirst.push_back(firstRemote);
    }
    if (last.empty()) return;
    const double notices = static_cast<double>(last.size());
    state.counters["servers_cpu_ms"] = (serversCpu() - serversBefore) / notices;
    state.counters["listeners_cpu_ms"] = (CpuMs(getpid()) - listenersBefore) / notices;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    for (auto* v : {&all, &local, &remote, &last, &localFirst, &remoteFirst}) std::sort(v->begin(), v->end());
    state.counters["p50_ms"] = Quantile(all, 0.50);
    state.counters["p99_ms"] = Quantile(all, 0.99);
    state.counters["max_ms"] = all.back();
    state.counters["last_p50_ms"] = Quantile(last, 0.50);
    state.counters["last_p99_ms"] = Quantile(last, 0.99);
    state.counters["local_p99_ms"] = Quantile(local, 0.99);
    if (!remote.empty()) state.counters["remote_p99_ms"] = Quantile(remote, 0.99);
    state.counters["first_local_p50_ms"] = Quantile(localFirst, 0.50);
    if (!remoteFirst.empty()) state.counters["first_remote_p50_ms"] = Quantile(remoteFirst, 0.50);
}
BENCHMARK(BM_NoticeFanOutPostgres)
    ->ArgNames({"listeners", "servers", "threads"})
    ->Args({10000, 4, 4})
    ->Args({10000, 4, 8})
    ->Args({2500, 1, 4})
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
