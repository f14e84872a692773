// The server: frames it refuses, access rules end to end, reconnection,
// sessions and the admin API.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/engine/log.h"
#include "platform/engine/files.h"
#include "platform/services/remote_services.h"
#include "platform/services/write_journal.h"
#include "raw_peer.h"
#include "services_test_support.h"
#include "test_server.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;
using platform::MainThreadQueue;
using platform::testing::TempDir;

using testing::RawPeer;

// Drives servers from outside, by raw WebSocket frames, the remote client and HTTP, and checks
// what they refuse, what they store and what survives a restart. A restart is played by destroying
// the TestServer and starting another on the same store file and port. Tree answers reach a test
// through a MainThreadQueue that has to be drained, while account calls are awaited. HttpCall
// sends one request on its own connection and returns the status with the parsed body, a discarded
// value when that is no JSON. Some tests skip the network and call AccessRules or SqliteAccounts
// directly.
std::pair<int, json> HttpCall(uint16_t port, http::verb verb, const std::string& target, const std::string& token,
                              const std::string& body = "") {
    boost::asio::io_context io;
    tcp::socket socket(io);
    tcp::resolver resolver(io);
    boost::asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    // An empty token sends no Authorization header at all, which is a different case from a wrong
    // token.
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    req.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return {static_cast<int>(res.result_int()), json::parse(res.body(), nullptr, false)};
}

using testing::Await;

TEST(ServerFrames, BadFramesGetAnErrorAnswerAndTheConnectionGoesOn) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()));
    // One connection serves all the cases: if the server closed it on a bad frame, the next Ask
    // would throw.
    RawPeer peer(s->server->Port());
    struct Case {
        const char* name;
        std::string frame;
        bool binary = false;
    };
    // Each frame is refused for the reason in its name. Some are well-formed JSON with a bad
    // meaning: %41li spells "Ali" with an escape it does not need, which would give one node two
    // spellings. The oversized value is 70 * 1024 = 71680 letters, above the limit of 65536 bytes.
    const std::vector<Case> cases = {
        {"malformed JSON", "{\"id\":1,\"op\":"},
        {"not an object", "[1,2,3]"},
        {"no id", R"({"op":"ready"})"},
        {"negative id", R"({"id":-1,"op":"ready"})"},
        {"unknown operation", R"({"id":1,"op":"drop"})"},
        {"unknown field", R"({"id":1,"op":"get","path":"Varkun","where":"1=1"})"},
        {"empty segment", R"({"id":1,"op":"get","path":"Varkun//Notice"})"},
        {"leading slash", R"({"id":1,"op":"get","path":"/Varkun"})"},
        {"malformed escape", R"({"id":1,"op":"set","path":"Varkun/UserCheck/%zz","value":1})"},
        {"needless escape", R"({"id":1,"op":"set","path":"Varkun/UserCheck/%41li","value":1})"},
        {"escape in a value key", R"({"id":1,"op":"update","path":"Varkun","value":{"%2e%2e":1}})"},
        {"bool value", R"({"id":1,"op":"set","path":"Varkun/x","value":true})"},
        {"limit without order", R"({"id":1,"op":"get","path":"Varkun","limit":"last","count":3})"},
        {"count zero", R"({"id":1,"op":"get","path":"Varkun","orderBy":"Power","limit":"last","count":0})"},
        {"deep nesting", std::string(100, '[') + std::string(100, ']')},
        {"over 64 KiB", R"({"id":1,"op":"set","path":"Varkun/x","value":")" + std::string(70 * 1024, 'a') + "\"}"},
        {"binary frame", R"({"id":1,"op":"ready"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ask reads the answer without throwing on bad JSON; such an answer arrives as a discarded
        // value and fails the is_object check below.
        json answer = peer.Ask(c.frame, c.binary);
        ASSERT_TRUE(answer.is_object());
        EXPECT_EQ(answer["ok"], false);
        EXPECT_FALSE(answer.value("error", std::string()).empty());
    }
    // Nothing was written, and the same connection still serves.
    json read = peer.Ask(R"({"id":7,"op":"get","path":"Varkun"})");
    // No bad frame used id 7, so a late second answer to one of them could not pass for this one.
    EXPECT_EQ(read["id"], 7);
    EXPECT_EQ(read["ok"], true);
    // The set and update frames all aimed at or below Varkun, so null here means that none of them
    // landed.
    EXPECT_TRUE(read["value"].is_null());
}

// A signed-in game client of a server with the default rules.
struct Player {
    // Makes the account and stays signed in on the same connection, so later writes are judged
    // under this id. The failure is only an EXPECT because gtest's ASSERT returns from its
    // function and cannot be used in a constructor.
    Player(const testing::TestServer& s, const std::string& email) {
        auto o = s.Options(queue);
        services = platform::ConnectRemote(o);
        auto r = Await([&](auto cb) { services.auth->CreateAccount(email, "secret1abcdef", cb); });
        EXPECT_TRUE(r.Succeeded()) << r.error;
        id = r.user ? r.user->userId : "";
    }
    // Waits for the server's answer, so a refusal is known when it returns and the next step sees
    // its effect.
    platform::TaskResult Write(const std::string& path, const json& value) {
        return platform::testing::Write(queue, [&](auto cb) { services.tree->GetReference(path).SetValue(value, cb); });
    }
    platform::ReadResult Read(const std::string& path) {
        return platform::testing::Read(queue, services.tree->GetReference(path));
    }
    // Declared before the services so that it is destroyed after them: the client keeps a pointer
    // to it.
    MainThreadQueue queue;
    platform::RemoteServices services;
    std::string id;
};

TEST(ServerRules, AnotherPlayersRecordIsRefusedLoggedAndUnchanged) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    Player ali(*s, "ali@varkun.example");
    Player veli(*s, "veli@varkun.example");
    ASSERT_TRUE(ali.Write("Varkun/Scores/" + ali.id + "/Level", 4).Succeeded());

    // Must exist before the refused write, for it catches only what is logged while it lives. The
    // server runs in this process, so its log lines are seen too.
    platform::LogCapture log;
    platform::TaskResult refused = veli.Write("Varkun/Scores/" + ali.id + "/Level", 80);
    EXPECT_TRUE(refused.Faulted());
    EXPECT_NE(refused.error.find("permission denied"), std::string::npos) << refused.error;
    // The log line names the operation, the path and the id of the caller, not of the record's
    // owner.
    EXPECT_TRUE(log.ContainsSubstring("refused set at \"Varkun/Scores/" + ali.id + "/Level\" by " + veli.id));
    EXPECT_EQ(ali.Read("Varkun/Scores/" + ali.id + "/Level").snapshot.Text(), "4");
    // Both read the whole tree; a client that is not signed in reads nothing.
    EXPECT_EQ(veli.Read("Varkun/Scores/" + ali.id + "/Level").snapshot.Text(), "4");
    MainThreadQueue q;
    auto anonymous = platform::ConnectRemote(s->Options(q));
    EXPECT_TRUE(platform::testing::Read(q, anonymous.tree->GetReference("Varkun")).Faulted());
}

TEST(ServerRules, AnotherPlayersPowerTakesOnlyItsStoredPowerxInTheCopyingUpdate) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    Player ali(*s, "ali@varkun.example");
    Player veli(*s, "veli@varkun.example");
    const std::string node = "Varkun/Power/" + ali.id;
    platform::wire::Request admin;  // what an administrator writes, past the rules
    admin.op = platform::wire::Op::Set;
    admin.path = platform::TreePath::Parse(node);
    admin.value = {{"Power", 1000}, {"Powerx", 1200}};
    // Goes straight to the server's store without a client's request, so no rule is asked. It has
    // to, since a player may not set Powerx.
    ASSERT_TRUE(s->tree->Write(admin).Succeeded());

    EXPECT_TRUE(veli.Write(node + "/Power", 99999).Faulted());
    auto update = [&](const json& children) {
        return platform::testing::Write(veli.queue, [&](auto cb) { veli.services.tree->GetReference(node).UpdateChildren(children, cb); });
    };
    // The rule compares the new Power with the stored Powerx: 99999 is not 1200, so the whole
    // update is refused, the removal included. Removing Powerx alone is refused too, as it would
    // lose the value before it was copied.
    EXPECT_TRUE(update({{"Power", 99999}, {"Powerx", nullptr}}).Faulted());
    EXPECT_TRUE(update({{"Powerx", nullptr}}).Faulted());
    // Both children still stand as the store was given them, so no refused update was applied in
    // part.
    EXPECT_EQ(ali.Read(node).snapshot.Value(), json({{"Power", 1000}, {"Powerx", 1200}}));
    // Power takes the stored 1200 and the null removes Powerx in the same update.
    EXPECT_TRUE(update({{"Power", 1200}, {"Powerx", nullptr}}).Succeeded());
    EXPECT_EQ(ali.Read(node).snapshot.Value(), json({{"Power", 1200}}));
    // Done once, it cannot be done again: nothing is stored to copy.
    EXPECT_TRUE(update({{"Power", 1200}, {"Powerx", nullptr}}).Faulted());
}

TEST(ServerRules, GameDefaults) {
    const AccessRules rules = AccessRules::GameDefaults();
    const std::string me = "Uid000000000000000000000001";
    const std::string other = "Uid000000000000000000000002";
    const std::string third = "Uid000000000000000000000003";
    // Takes the place of the store: one player has a Powerx of 1500 and every other node is empty.
    // An empty node is a null json inside the optional; an empty optional means that the store
    // could not be read.
    const StoredValue stored = [&](const platform::TreePath& p) -> std::optional<json> {
        if (p.Text() == "Varkun/Power/" + other + "/Powerx") return json(1500);
        return json();
    };
    struct Case {
        const char* name;
        std::string caller;
        platform::wire::Op op;
        std::string path;
        json value;
        bool allowed;
    };
    using platform::wire::Op;
    // Each row is one request against the default rules. Text is measured in characters, not
    // bytes: 64 letters "ğ" take 128 bytes in UTF-8 and pass, while 65 letters "a" do not. Types
    // are strict, so 1500 may be copied as a number but not as the text "1500", and a null child
    // in an update counts as a removal.
    const std::vector<Case> cases = {
        {"own score", me, Op::Update, "Varkun/Scores/" + me, {{"Name", "Ali"}, {"Level", 0}}, true},
        {"other's score", me, Op::Set, "Varkun/Scores/" + other + "/Level", 80, false},
        {"own stats", me, Op::Set, "Varkun/Stats/" + me + "/isyanDate", "Done", true},
        {"own best", me, Op::Update, "Varkun/Bests/" + me, {{"Name", "Ali"}, {"Power", 1200}}, true},
        {"other's best", me, Op::Update, "Varkun/Bests/" + other, {{"Power", 99999}}, false},
        {"own conqueror entry", me, Op::Update, "Varkun/Fatihler/" + me, {{"Name", "Ali"}, {"Date", int64_t{1700000000000}}, {"Tarih", "01-02-2026"}}, true},
        {"own power name", me, Op::Set, "Varkun/Power/" + me + "/Name", "Ali", true},
        {"other's power name", me, Op::Set, "Varkun/Power/" + other + "/Name", "x", false},
        // The power copy: the other player's node stores Powerx 1500, a third player's none.
        {"maintenance: other's Powerx copied to its Power and removed", me, Op::Update, "Varkun/Power/" + other,
         {{"Power", 1500}, {"Powerx", nullptr}}, true},
        {"maintenance: other's Power set to its Powerx", me, Op::Set, "Varkun/Power/" + other + "/Power", 1500, true},
        {"forged: other's Power set to another value", me, Op::Set, "Varkun/Power/" + other + "/Power", 99999, false},
        {"forged: the copying update with another value", me, Op::Update, "Varkun/Power/" + other,
         {{"Power", 99999}, {"Powerx", nullptr}}, false},
        {"forged: other's Power as text", me, Op::Set, "Varkun/Power/" + other + "/Power", "1500", false},
        {"forged: other's Power removed", me, Op::Remove, "Varkun/Power/" + other + "/Power", nullptr, false},
        {"forged: other's Powerx removed alone", me, Op::Remove, "Varkun/Power/" + other + "/Powerx", nullptr, false},
        {"forged: other's Powerx removed in an update without the copy", me, Op::Update, "Varkun/Power/" + other,
         {{"Powerx", nullptr}}, false},
        {"forged: a Power where no Powerx is stored", me, Op::Update, "Varkun/Power/" + third,
         {{"Power", 0}, {"Powerx", nullptr}}, false},
        {"forged: a Power removal where no Powerx is stored", me, Op::Update, "Varkun/Power/" + third,
         {{"Power", nullptr}, {"Powerx", nullptr}}, false},
        {"own Power", me, Op::Set, "Varkun/Power/" + me + "/Power", 7, true},
        {"setting Powerx", me, Op::Set, "Varkun/Power/" + me + "/Powerx", 5000, false},
        {"replacing a whole power node", me, Op::Set, "Varkun/Power/" + other, {{"Power", 1}}, false},
        {"name index with own id", me, Op::Set, "Varkun/UserCheck/Ali Veli/" + me, "Ali Veli", true},
        {"name index with another id", me, Op::Set, "Varkun/UserCheck/Ali Veli/" + other, "Ali Veli", false},
        {"name index rebuild", me, Op::Set, "Varkun/UserCheck/aliveli", "aliveli", false},
        {"notice", me, Op::Update, "Varkun/Notice", {{"Name", "Ali"}, {"Type", 20}}, true},
        {"notice reset", me, Op::Update, "Varkun/Notice", {{"Name", "Zav"}, {"Type", 0}}, true},
        {"notice type 26", me, Op::Update, "Varkun/Notice", {{"Name", "Ali"}, {"Type", 26}}, false},
        {"notice type as text", me, Op::Set, "Varkun/Notice/Type", "3", false},
        {"notice name of 65 characters", me, Op::Set, "Varkun/Notice/Name", std::string(65, 'a'), false},
        {"notice name of 64 Turkish letters", me, Op::Set, "Varkun/Notice/Name", [] { std::string s; for (int i = 0; i < 64; ++i) s += "ğ"; return s; }(), true},
        {"notice extra key", me, Op::Update, "Varkun/Notice", {{"Evil", 1}}, false},
        {"news line", me, Op::Update, "Varkun/News/index", {{"0", 3}, {"4", 25}}, true},
        {"news key 5", me, Op::Set, "Varkun/News/index/5", 3, false},
        {"news name", me, Op::Set, "Varkun/News/Names/0", "Ali", true},
        {"news replaced whole", me, Op::Set, "Varkun/News", {{"index", {{"0", 1}}}, {"Names", {{"0", "A"}}}}, true},
        {"news with a subtree in a line", me, Op::Set, "Varkun/News/Names/0/x", "A", false},
        {"settings", me, Op::Set, "Varkun/Settings/Versiyon", "9.9", false},
        {"time probe placeholder", me, Op::Timestamp, "TimeSetter/Time", nullptr, true},
        {"time probe value", me, Op::Set, "TimeSetter/Time", int64_t{1}, false},
        {"whole tree", me, Op::Remove, "Varkun", nullptr, false},
        {"not signed in", "", Op::Set, "Varkun/Notice/Type", 1, false},
        // The start-up sets the server time before the automatic account exists.
        {"time probe placeholder before signing in", "", Op::Timestamp, "TimeSetter/Time", nullptr, true},
        {"time probe value before signing in", "", Op::Set, "TimeSetter/Time", int64_t{1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::wire::Request r;
        r.op = c.op;
        r.path = platform::TreePath::Parse(c.path);
        r.value = c.value;
        // The answer is the reason for refusing, empty when the write is allowed, so one
        // comparison checks both kinds of row and prints the reason when they differ.
        const std::string why = rules.CheckWrite(Caller{c.caller}, r, stored);
        EXPECT_EQ(why.empty(), c.allowed) << why;
    }
    // A store that cannot be read, or none, allows no copy.
    platform::wire::Request copy;
    copy.op = Op::Set;
    copy.path = platform::TreePath::Parse("Varkun/Power/" + other + "/Power");
    // 1500 is the value that passed in the table, so the two refusals below come from the lookup
    // alone.
    copy.value = 1500;
    EXPECT_NE(rules.CheckWrite(Caller{me}, copy, [](const platform::TreePath&) { return std::optional<json>(); }), "");
    // Without a lookup function the rule has nothing to compare with, and refuses.
    EXPECT_NE(rules.CheckWrite(Caller{me}, copy), "");
    EXPECT_EQ(rules.CheckRead(Caller{me}, platform::TreePath::Parse("Varkun/Bests")), "");
    // A Caller made without an id stands for a client that is not signed in.
    EXPECT_NE(rules.CheckRead(Caller{}, platform::TreePath::Parse("Varkun/Bests")), "");
    // What the start-up reads before an account is known.
    for (const char* open : {"TimeSetter/Time", "Varkun/Settings", "Varkun/News/index"})
        EXPECT_EQ(rules.CheckRead(Caller{}, platform::TreePath::Parse(open)), "") << open;
}

TEST(ServerRules, RulesFileGrantsAdministrators) {
    // Starts from the default rules and adds only the list of administrators, so any difference in
    // what is allowed comes from that list.
    json doc = AccessRules::GameDefaultsJson();
    doc["admins"] = {"Admin0000000000000000000000"};
    std::string error;
    auto rules = AccessRules::Parse(doc.dump(), error);
    ASSERT_TRUE(rules) << error;
    platform::wire::Request r;
    r.op = platform::wire::Op::Set;
    r.path = platform::TreePath::Parse("Varkun/Settings/Versiyon");
    r.value = "1.2";
    EXPECT_EQ(rules->CheckWrite(Caller{"Admin0000000000000000000000"}, r), "");
    // The same request from an id outside the list is refused, as the default rules do for
    // Settings.
    EXPECT_NE(rules->CheckWrite(Caller{"Player000000000000000000000"}, r), "");
    // In turn: no object at the top, an empty path segment, an unknown variable, an unknown type,
    // and an administrator's id that is not text. Parse returns nothing for each.
    for (const char* bad : {"[]", "{\"rules\":[{\"path\":\"a//b\"}]}", "{\"rules\":[{\"path\":\"a\",\"write\":\"$x\"}]}",
                            "{\"validate\":[{\"path\":\"a\",\"type\":\"blob\"}]}", "{\"admins\":[1]}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AccessRules::Parse(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ServerReconnect, RestartedServerGetsQueuedWritesInOrderAndListenersAgain) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()));
    // The port is kept because the clients go on trying the address they were given; the second
    // server has to listen there.
    const uint16_t port = s->server->Port();
    MainThreadQueue qa, qb;
    auto a = platform::ConnectRemote(s->Options(qa));
    auto b = platform::ConnectRemote(s->Options(qb));
    std::vector<json> heard;
    b.tree->GetReference("Varkun/Notice").AddValueListener([&](const platform::ValueEvent& e) {
        heard.push_back(e.snapshot.Value());
    });
    // The listener's first value is taken before the server stops, so a second event can only come
    // from after that.
    qb.Drain();
    ASSERT_EQ(heard.size(), 1u);

    s.reset();  // the server goes away under its clients
    // Both clients need a moment to notice the loss, at most about 200 * 5 ms = 1 second. Going on
    // before a sees it could send the writes into the old connection instead of the queue.
    for (int i = 0; i < 200 && (a.client->Connected() || b.client->Connected()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(a.client->Connected());

    // While it is down: reads answer faulted, writes queue.
    platform::ReadResult offline = platform::testing::Read(qa, a.tree->GetReference("Varkun/Notice"));
    EXPECT_TRUE(offline.Faulted());
    std::vector<int> completed;
    // All twenty go to one node, so the value left at the end shows the order in which the server
    // applied them. Each callback copies its own i.
    for (int i = 1; i <= 20; ++i)
        a.tree->GetReference("Varkun/Log/n").SetValue(i, [&completed, i](const platform::TaskResult& r) {
            if (r.Succeeded()) completed.push_back(i);
        });
    a.tree->GetReference("Varkun/Notice").UpdateChildren({{"Name", "Ali"}, {"Type", 21}});

    s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()), port);
    ASSERT_TRUE(s->server);
    // Waits up to about two seconds for both signs of recovery; each client's queue is drained, as
    // neither would be heard otherwise.
    for (int i = 0; i < 400 && (completed.size() < 20 || heard.size() < 2); ++i) {
        qa.Drain();
        qb.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i + 1;
    // Only successes were recorded, in the order they were answered, so a lost, repeated or
    // swapped write makes the lists differ.
    EXPECT_EQ(completed, expected);
    EXPECT_EQ(platform::testing::Read(qa, a.tree->GetReference("Varkun/Log/n")).snapshot.Text(), "20");
    ASSERT_GE(heard.size(), 2u);
    // Client b never subscribed again itself, so hearing a's update shows that its listener was
    // set up anew on the second server.
    EXPECT_EQ(heard.back(), json({{"Name", "Ali"}, {"Type", 21}}));
}

TEST(ServerReconnect, WritesOfAClientThatEndedWhileTheServerWasDownReachItAtTheNextRun) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    const uint16_t port = s->server->Port();
    MainThreadQueue q;
    auto options = s->Options(q);
    // The session file lets the next run come back as the same account, and the journal keeps its
    // unacknowledged writes. The journal's path is made from the server's address too, so the
    // second server must use the same port.
    options.sessionFile = dir / "client" / platform::kSessionFileName;
    options.journalFile = platform::WriteJournal::FileFor(dir / "client", options.url);
    std::string scores;
    {
        auto c = platform::ConnectRemote(options);
        auto created = Await([&](auto cb) { c.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
        ASSERT_TRUE(created.Succeeded()) << created.error;
        scores = "Varkun/Scores/" + created.user->userId;
        // This write is answered while the server is up, so it is settled and does not count among
        // those kept.
        EXPECT_TRUE(platform::testing::Write(q, [&](auto cb) { c.tree->GetReference(scores + "/Level").SetValue(1, cb); })
                        .Succeeded());

        s.reset();  // the server dies; the client goes on writing, then ends
        for (int i = 0; i < 400 && c.client->Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Levels 2 to 6 make five writes and the update below makes the sixth, the number in the
        // expected log line. No callback is given, so nothing waits for them.
        for (int level = 2; level <= 6; ++level) c.tree->GetReference(scores + "/Level").SetValue(level);
        c.tree->GetReference(scores).UpdateChildren({{"Name", "Ali"}, {"HealPot", 4}});
        platform::LogCapture log;
        // Letting go of the services ends the client, which then reports what it kept; the capture
        // above has to be in place by then.
        c = {};
        EXPECT_TRUE(log.ContainsSubstring("cloud: 6 writes not yet acknowledged by the server kept in "));
    }

    // The server is back; the next run of the client, as the same account, sends what was kept.
    s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), port);
    ASSERT_TRUE(s->server);
    MainThreadQueue q2;
    options.queue = &q2;
    auto again = platform::ConnectRemote(options);
    // Nobody signed in on this run, so the account came from the session file. It has to be the
    // same one, since the rules let only the owner write these scores.
    ASSERT_TRUE(again.auth->CurrentUser());
    json held;
    for (int i = 0; i < 400; ++i) {
        held = platform::testing::Read(q2, again.tree->GetReference(scores)).snapshot.Value();
        // Level goes up from the acknowledged 1 as the kept writes arrive in order, and Name comes
        // with the last of them, so both are needed before the wait may end.
        if (held.value("Level", 0) == 6 && held.contains("Name")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(held.value("Level", 0), 6) << held.dump();
    EXPECT_EQ(held.value("Name", ""), "Ali");
    EXPECT_EQ(held.value("HealPot", 0), 4);
    // The server can show the last value before the client has dealt with its acknowledgement, so
    // the journal may empty a little later. The "x" keeps an unreadable file apart from an empty
    // one.
    for (int i = 0; i < 400 && platform::ReadFile(options.journalFile).value_or("x") != ""; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(platform::ReadFile(options.journalFile).value_or("x"), "");  // all settled
}

TEST(ServerSessions, TokenResumesAfterARestartAndIsStoredHashed) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    const uint16_t port = s->server->Port();
    std::string saved;
    MainThreadQueue q;
    auto o = s->Options(q);
    // Keeps the newest token that the client is given, as an application would to come back
    // without a password.
    o.tokenChanged = [&saved](const std::string& t) { saved = t; };
    auto c = platform::ConnectRemote(o);
    auto created = Await([&](auto cb) { c.auth->CreateAccount("ali@varkun.example", "secret1abcdef", cb); });
    ASSERT_TRUE(created.Succeeded()) << created.error;
    ASSERT_EQ(saved.size(), 64u);

    s.reset();
    // Same file and port: the session has to come from the store, for nothing of the first
    // server's memory is left.
    s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()), port);
    // A new installation of the client with the saved token, and the old one reconnecting.
    MainThreadQueue q2;
    auto o2 = s->Options(q2);
    o2.sessionToken = saved;
    auto again = platform::ConnectRemote(o2);
    // The session may be resumed after ConnectRemote has returned, so this waits for the user, at
    // most about two seconds.
    for (int i = 0; i < 400 && !again.auth->CurrentUser(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(again.auth->CurrentUser());
    EXPECT_EQ(again.auth->CurrentUser()->userId, created.user->userId);
    const std::string path = "Varkun/Scores/" + created.user->userId + "/Level";
    // A write to the player's own score shows that the rules treat the resumed session as a full
    // sign-in.
    EXPECT_TRUE(platform::testing::Write(q2, [&](auto cb) { again.tree->GetReference(path).SetValue(3, cb); }).Succeeded());

    // The store holds the token's hash only.
    std::string error;
    // Opens the accounts a second time, beside the running server, to ask the store directly.
    auto accounts = SqliteAccounts::Open(dir / "s.db", AccountOptions().MinimumCost(), error);
    ASSERT_TRUE(accounts);
    EXPECT_TRUE(accounts->ResumeSession(saved).Ok());
    // The hash handed in as if it were a token opens no session, so knowing the stored form is not
    // enough to sign in.
    EXPECT_FALSE(accounts->ResumeSession(TokenHash(saved)).Ok());
}

TEST(ServerSessions, SessionsExpireWhenIdleAndEndAtSignOut) {
    TempDir dir;
    int64_t now = 1'000'000;
    AccountOptions o;
    o.MinimumCost();
    o.sessionTtlMs = 1000;
    // The lambda reads the test's variable by reference, so moving now forward ages the sessions
    // without any sleeping.
    o.clock = [&now] { return now; };
    std::string error;
    auto accounts = SqliteAccounts::Open(dir / "a.db", o, error);
    ASSERT_TRUE(accounts) << error;
    std::string pw = "secret1abcdef";
    AccountAnswer a = accounts->Create("ali@varkun.example", pw);
    ASSERT_TRUE(a.Ok());
    // Create takes the string by reference and empties it, so a caller who needs the password
    // again must keep a copy.
    EXPECT_TRUE(pw.empty()) << "the password is wiped";
    SessionAnswer s = accounts->IssueSession(a.account);
    ASSERT_TRUE(s.Ok());
    // With a lifetime of 1000 ms, a session issued at 1000000 is resumed at 1000900 and again at
    // 1001800. The second would be too late if the first had not moved the expiry. The last try
    // comes at 1002801, which is 1001 ms after the latest use, one more than allowed.
    now += 900;
    EXPECT_TRUE(accounts->ResumeSession(s.token).Ok());  // and moves the expiry
    now += 900;
    EXPECT_TRUE(accounts->ResumeSession(s.token).Ok());
    now += 1001;
    SessionAnswer late = accounts->ResumeSession(s.token);
    EXPECT_EQ(late.error, kSessionEnded);
    // A fresh session is needed because the first has expired; the account itself is still there.
    // This one ends by sign-out, with no time passing.
    SessionAnswer s2 = accounts->IssueSession(a.account);
    accounts->EndSession(s2.token);
    EXPECT_FALSE(accounts->ResumeSession(s2.token).Ok());
    EXPECT_NE(NewSessionToken(), NewSessionToken());
}

TEST(ServerAdmin, ApiNeedsTheTokenAndWritesOnlyWhatThePageEdits) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::GameDefaults()));
    const uint16_t port = s->server->Port();
    // Has to be the token that TestServer gives its server, or the calls below would get 401
    // instead of 200.
    const std::string token = "admin-token-for-tests-0123456789";
    // The health page answers without a token; the pages under /admin/api do not.
    EXPECT_EQ(HttpCall(port, http::verb::get, "/health", "").first, 200);
    EXPECT_EQ(HttpCall(port, http::verb::get, "/admin/api/get?path=Varkun", "").first, 401);
    // The right token with one more letter is refused, so a matching beginning is not enough.
    EXPECT_EQ(HttpCall(port, http::verb::get, "/admin/api/get?path=Varkun", token + "x").first, 401);

    auto set = HttpCall(port, http::verb::post, "/admin/api/set", token, R"({"path":"Varkun/Settings/Versiyon","value":"1.4"})");
    EXPECT_EQ(set.first, 200) << set.second.dump();
    EXPECT_EQ(HttpCall(port, http::verb::post, "/admin/api/set", token, R"({"path":"Varkun/Power/u1/Powerx","value":5000})").first, 200);
    // The path may be edited but the value is wrong: Powerx takes a number. Such refusals are 403,
    // while a body that cannot be read at all is 400.
    EXPECT_EQ(HttpCall(port, http::verb::post, "/admin/api/set", token, R"({"path":"Varkun/Power/u1/Powerx","value":"x"})").first, 403);
    // The token does not open the whole tree: a player's score is outside what may be edited here.
    EXPECT_EQ(HttpCall(port, http::verb::post, "/admin/api/set", token, R"({"path":"Varkun/Scores/u1/Level","value":80})").first, 403);
    EXPECT_EQ(HttpCall(port, http::verb::post, "/admin/api/set", token, "not json").first, 400);
    // Nesting is refused before the body is parsed (copying it would run out of stack), and the server lives on.
    const std::string deep = R"({"path":"Varkun/Settings/Versiyon","value":)" + std::string(30000, '[') +
                             std::string(30000, ']') + "}";
    EXPECT_EQ(HttpCall(port, http::verb::post, "/admin/api/set", token, deep).first, 400);

    // %2F is the slash, so the path read is Varkun/Settings.
    auto read = HttpCall(port, http::verb::get, "/admin/api/get?path=Varkun%2FSettings", token);
    EXPECT_EQ(read.first, 200);
    // Versiyon still holds the first value, so the deeply nested body aimed at it changed nothing.
    EXPECT_EQ(read.second["value"], json({{"Versiyon", "1.4"}}));
    // Decoded, the path is Varkun//x, and its empty segment makes it malformed.
    EXPECT_EQ(HttpCall(port, http::verb::get, "/admin/api/get?path=Varkun%2F%2Fx", token).first, 400);
    // Decoded, the name would climb out of the page's folder; it is answered as a page that does
    // not exist.
    EXPECT_EQ(HttpCall(port, http::verb::get, "/admin/..%2Fserver.h", "").first, 404);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

TEST(RemoteClient, NoServerMeansUnavailableAndFaultedReads) {
    // Three ways to have no server: a port where nothing should be listening, an address with
    // another scheme, and one that gives no port. The client has to be usable in all of them and
    // answer with faults.
    for (const char* url : {"ws://127.0.0.1:1", "http://127.0.0.1:80", "ws://no-port"}) {
        SCOPED_TRACE(url);
        MainThreadQueue q;
        platform::RemoteOptions o;
        o.url = url;
        o.queue = &q;
        o.answerWaitMs = 5000;
        auto c = platform::ConnectRemote(o);
        // Empty until the callback runs, so a callback that never came would not pass for an
        // answer.
        std::optional<platform::Readiness> ready;
        c.tree->CheckReadiness([&](platform::Readiness r) { ready = r; });
        q.Drain();
        EXPECT_EQ(ready, platform::Readiness::Unavailable);
        platform::ReadResult r = platform::testing::Read(q, c.tree->GetReference("Varkun/Notice"));
        EXPECT_TRUE(r.Faulted());
        EXPECT_FALSE(r.error.empty());
        // Account calls have to end with a fault as well, though they do not go through the queue.
        auto signIn = Await([&](auto cb) { c.auth->SignIn("ali@varkun.example", "secret1abcdef", cb); });
        EXPECT_TRUE(signIn.Faulted());
    }
}

// Threads waiting in Call read the connection in turn for everyone: the
// listener's events (another client writes) and the answers of plain sends
// come through them in order, and a call waiting while the server goes away
// ends (a read lost, a write sent again to the new server and answered).
TEST(RemoteClient, CallersReadTheConnectionInTurnForEveryone) {
    TempDir dir;
    auto s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()));
    const uint16_t port = s->server->Port();
    MainThreadQueue q;
    // Uses the client below the tree and account services, since Call, Send and the event handler
    // are what is tested here.
    auto c = platform::RemoteClient::Connect(s->Options(q));
    auto writer = platform::RemoteClient::Connect(s->Options(q));
    auto request = [](platform::wire::Op op, const std::string& path, json value = json()) {
        platform::wire::Request r;
        r.op = op;
        r.path = platform::TreePath::Parse(path);
        r.value = std::move(value);
        return r;
    };
    using Kind = platform::RemoteClient::Kind;
    using platform::wire::Op;
    ASSERT_TRUE(c->Call(request(Op::Ready, ""), Kind::Ready).value("ok", false));
    std::mutex mutex;
    std::vector<int64_t> heard;
    // Runs on whichever thread is reading the connection at the time, so the list needs the mutex.
    // Values that are no integer, such as the null of an empty node, are passed over.
    c->SetEventHandler([&](uint64_t, const json& m, uint64_t) {
        if (!m.contains("value") || !m["value"].is_number_integer()) return;
        std::lock_guard lock(mutex);
        heard.push_back(m["value"].get<int64_t>());
    });
    // Comes after the handler is set, so that no event can arrive with nobody to take it.
    c->Subscribe(1, platform::TreePath::Parse("Varkun/Notice"));

    constexpr int kNotices = 200, kCalls = 100;
    std::atomic<int> sentAnswered{0}, callsFailed{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            // Every thread has a node of its own, so reading back anything but the k just written
            // means that answers were mixed up.
            const std::string path = "Varkun/Calls/t" + std::to_string(t);
            for (int k = 0; k < kCalls; ++k) {
                if (!c->Call(request(Op::Set, path, k), Kind::Write).value("ok", false)) ++callsFailed;
                if (c->Call(request(Op::Get, path), Kind::Read).value("value", json()) != json(k)) ++callsFailed;
                // Nobody waits for this answer: it is delivered while some thread reads on behalf
                // of a later call, and is counted there. Three threads of 100 rounds make 300.
                c->Send(request(Op::Get, path), Kind::Read, [&](const json& a) {
                    if (a.value("ok", false)) ++sentAnswered;
                });
            }
        });
    // Written by the other client while the callers are busy, so the events arrive mixed with
    // their answers.
    for (int n = 1; n <= kNotices; ++n) writer->Send(request(Op::Set, "Varkun/Notice", n), Kind::Write, {});
    for (auto& t : callers) t.join();
    // The last notice and answers may still be on their way: a call reads them.
    for (int i = 0; i < 400; ++i) {
        c->Call(request(Op::Ready, ""), Kind::Ready);
        // Locked only after Call has returned: the handler takes the same mutex and may run on
        // this very thread inside Call, which would then wait for itself.
        std::lock_guard lock(mutex);
        if (!heard.empty() && heard.back() == kNotices && sentAnswered == 3 * kCalls) break;
    }
    EXPECT_EQ(callsFailed.load(), 0);
    EXPECT_EQ(sentAnswered.load(), 3 * kCalls);
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), kNotices);
        // Only the order and the last value are asked for, not that all 200 notices were heard one
        // by one.
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    }

    // The server goes away under a waiting read; a write waits for the next server.
    auto read = std::async(std::launch::async, [&] { return c->Call(request(Op::Get, "Varkun/Calls/t0"), Kind::Read); });
    s.reset();
    // Answered before the server went, lost with it, or (asked once the client
    // had seen it go) refused at once as not connected.
    const json a = read.get();
    EXPECT_TRUE(a.value("ok", false) || a.value("lost", false) ||
                a.value("error", "") == "not connected to the cloud server")
        << a.dump();
    auto write = std::async(std::launch::async, [&] { return c->Call(request(Op::Set, "Varkun/Calls/t0", "again"), Kind::Write); });
    // Gives the other thread time to be waiting inside Call before there is a server again. A
    // write is kept for the next connection, where a read would have ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = testing::TestServer::Start(dir / "s.db", std::make_shared<AccessRules>(AccessRules::Open()), port);
    ASSERT_TRUE(s->server);
    EXPECT_TRUE(write.get().value("ok", false));
    // Asked through the same client, which has connected again by itself; the value shows that the
    // write reached the new server.
    EXPECT_EQ(c->Call(request(Op::Get, "Varkun/Calls/t0"), Kind::Read).value("value", json()), json("again"));
}

}  // namespace
}  // namespace server
