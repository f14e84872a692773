// links: varkun_server varkun_platform_services varkun_platform_engine
// The cloud server on loopback: set/get round trips with 50 clients (with the
// operators' counters off, and on with /metrics scraped ten times a second;
// timed in steady windows, and in bursts of threads started for each), a notice
// fanned out to 1,000 listeners (one server on SQLite; two servers on one
// PostgreSQL database; the listeners are bare WebSocket connections on four
// threads), and a soak of 500 clients (VARKUN_SOAK_SECONDS, 60 by default)
// that checks nothing was lost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/server_fixture.h"
#include "server/local_postgres.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

std::unique_ptr<server::Server> SqliteServer(const std::filesystem::path& file, bool metrics = true) {
    server::ServerOptions o;
    o.metrics = metrics;
    std::string error;
    o.threads = 4;
    o.tree = server::OpenSqliteTree(file, error);
    o.accounts = server::SqliteAccounts::Open(file, server::AccountOptions().MinimumCost(), error);
    o.rules = std::make_shared<server::AccessRules>(server::AccessRules::Open());
    return server::Server::Start(std::move(o), error);
}

wire::Request SetRequest(const std::string& path, json value) {
    wire::Request r;
    r.op = wire::Op::Set;
    r.path = platform::TreePath::Parse(path);
    r.value = std::move(value);
    return r;
}

wire::Request GetRequest(const std::string& path) {
    wire::Request r;
    r.op = wire::Op::Get;
    r.path = platform::TreePath::Parse(path);
    return r;
}

// GET /metrics every 100 ms while alive (a scraper 150 times as eager as a
// usual 15 s one); counts the pages read.
class Scraper {
public:
    explicit Scraper(uint16_t port)
        : thread([this, port] {
              while (!stop.load()) {
                  try {
                      asio::io_context io;
                      tcp::socket socket(io);
                      tcp::resolver resolver(io);
                      asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
                      beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/metrics", 11};
                      req.set(beast::http::field::host, "127.0.0.1");
                      beast::http::write(socket, req);
                      beast::flat_buffer buffer;
                      beast::http::response<beast::http::string_body> res;
                      beast::http::read(socket, buffer, res);
                      if (res.result_int() == 200) ++pages;
                  } catch (const std::exception&) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~Scraper() {
        stop = true;
        thread.join();
    }
    std::atomic<int> pages{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A server on SQLite with `clients` connected remote clients, ready.
struct RoundTripBench {
    RoundTripBench(int clients, bool metrics) : server(SqliteServer(folder.path / "bench.db", metrics)) {
        if (metrics) scraper.emplace(server->Port());
        for (int i = 0; i < clients; ++i) cs.push_back(Client(server->Port()));
        for (auto& c : cs) Call(*c, wire::Request(), RemoteClient::Kind::Ready);
    }
    // Client i's set and get of its own node.
    void Trip(int i, int k) {
        const std::string path = "Varkun/Scores/u" + std::to_string(i) + "/Level";
        Call(*cs[static_cast<size_t>(i)], SetRequest(path, k), RemoteClient::Kind::Write);
        Call(*cs[static_cast<size_t>(i)], GetRequest(path), RemoteClient::Kind::Read);
    }
    Folder folder;
    std::unique_ptr<server::Server> server;
    std::optional<Scraper> scraper;
    std::vector<std::shared_ptr<RemoteClient>> cs;
};

// range(0): clients; range(1): 0 with the operators' counters off, 1 with
// them on and /metrics scraped. Each client has a thread of its own, started
// once, that makes a set and a get of its own node after the other as fast
// as they are answered; each iteration is a window of 100 ms in which the
// round trips answered are counted. `round_trips`: per second over all
// windows; `slowest_window`: the rate of the slowest one.
void BM_SetGetRoundTrips(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    RoundTripBench b(clients, state.range(1) != 0);
    std::atomic<int64_t> answered{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; !stop.load(std::memory_order_relaxed); ++k) {
                b.Trip(i, k);
                answered.fetch_add(2, std::memory_order_relaxed);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every client under way
    int64_t trips = 0;
    double seconds = 0, slowest = 0;
    for (auto _ : state) {
        const int64_t before = answered.load();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t after = answered.load();
        const double window = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(window);
        trips += after - before;
        seconds += window;
        const double rate = static_cast<double>(after - before) / window;
        slowest = slowest == 0 ? rate : std::min(slowest, rate);
    }
    stop = true;
    for (auto& t : threads) t.join();
    state.counters["round_trips"] = static_cast<double>(trips) / seconds;
    state.counters["slowest_window"] = slowest;
    if (b.scraper) state.counters["metrics_pages"] = b.scraper->pages.load();
}
BENCHMARK(BM_SetGetRoundTrips)
    ->ArgNames({"clients", "metrics"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same round trips in bursts: each iteration starts a thread a client
// for 20 sets and gets and waits for the slowest (the rate includes the
// starts and the wait for the last client).
void BM_SetGetBursts(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int perClient = 20;
    RoundTripBench b(clients, false);
    int64_t trips = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < perClient; ++k) b.Trip(i, k);
            });
        for (auto& t : threads) t.join();
        trips += 2 * clients * perClient;
    }
    state.counters["round_trips"] = benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SetGetBursts)->ArgNames({"clients"})->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sign-ups, then sign-ins, by 50 clients at once at the interactive hash cost,
// under the limits (two hashes at a time; the sign-up count per address raised
// so that one loopback address may make them all).
void BM_SignUpsAndSignIns(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    Folder folder;
    server::ServerOptions o;
    std::string error;
    o.threads = 4;
    o.tree = server::OpenSqliteTree(folder.path / "bench.db", error);
    o.accounts = server::SqliteAccounts::Open(folder.path / "bench.db", server::AccountOptions(), error);
    o.rules = std::make_shared<server::AccessRules>(server::AccessRules::Open());
    o.signInLimits.signUpsPerPeer = 1 << 30;
    auto s = server::Server::Start(std::move(o), error);
    std::vector<std::shared_ptr<RemoteClient>> cs;
    for (int i = 0; i < clients; ++i) cs.push_back(Client(s->Port()));
    for (auto& c : cs) Call(*c, wire::Request(), RemoteClient::Kind::Ready);
    int round = 0;
    double upSeconds = 0, inSeconds = 0;
    int64_t ups = 0, ins = 0;
    auto all = [&](wire::Op op) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                wire::Request r;
                r.op = op;
                r.email = "p" + std::to_string(round) + "-" + std::to_string(i) + "@bench.example";
                r.password = "secret1abcdef";
                if (Call(*cs[i], r, RemoteClient::Kind::Auth).value("ok", false)) ++ok;
            });
        for (auto& t : threads) t.join();
        if (ok != clients) state.SkipWithError("a sign-up or sign-in failed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        ++round;
        upSeconds += all(wire::Op::Create);
        ups += clients;
        inSeconds += all(wire::Op::SignIn);
        ins += clients;
    }
    state.counters["sign_ups_per_s"] = static_cast<double>(ups) / upSeconds;
    state.counters["sign_ins_per_s"] = static_cast<double>(ins) / inSeconds;
}
BENCHMARK(BM_SignUpsAndSignIns)->Arg(50)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Listeners spread over `ports`; one notice at a time, timed until the last hears it.
void FanOut(benchmark::State& state, const std::vector<uint16_t>& ports, int listeners) {
    std::mutex mutex;
    std::condition_variable heard;
    int64_t expected = -1;
    int count = 0;
    Ears ears(ports, listeners, 4, [&](size_t, const json& v) {
        if (!v.is_object() || !v.contains("Type") || !v["Type"].is_number_integer()) return;
        std::lock_guard lock(mutex);
        if (v["Type"].get<int64_t>() == expected && ++count == listeners) heard.notify_all();
    });
    auto writer = Client(ports[0]);
    Call(*writer, wire::Request(), RemoteClient::Kind::Ready);
    std::vector<double> samples;
    int64_t n = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            expected = ++n % 26;
            count = 0;
        }
        const auto start = Clock::now();
        wire::Request r;
        r.op = wire::Op::Update;
        r.path = platform::TreePath::Parse("Varkun/Notice");
        r.value = {{"Name", "Ali"}, {"Type", expected}};
        writer->Send(std::move(r), RemoteClient::Kind::Write, {});
        std::unique_lock lock(mutex);
        if (!heard.wait_for(lock, std::chrono::seconds(10), [&] { return count == listeners; })) {
            state.SkipWithError("a listener did not hear the notice within 10 s");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_NoticeFanOutSqlite(benchmark::State& state) {
    Folder folder;
    auto s = SqliteServer(folder.path / "bench.db");
    FanOut(state, {s->Port()}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_NoticeFanOutSqlite)->Arg(1000)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_NoticeFanOutTwoServersPostgres(benchmark::State& state) {
    std::string why;
    auto pg = server::LocalPostgres::Start(why);
    if (!pg) return Skip(state, why);
    const std::string db = pg->NewDatabase();
    auto a = PostgresServer(db);
    auto b = PostgresServer(db);
    if (!a || !b) return Skip(state, "the servers did not start on PostgreSQL");
    FanOut(state, {a->server->Port(), b->server->Port()}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_NoticeFanOutTwoServersPostgres)->Arg(1000)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// One notice written through a server on PostgreSQL and answered: the
// statements of a write and its notification, without listeners.
void BM_NoticeWritePostgres(benchmark::State& state) {
    std::string why;
    auto pg = server::LocalPostgres::Start(why);
    if (!pg) return Skip(state, why);
    auto s = PostgresServer(pg->NewDatabase());
    if (!s) return Skip(state, "the server did not start on PostgreSQL");
    auto writer = Client(s->server->Port());
    int64_t n = 0;
    for (auto _ : state) {
        wire::Request r;
        r.op = wire::Op::Update;
        r.path = platform::TreePath::Parse("Varkun/Notice");
        r.value = {{"Name", "Ali"}, {"Type", ++n % 26}};
        Call(*writer, std::move(r), RemoteClient::Kind::Write);
    }
}
BENCHMARK(BM_NoticeWritePostgres)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 500 clients write their own counters and hear every notice; at the end every
// write was answered, the store holds each client's last value and no notice was missed.
void BM_Soak(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const char* env = std::getenv("VARKUN_SOAK_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    Folder folder;
    auto s = SqliteServer(folder.path / "bench.db");
    struct Player {
        std::shared_ptr<RemoteClient> client;
        std::atomic<int64_t> acked{0}, failed{0}, lastNotice{-1}, missed{0};
    };
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<Player>();
        p->client = Client(s->Port());
        Player* raw = p.get();
        p->client->SetEventHandler([raw](uint64_t, const json& m, uint64_t) {
            auto v = m.find("value");
            if (v == m.end() || !v->is_number_integer()) return;
            const int64_t value = v->get<int64_t>();
            const int64_t before = raw->lastNotice.exchange(value);
            if (before >= 0 && value != before + 1) raw->missed += value - before - 1;
        });
        p->client->Subscribe(1, platform::TreePath::Parse("Varkun/Soak/notice"));
        players.push_back(std::move(p));
    }
    auto notifier = Client(s->Port());
    Call(*notifier, SetRequest("Varkun/Soak/notice", 0), RemoteClient::Kind::Write);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int64_t written = 0, notices = 0;
    for (auto _ : state) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        int64_t round = 0;
        while (Clock::now() < end) {
            ++round;
            for (int i = 0; i < clients; ++i) {
                Player* p = players[static_cast<size_t>(i)].get();
                p->client->Send(SetRequest("Varkun/Soak/p" + std::to_string(i), round), RemoteClient::Kind::Write,
                                [p](const json& a) { (a.value("ok", false) ? p->acked : p->failed)++; });
            }
            written += clients;
            if (round % 10 == 0) {
                Call(*notifier, SetRequest("Varkun/Soak/notice", ++notices), RemoteClient::Kind::Write);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Let the last answers arrive.
        for (int wait = 0; wait < 1000; ++wait) {
            int64_t done = 0;
            for (auto& p : players) done += p->acked + p->failed;
            if (done == written) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int64_t acked = 0, failed = 0, missed = 0, wrong = 0, late = 0;
        for (int i = 0; i < clients; ++i) {
            Player& p = *players[static_cast<size_t>(i)];
            acked += p.acked;
            failed += p.failed;
            missed += p.missed;
            if (p.lastNotice != notices) ++late;
            json got = Call(*notifier, GetRequest("Varkun/Soak/p" + std::to_string(i)), RemoteClient::Kind::Read);
            if (got.value("value", json()) != json(round)) ++wrong;
        }
        state.counters["writes"] = static_cast<double>(written);
        state.counters["writes_per_s"] = static_cast<double>(written) / seconds;
        state.counters["lost_or_failed"] = static_cast<double>(written - acked + failed);
        state.counters["wrong_final_values"] = static_cast<double>(wrong);
        state.counters["notices_missed"] = static_cast<double>(missed + late);
        if (written != acked || failed || wrong || missed || late) state.SkipWithError("something was lost");
    }
}
BENCHMARK(BM_Soak)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
