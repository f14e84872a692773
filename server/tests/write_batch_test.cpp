// Writes as the server commits them: batches, writes that rest on a stored
// value, and the order in which listeners and writers hear them, on SQLite
// and (when installed) PostgreSQL.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "platform/services/remote_services.h"
#include "server/local_postgres.h"
#include "raw_peer.h"
#include "services_test_support.h"
#include "test_server.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;
using platform::MainThreadQueue;
using platform::TreePath;
using platform::testing::TempDir;
using platform::wire::Op;
using platform::wire::Request;

Request Make(Op op, const std::string& path, json value = nullptr) {
    Request r;
    r.op = op;
    r.path = TreePath::Parse(path);
    r.value = std::move(value);
    return r;
}

json Stored(TreeStore& store, const std::string& path) {
    platform::ReadResult read = store.Read(TreePath::Parse(path), {});
    EXPECT_TRUE(read.Succeeded()) << read.error;
    return read.snapshot.Value();
}

// One database server for the whole program.
LocalPostgres* Postgres(std::string& why) {
    static std::string error;
    static std::unique_ptr<LocalPostgres> pg = LocalPostgres::Start(error);
    why = error;
    return pg.get();
}

// A test server on the store the parameter names, with the game's rules.
class OnEachStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto rules = std::make_shared<AccessRules>(AccessRules::GameDefaults());
        if (GetParam() == "Sqlite") {
            server = testing::TestServer::Start(dir / "s.db", rules);
        } else {
            std::string why;
            LocalPostgres* pg = Postgres(why);
            if (pg == nullptr) GTEST_SKIP() << why;
            server = testing::TestServer::StartPostgres(pg->NewDatabase(), rules);
        }
        ASSERT_TRUE(server && server->tree);
    }
    TreeStore& Store() { return *server->tree; }

    TempDir dir;
    std::unique_ptr<testing::TestServer> server;
};

std::vector<std::string> Stores() {
    std::vector<std::string> out{"Sqlite"};
    if (std::filesystem::exists("/usr/lib/postgresql")) out.push_back("Postgres");
    return out;
}

INSTANTIATE_TEST_SUITE_P(Stores, OnEachStore, ::testing::ValuesIn(Stores()),
                         [](const auto& info) { return info.param; });

TEST_P(OnEachStore, ABatchStoresEveryWriteThatCanBeAndNothingOfTheOthers) {
    ASSERT_TRUE(Store().Write(Make(Op::Set, "T/kept", 1)).Succeeded());
    const std::vector<Precondition> holds{{TreePath::Parse("T/kept"), 1}};
    const std::vector<Precondition> changed{{TreePath::Parse("T/kept"), 2}};
    const Request first = Make(Op::Set, "T/a", json{{"x", 1}});
    const Request bad = Make(Op::Update, "T/b", 5);  // an update needs an object of children
    const Request unmet = Make(Op::Set, "T/c", 3);
    const Request met = Make(Op::Update, "T", json{{"d", 4}, {"a", json{{"y", 2}}}});
    std::vector<BatchedWrite> batch{{&first, {}, {}}, {&bad, {}, {}}, {&unmet, changed, {}}, {&met, holds, {}}};
    Store().WriteBatch(batch);
    EXPECT_TRUE(batch[0].result.Succeeded()) << batch[0].result.error;
    EXPECT_TRUE(batch[1].result.Faulted());
    EXPECT_EQ(batch[2].result.error, kStoredValueChanged);
    EXPECT_TRUE(batch[3].result.Succeeded()) << batch[3].result.error;
    // The later write of the batch sees the earlier one.
    EXPECT_EQ(Stored(Store(), "T"), json({{"kept", 1}, {"a", {{"y", 2}}}, {"d", 4}}));
}

// A write the database itself fails (PostgreSQL keeps no NUL in text) ends a
// batch's transaction; the batch then runs a write at a time, in order, so
// the others are stored all the same.
TEST_P(OnEachStore, AWriteTheDatabaseFailsLeavesTheRestOfItsBatchStored) {
    if (GetParam() != "Postgres") GTEST_SKIP() << "SQLite keeps the value";
    const Request first = Make(Op::Set, "T/a", 1);
    const Request refused = Make(Op::Set, "T/b", std::string("x\0y", 3));
    const Request later = Make(Op::Set, "T/a", 2);
    std::vector<BatchedWrite> batch{{&first, {}, {}}, {&refused, {}, {}}, {&later, {}, {}}};
    Store().WriteBatch(batch);
    EXPECT_TRUE(batch[0].result.Succeeded()) << batch[0].result.error;
    EXPECT_TRUE(batch[1].result.Faulted());
    EXPECT_TRUE(batch[2].result.Succeeded()) << batch[2].result.error;
    EXPECT_EQ(Stored(Store(), "T"), json({{"a", 2}}));
}

TEST_P(OnEachStore, AWriteThatRestsOnAStoredValueIsRefusedWhenItChangedAfterTheCheck) {
    const AccessRules rules = AccessRules::GameDefaults();
    const std::string node = "Varkun/Power/Owner000000000000000000000";
    ASSERT_TRUE(Store().Write(Make(Op::Set, node, json{{"Power", 1000}, {"Powerx", 1200}})).Succeeded());
    const StoredValue stored = [&](const TreePath& p) -> std::optional<json> { return Stored(Store(), p.Text()); };
    const Request copy = Make(Op::Update, node, json{{"Power", 1200}, {"Powerx", nullptr}});
    std::vector<Precondition> relied;
    ASSERT_EQ(rules.CheckWrite(Caller{"Other000000000000000000000"}, copy, stored, &relied), "");
    ASSERT_EQ(relied.size(), 1u);
    EXPECT_EQ(relied[0].path.Text(), node + "/Powerx");
    EXPECT_EQ(relied[0].value, 1200);

    // The owner's own write is allowed without the comparison, so it rests on nothing.
    std::vector<Precondition> none{{TreePath::Parse("x"), 1}};
    EXPECT_EQ(rules.CheckWrite(Caller{"Owner000000000000000000000"}, copy, stored, &none), "");
    EXPECT_TRUE(none.empty());

    // Powerx changes between the check and the write: the copy lands nothing.
    ASSERT_TRUE(Store().Write(Make(Op::Set, node + "/Powerx", 1300)).Succeeded());
    EXPECT_EQ(Store().Write(copy, relied).error, kStoredValueChanged);
    EXPECT_EQ(Stored(Store(), node), json({{"Power", 1000}, {"Powerx", 1300}}));
    // Back to the value it rests on, it lands.
    ASSERT_TRUE(Store().Write(Make(Op::Set, node + "/Powerx", 1200)).Succeeded());
    EXPECT_TRUE(Store().Write(copy, relied).Succeeded());
    EXPECT_EQ(Stored(Store(), node), json({{"Power", 1200}}));
}

// Powerx is replaced (by an administrator's write to the store) while a
// player copies the value it had: whichever lands first, the new Powerx is
// never lost and Power only ever takes a value Powerx held when the copy landed.
TEST_P(OnEachStore, ACopyRacingAChangingPowerxLandsNoForgedValue) {
    MainThreadQueue queue;
    platform::RemoteServices player = platform::ConnectRemote(server->Options(queue));
    auto account = testing::Await([&](auto cb) { player.auth->CreateAccount("other@varkun.example", "secret1abcdef", cb); });
    ASSERT_TRUE(account.Succeeded()) << account.error;
    const std::string node = "Varkun/Power/Owner000000000000000000000";
    auto set = [&](int64_t v) { return Store().Write(Make(Op::Set, node + "/Powerx", v)); };
    ASSERT_TRUE(set(1000).Succeeded());
    int copied = 0, refused = 0;
    json power = nullptr;
    for (int64_t round = 0; round < 200; ++round) {
        const int64_t before = 1000 + 2 * round, after = before + 1;
        std::atomic<bool> go{false};
        platform::TaskResult changed;
        std::thread changer([&] {
            while (!go) std::this_thread::yield();
            changed = set(after);
        });
        go = true;
        const platform::TaskResult copy = platform::testing::Write(queue, [&](auto cb) {
            player.tree->GetReference(node).UpdateChildren({{"Power", before}, {"Powerx", nullptr}}, cb);
        });
        changer.join();
        ASSERT_TRUE(changed.Succeeded()) << changed.error;
        if (copy.Succeeded()) {
            ++copied;
            power = before;
        } else {
            ++refused;
        }
        json expected = {{"Powerx", after}};
        if (!power.is_null()) expected["Power"] = power;
        ASSERT_EQ(Stored(Store(), node), expected)
            << "round " << round << ", copy " << (copy.Succeeded() ? "landed" : copy.error);
        ASSERT_TRUE(set(after + 1).Succeeded());  // the next round's value to copy
    }
    // Which outcome each round has is the race's.
    std::fprintf(stderr, "copies landed %d, refused %d\n", copied, refused);
}

using testing::RawPeer;

// Writes of several connections go into shared commits; each write's events
// still reach every listener before the write's answer, values in order.
TEST(ServerOrder, EveryWriteIsHeardBeforeItsAnswerWhileOthersWrite) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()));
    constexpr int kWriters = 4, kWrites = 100;
    RawPeer listener(s->server->Port());
    listener.Send({{"id", 1}, {"op", "listen"}, {"listener", 9}, {"path", "T"}});
    ASSERT_EQ(listener.Next().value("ok", false), true);

    std::vector<std::thread> writers;
    std::atomic<int> disorder{0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            RawPeer peer(s->server->Port());
            peer.Send({{"id", 1}, {"op", "listen"}, {"listener", 1}, {"path", "T/w" + std::to_string(w)}});
            if (peer.Next().value("ok", false) != true) ++disorder;
            // Every write sent at once; the answers and the own events come back in order.
            for (int k = 1; k <= kWrites; ++k)
                peer.Send({{"id", k + 1}, {"op", "set"}, {"path", "T/w" + std::to_string(w)}, {"value", k}});
            int heard = 0;
            for (int answered = 0; answered < kWrites;) {
                json m = peer.Next();
                if (m.contains("event")) {
                    const int v = m["value"].get<int>();
                    if (v <= heard) ++disorder;
                    heard = v;
                } else {
                    ++answered;
                    if (m.value("ok", false) != true || m["id"] != answered + 1 || heard < answered) ++disorder;
                }
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(disorder, 0);

    // The listener above them all heard values that only ever grow, ending at the last ones.
    std::map<std::string, int> last;
    json final = {{"w0", kWrites}, {"w1", kWrites}, {"w2", kWrites}, {"w3", kWrites}};
    json value;
    for (int i = 0; i < kWriters * kWrites && value != final; ++i) {
        json m = listener.Next();
        ASSERT_EQ(m.value("event", 0), 9);
        value = m["value"];
        for (auto it = value.begin(); it != value.end(); ++it) {
            EXPECT_GE(it->get<int>(), last[it.key()]) << it.key();
            last[it.key()] = it->get<int>();
        }
    }
    EXPECT_EQ(value, final);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// The SQLite store's log is copied into the store file by the store itself
// while writes come (commits no longer do it), and the log is then reused,
// not grown without end.
TEST(SqliteStore, ItsLogIsCopiedIntoTheFileWhileWritesCome) {
    platform::testing::TempDir dir;
    const auto file = dir / "s.db";
    std::string error;
    auto store = OpenSqliteTree(file, error);
    ASSERT_TRUE(store) << error;
    const auto size = [](const std::filesystem::path& f) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(f, ec);
        return ec ? uintmax_t{0} : n;
    };
    const uintmax_t empty = size(file);
    const std::string wal = file.string() + "-wal";
    // A log's header changes its salt each time the log starts again from its beginning.
    const auto Salt = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        std::string salt(8, '\0');
        in.seekg(16);
        in.read(salt.data(), 8);
        return in ? salt : std::string();
    };
    std::string first;
    const std::string filler(200, 'x');
    uintmax_t written = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<Request> writes;
        for (int i = 0; i < 50; ++i)
            writes.push_back(Make(Op::Set, "T/r" + std::to_string(round) + "/w" + std::to_string(i), filler));
        std::vector<BatchedWrite> batch;
        for (const Request& w : writes) batch.push_back({&w, {}, {}});
        store->WriteBatch(batch);
        for (const BatchedWrite& b : batch) ASSERT_TRUE(b.result.Succeeded()) << b.result.error;
        written += writes.size() * filler.size();
        if (round == 0) first = Salt(wal);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Copied within a few check-point periods, with nobody else asking for it.
    for (int wait = 0; wait < 200 && size(file) < empty + written; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(size(file), empty + written);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(Salt(wal), first);
    EXPECT_EQ(Stored(*store, "T/r39/w49"), json(filler));
}

}  // namespace
}  // namespace server
