// Several server processes on one PostgreSQL database, and the database
// going away under them.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <future>
#include <thread>

#include "services_test_support.h"
#include "server/local_postgres.h"
#include "server/pg_store.h"
#include "test_server.h"

namespace server {
namespace {

using nlohmann::json;
using platform::MainThreadQueue;

// Runs servers and the bare PgTreeStore on a real PostgreSQL and checks what passes between
// servers through the database, what faults while it is stopped, and that a failed write leaves
// nothing behind. SetUp starts the database server and makes one database; a test then either
// connects remote clients to TestServers on it, or shares a pool of one connection with the store
// to change the tables by hand. Listeners are heard as a client's queue is drained, which is why
// Until drains while it waits. The PgStoredValues tests need no database.
class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        pg = LocalPostgres::Start(why);
        // A machine where PostgreSQL cannot be started skips with the reason instead of failing.
        // After a skip or a fatal failure in SetUp, gtest does not run the test body.
        if (!pg) GTEST_SKIP() << why;
        conninfo = pg->NewDatabase();
        ASSERT_FALSE(conninfo.empty()) << "cannot create a database";
    }

    // Drains `queues` until `done` holds, for at most about five seconds.
    static bool Until(std::vector<MainThreadQueue*> queues, const std::function<bool()>& done) {
        // 1000 rounds of 5 ms. The condition is asked after each drain and before the sleep, so it
        // sees what that round brought; a condition that itself waits, such as a read, makes the
        // whole longer.
        for (int i = 0; i < 1000; ++i) {
            for (auto* q : queues) q->Drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Belongs to the fixture and so outlives the servers, pools and clients that a test body holds
    // as locals.
    std::unique_ptr<LocalPostgres> pg;
    std::string conninfo;
};

TEST_F(PostgresTest, TwoServersOnOneDatabaseShareNoticesNewsAndLeaderboards) {
    auto rules = std::make_shared<AccessRules>(AccessRules::GameDefaults());
    auto one = testing::TestServer::StartPostgres(conninfo, rules);
    auto two = testing::TestServer::StartPostgres(conninfo, rules);
    // Each one lives on the heap because its client keeps a pointer to its queue, which must not
    // move as the vector grows. The queue is declared before the services so that it is destroyed
    // after them.
    struct Client {
        MainThreadQueue queue;
        platform::RemoteServices s;
        std::string id;
        std::vector<json> notices;
    };
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_unique<Client>();
        // Client 0 talks to the first server, clients 1 and 2 to the second.
        c->s = platform::ConnectRemote((i == 0 ? one : two)->Options(c->queue));
        std::promise<platform::AuthResult> answer;
        c->s.auth->CreateAccount("p" + std::to_string(i) + "@varkun.example", "secret1abcdef",
                                 [&](const platform::AuthResult& r) { answer.set_value(r); });
        auto r = answer.get_future().get();
        ASSERT_TRUE(r.Succeeded()) << r.error;
        c->id = r.user->userId;
        // The owner c is moved into the vector below, but the Client it points to stays where it
        // is, so the listener keeps the plain pointer.
        Client* raw = c.get();
        c->s.tree->GetReference("Varkun/Notice").AddValueListener([raw](const platform::ValueEvent& e) {
            raw->notices.push_back(e.snapshot.Value());
        });
        c->s.tree->GetReference("Varkun/Bests/" + c->id).UpdateChildren({{"Name", "P" + std::to_string(i)}, {"Power", 1000 + i}});
        clients.push_back(std::move(c));
    }
    std::vector<MainThreadQueue*> queues;
    for (auto& c : clients) queues.push_back(&c->queue);
    // Each listener must have had its first value before the deed is sent; the later check calls
    // back() on these vectors, which is undefined on an empty one.
    ASSERT_TRUE(Until(queues, [&] {
        for (auto& c : clients)
            if (c->notices.empty()) return false;
        return true;
    }));

    // A deed sent through the first server reaches the clients of the second.
    auto& sender = *clients[0];
    sender.s.tree->GetReference("Varkun/Notice").UpdateChildren({{"Name", "P0"}, {"Type", 5}});
    sender.s.tree->GetReference("Varkun/News/index").UpdateChildren({{"0", 5}});
    sender.s.tree->GetReference("Varkun/News/Names").UpdateChildren({{"0", "P0"}});
    const json deed = {{"Name", "P0"}, {"Type", 5}};
    EXPECT_TRUE(Until(queues, [&] {
        for (auto& c : clients)
            if (c->notices.back() != deed) return false;
        return true;
    }));
    // News and the leaderboard read the same through either server.
    for (auto& c : clients) {
        auto news = platform::testing::Read(c->queue, c->s.tree->GetReference("Varkun/News"));
        EXPECT_EQ(news.snapshot.Child("Names/0").Text(), "P0");
        auto top = platform::testing::Read(c->queue, [&](platform::ReadCallback cb) {
            c->s.tree->GetReference("Varkun/Bests").OrderByChild("Power").LimitToLast(2).GetValue(cb);
        });
        ASSERT_TRUE(top.Succeeded()) << top.error;
        std::vector<std::string> names;
        for (const auto& child : top.snapshot.Children()) names.push_back(child.Child("Name").Text());
        // The powers are 1000, 1001 and 1002; the last two in rising order are P1 and P2, with the
        // highest at the end.
        EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2"}));
    }
}

TEST_F(PostgresTest, DatabaseStoppedReadsFaultAndEverythingRecovers) {
    // Open rules, so neither client has to sign in.
    auto s = testing::TestServer::StartPostgres(conninfo, std::make_shared<AccessRules>(AccessRules::Open()));
    auto other = testing::TestServer::StartPostgres(conninfo, std::make_shared<AccessRules>(AccessRules::Open()));
    MainThreadQueue q, q2;
    auto c = platform::ConnectRemote(s->Options(q));
    auto listener = platform::ConnectRemote(other->Options(q2));
    std::vector<json> heard;
    listener.tree->GetReference("Varkun/Notice/Type").AddValueListener([&](const platform::ValueEvent& e) {
        // Events that carry an error are passed over, so heard holds tree values only, whatever
        // the listener is told while the database is away.
        if (e.error.empty()) heard.push_back(e.snapshot.Value());
    });
    q2.Drain();
    ASSERT_TRUE(platform::testing::Write(q, [&](auto cb) { c.tree->GetReference("Varkun/Notice/Type").SetValue(1, cb); }).Succeeded());
    ASSERT_TRUE(Until({&q2}, [&] { return !heard.empty() && heard.back() == 1; }));

    ASSERT_TRUE(pg->StopServer());
    platform::ReadResult down = platform::testing::Read(q, c.tree->GetReference("Varkun/Notice"));
    EXPECT_TRUE(down.Faulted());
    // The fault has to name the database, not the connection to the server, which is still up.
    EXPECT_NE(down.error.find("database"), std::string::npos) << down.error;
    EXPECT_TRUE(platform::testing::Write(q, [&](auto cb) { c.tree->GetReference("Varkun/Notice/Type").SetValue(2, cb); }).Faulted());
    EXPECT_TRUE(c.client->Connected()) << "the server keeps serving while its database is away";

    ASSERT_TRUE(pg->StartServer());
    // The write of 2 answered with a fault, so it must not turn up later: the value is still 1. A
    // read that faults gives other text, and Until asks again while the server finds its database.
    EXPECT_TRUE(Until({&q}, [&] {
        return platform::testing::Read(q, c.tree->GetReference("Varkun/Notice/Type")).snapshot.Text() == "1";
    }));
    ASSERT_TRUE(platform::testing::Write(q, [&](auto cb) { c.tree->GetReference("Varkun/Notice/Type").SetValue(3, cb); }).Succeeded());
    // The listener was not added again, so the second server has to take up hearing changes by
    // itself after the outage.
    EXPECT_TRUE(Until({&q2}, [&] { return !heard.empty() && heard.back() == 3; })) << json(heard).dump();
}

TEST_F(PostgresTest, ARowChangedUnderTheServerFaultsTheReadNamingIt) {
    auto pool = std::make_shared<PgPool>(conninfo, 1);
    ASSERT_EQ(pool->Prepare(), "");
    PgTreeStore store(pool);
    platform::wire::Request w;
    w.op = platform::wire::Op::Set;
    w.path = platform::TreePath::Parse("Varkun/Notice");
    w.value = {{"Name", "P0"}, {"Type", 5}};
    ASSERT_TRUE(store.Write(w).Succeeded());
    {
        std::string why;
        // The lease must end with this block: the pool has a single connection and the store's
        // reads below need it.
        PgPool::Lease c = pool->Take(why);
        ASSERT_TRUE(c) << why;
        // An array is valid JSON, so the column takes it, but it is neither text nor a number and
        // so no leaf.
        PGresult* r = PQexec(c.get(), "UPDATE varkun_tree SET value = '[1,2]' WHERE name = 'Type'");
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    // The leaf, its parent and its grandparent: all three reads cover the changed row, and the
    // error names that row's full path, not the path asked for.
    for (const char* path : {"Varkun/Notice/Type", "Varkun/Notice", "Varkun"}) {
        platform::ReadResult read = store.Read(platform::TreePath::Parse(path), {});
        EXPECT_TRUE(read.Faulted()) << path;
        EXPECT_NE(read.error.find("Varkun/Notice/Type"), std::string::npos) << read.error;
    }
    // A sibling's read does not cover the bad row, so it still succeeds.
    platform::ReadResult name = store.Read(platform::TreePath::Parse("Varkun/Notice/Name"), {});
    ASSERT_TRUE(name.Succeeded()) << name.error;
    EXPECT_EQ(name.snapshot.Value(), json("P0"));
}

// A write is one transaction: when its insert fails after its rows were
// cleared, the node keeps its old value and the connection serves the next write.
TEST_F(PostgresTest, AWriteThatFailsHalfwayChangesNothing) {
    auto pool = std::make_shared<PgPool>(conninfo, 1);
    ASSERT_EQ(pool->Prepare(), "");
    PgTreeStore store(pool);
    auto set = [](const char* path, json value) {
        platform::wire::Request w;
        w.op = platform::wire::Op::Set;
        w.path = platform::TreePath::Parse(path);
        w.value = std::move(value);
        return w;
    };
    ASSERT_TRUE(store.Write(set("Varkun/Notice", {{"Name", "P0"}, {"Type", 5}})).Succeeded());
    {
        std::string why;
        PgPool::Lease c = pool->Take(why);
        ASSERT_TRUE(c) << why;
        // IS DISTINCT FROM treats NULL as an ordinary value, so only a row whose str is exactly
        // 'Refused' breaks the constraint, and the rows already stored let it be added.
        PGresult* r = PQexec(c.get(), "ALTER TABLE varkun_tree ADD CONSTRAINT test_refuses CHECK (str IS DISTINCT FROM 'Refused')");
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    platform::TaskResult failed = store.Write(set("Varkun/Notice", {{"Name", "Refused"}, {"Type", 7}}));
    ASSERT_TRUE(failed.Faulted());
    // The constraint's name in the error shows that the write failed at the insert and not
    // earlier.
    EXPECT_NE(failed.error.find("test_refuses"), std::string::npos) << failed.error;
    platform::ReadResult read = store.Read(platform::TreePath::Parse("Varkun/Notice"), {});
    ASSERT_TRUE(read.Succeeded()) << read.error;
    EXPECT_EQ(read.snapshot.Value(), json({{"Name", "P0"}, {"Type", 5}}));
    // PostgreSQL refuses commands in a failed transaction until it is rolled back, so a connection
    // handed back without a rollback would fail here.
    ASSERT_TRUE(store.Write(set("Varkun/Notice", {{"Name", "P1"}, {"Type", 6}})).Succeeded());
    read = store.Read(platform::TreePath::Parse("Varkun/Notice"), {});
    ASSERT_TRUE(read.Succeeded()) << read.error;
    EXPECT_EQ(read.snapshot.Value(), json({{"Name", "P1"}, {"Type", 6}}));
}

}  // namespace
}  // namespace server

namespace server {
namespace {

using nlohmann::json;

// A row's stored value is handed out only as what a write stores: a row
// changed under the server faults the read instead of reaching a client as
// something that is not a tree value.
TEST(PgStoredValues, OnlyTextAndFiniteNumbersAreLeaves) {
    // The last number is 2^64 - 1, above the signed 64-bit range, and has to be read as it is.
    const std::pair<const char*, json> good[] = {
        {"\"P0\"", "P0"}, {"5", 5}, {"-1.5e3", -1500.0}, {"18446744073709551615", 18446744073709551615ull}};
    for (const auto& [text, expected] : good) {
        json out;
        EXPECT_EQ(ReadStoredLeaf(text, out), "") << text;
        EXPECT_EQ(out, expected) << text;
    }
    for (const char* text : {"", "<discarded>", "[1,2]", "{\"a\":1}", "null", "true", "\"x", "1e999", "5 5"}) {
        // Starts as 7 so that null afterwards shows the function cleared it. Among the texts,
        // 1e999 is too large for a double and "5 5" goes on after a complete value.
        json out = 7;
        EXPECT_NE(ReadStoredLeaf(text, out), "") << text;
        EXPECT_TRUE(out.is_null()) << text;
    }
}

TEST(PgStoredValues, RowsAssembleBelowTheReadNode) {
    json value;
    // The arguments are the node read, the node that holds the leaf, the leaf's name and its
    // value. The first path is cut from the second: Varkun/Bests/u1 below Varkun/Bests leaves u1,
    // and Name goes in there.
    PlaceStoredLeaf("Varkun/Bests", "Varkun/Bests/u1", "Name", "P1", value);
    PlaceStoredLeaf("Varkun/Bests", "Varkun/Bests/u1", "Power", 1001, value);
    PlaceStoredLeaf("Varkun/Bests", "Varkun/Bests", "Top", 3, value);
    PlaceStoredLeaf("Varkun/Bests", "Varkun/Bests/u1/Power", "Deep", 1, value);  // a leaf never hides a node below it
    // Power's 1001 has given way to the object with Deep, and Top sits at the outermost level
    // because its node is the one read.
    EXPECT_EQ(value, json({{"u1", {{"Name", "P1"}, {"Power", {{"Deep", 1}}}}}, {"Top", 3}}));
    json root;
    // An empty read path is the root, so every segment of the leaf's node appears in the result.
    PlaceStoredLeaf("", "Varkun/Notice", "Type", 5, root);
    EXPECT_EQ(root, json({{"Varkun", {{"Notice", {{"Type", 5}}}}}}));
}

}  // namespace
}  // namespace server
