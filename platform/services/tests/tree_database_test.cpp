// Contract tests of the tree database, written against the interface: a
// porting team instantiates them with a factory of its own client.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/embedded_tree_database.h"
#include "services_test_support.h"

namespace platform {
namespace {

using nlohmann::json;
using testing::Read;
using testing::TempDir;
using testing::Write;

// Makes a client of the shared store that lives in `folder`; every client made
// with the same folder sees the same tree.
using TreeFactory = std::function<std::shared_ptr<TreeDatabase>(const std::filesystem::path& folder,
                                                                MainThreadQueue& queue)>;

// The name ends up in the generated test names through the lambda at the end of the suite, so it
// has to be unique among the instantiated factories and made of letters, digits or underscores, as
// GoogleTest requires.
struct NamedFactory {
    const char* name;
    TreeFactory make;
};

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder
// and an empty queue and nothing carries over between tests.
class TreeDatabaseContract : public ::testing::TestWithParam<NamedFactory> {
protected:
    // The folder stays the same within a test, so a second call gives a second client of the same
    // tree. Passing another queue lets a test drain one client's callbacks while the other's still
    // wait.
    std::shared_ptr<TreeDatabase> NewClient(MainThreadQueue& q) { return GetParam().make(dir.path, q); }

    // Keys of a query answer, in the order delivered.
    static std::vector<std::string> Keys(const DataSnapshot& s) {
        // The keys are not sorted here, because the query tests compare exactly the order in which
        // the snapshot hands out its children.
        std::vector<std::string> keys;
        for (const auto& child : s.Children()) keys.push_back(child.Key());
        return keys;
    }

    // Members are destroyed in reverse order and after the test body's locals, so the folder is
    // deleted last, once the queue and the client pointers held by the test are gone.
    TempDir dir;
    MainThreadQueue queue;
};

TEST_P(TreeDatabaseContract, WritesAndReadsRoundTrip) {
    auto db = NewClient(queue);
    auto root = db->GetReference("Varkun");
    struct Case {
        const char* name;
        std::function<void(const DatabaseReference&)> write;  // on Varkun/T
        json expected;                                         // value of Varkun/T afterwards (null: missing)
    };
    // An expected null stands for a missing node. A node without children counts as missing too:
    // after setting {"a": 1} and removing "a", T itself reads as null and not as an empty object.
    const std::vector<Case> cases = {
        {"string", [](auto& r) { r.SetValue("Done"); }, "Done"},
        {"empty string", [](auto& r) { r.SetValue(""); }, ""},
        {"int", [](auto& r) { r.SetValue(42); }, 42},
        {"long", [](auto& r) { r.SetValue(int64_t{1700000000123}); }, int64_t{1700000000123}},
        {"double", [](auto& r) { r.SetValue(0.5); }, 0.5},
        {"Turkish text", [](auto& r) { r.SetValue("Köprühisar İnegöl"); }, "Köprühisar İnegöl"},
        {"subtree", [](auto& r) { r.SetValue({{"Name", "Ali"}, {"Level", 3}}); }, {{"Name", "Ali"}, {"Level", 3}}},
        {"set replaces the subtree", [](auto& r) { r.SetValue({{"Name", "Ali"}, {"Level", 3}}); r.SetValue({{"Level", 4}}); },
         {{"Level", 4}}},
        {"update merges", [](auto& r) { r.SetValue({{"Name", "Ali"}, {"Level", 3}}); r.UpdateChildren({{"Level", 5}, {"HealPot", 3}}); },
         {{"Name", "Ali"}, {"Level", 5}, {"HealPot", 3}}},
        {"update with null removes that child", [](auto& r) { r.SetValue({{"Name", "Ali"}, {"Powerx", 9}}); r.UpdateChildren({{"Powerx", nullptr}}); },
         {{"Name", "Ali"}}},
        {"update on a leaf turns it into a node", [](auto& r) { r.SetValue(7); r.UpdateChildren({{"a", 1}}); }, {{"a", 1}}},
        {"child write under a leaf replaces the leaf", [](auto& r) { r.SetValue(7); r.Child("x/y").SetValue(1); },
         {{"x", {{"y", 1}}}}},
        {"remove", [](auto& r) { r.SetValue({{"a", 1}}); r.RemoveValue(); }, nullptr},
        {"removing the last child removes the node", [](auto& r) { r.SetValue({{"a", 1}}); r.Child("a").RemoveValue(); }, nullptr},
        {"set null removes", [](auto& r) { r.SetValue(1); r.SetValue(nullptr); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = root.Child("T");
        // The cases run one after another on the same node, so clearing it first keeps a leaf or
        // child left by one case from changing what the next merges into.
        node.RemoveValue();
        // A sibling written before the case and read after it shows that the write stayed inside T
        // and did not touch the parent's other children.
        root.Child("Other").SetValue("kept");
        c.write(node);  // not drained: the read below must see the writes anyway
        ReadResult r = Read(queue, node);
        ASSERT_TRUE(r.Succeeded()) << r.error;
        EXPECT_EQ(r.snapshot.Exists(), !c.expected.is_null());
        EXPECT_EQ(r.snapshot.Value(), c.expected);
        EXPECT_EQ(r.snapshot.Key(), "T");
        EXPECT_EQ(Read(queue, root.Child("Other")).snapshot.Text(), "kept");
    }
}

TEST_P(TreeDatabaseContract, SnapshotGivesChildrenInKeyOrderAndDecimalText) {
    auto db = NewClient(queue);
    auto record = db->GetReference("Varkun/Scores/u1");
    // The record does not exist yet, so the update has to create it. 2^40 is 1099511627776, which
    // does not fit in 32 bits; a store that narrows integers or prints them with an exponent would
    // fail the text check below.
    record.UpdateChildren({{"Name", "Ali"}, {"Level", 24}, {"HealPot", 3}, {"Premium", int64_t{1} << 40}});
    ReadResult r = Read(queue, record);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(Keys(r.snapshot), (std::vector<std::string>{"HealPot", "Level", "Name", "Premium"}));
    EXPECT_EQ(r.snapshot.Child("Level").Text(), "24");
    EXPECT_EQ(r.snapshot.Child("Premium").Text(), "1099511627776");
    EXPECT_EQ(r.snapshot.Child("Name").Text(), "Ali");
    EXPECT_FALSE(r.snapshot.Child("Missing").Exists());
    EXPECT_EQ(r.snapshot.Child("Missing").Text(), "");

    // A snapshot of an ancestor can be walked down with a path of several keys, and must give the
    // same text as a direct read of the record.
    ReadResult whole = Read(queue, db->GetReference("Varkun"));
    EXPECT_EQ(whole.snapshot.Child("Scores/u1/Level").Text(), "24");
}

TEST_P(TreeDatabaseContract, OrderedQueriesSortByValueThenKey) {
    auto db = NewClient(queue);
    auto bests = db->GetReference("Varkun/Bests");
    // Powers sort as numbers first and text after them: d 970.5, e 1000, a and b 1200, c 1500,
    // then h. The tie at 1200 is settled by key. f has no Power and g has a subtree there, so
    // neither may appear in a result.
    bests.SetValue({
        {"e", {{"Name", "E"}, {"Power", 1000}}},
        {"b", {{"Name", "B"}, {"Power", 1200}}},
        {"a", {{"Name", "A"}, {"Power", 1200}}},
        {"d", {{"Name", "D"}, {"Power", 970.5}}},
        {"c", {{"Name", "C"}, {"Power", 1500}}},
        {"f", {{"Name", "no power"}}},
        {"g", {{"Name", "G"}, {"Power", {{"nested", 1}}}}},
        {"h", {{"Name", "H"}, {"Power", "text"}}},
    });
    struct Case {
        const char* name;
        Query query;
        std::vector<std::string> keys;
    };
    // A limit picks which end of the sorted row is kept but never reverses it. From d, e, a, b, c,
    // h the last 3 are b, c, h, still ascending, and the last 4 take in a, so a limit can cut
    // between two equal values.
    const std::vector<Case> cases = {
        {"last 3: the largest, ascending, equal values by key", bests.OrderByChild("Power").LimitToLast(3), {"b", "c", "h"}},
        {"last 4", bests.OrderByChild("Power").LimitToLast(4), {"a", "b", "c", "h"}},
        {"first 3: the smallest", bests.OrderByChild("Power").LimitToFirst(3), {"d", "e", "a"}},
        {"all, without a limit", bests.OrderByChild("Power"), {"d", "e", "a", "b", "c", "h"}},
        {"a limit beyond the count", bests.OrderByChild("Power").LimitToLast(10), {"d", "e", "a", "b", "c", "h"}},
        {"order by a child nobody has", bests.OrderByChild("Date").LimitToLast(10), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(queue, [&](ReadCallback cb) { c.query.GetValue(cb); });
        ASSERT_TRUE(r.Succeeded()) << r.error;
        EXPECT_EQ(Keys(r.snapshot), c.keys);
        // For the entries that can be returned, Name is the key in upper case, so key "a" must
        // bring "A". This proves that the answer carries the other children too, not just the one
        // it was ordered by.
        for (const auto& child : r.snapshot.Children())  // whole subtrees come along
            EXPECT_EQ(child.Child("Name").Text(), std::string(1, static_cast<char>(std::toupper(child.Key()[0]))));
    }
    // A query on a node that does not exist answers an empty snapshot.
    ReadResult none = Read(queue, [&](ReadCallback cb) { db->GetReference("Varkun/Fatihler").OrderByChild("Date").LimitToFirst(10).GetValue(cb); });
    // A missing node is an empty result and not an error, unlike the malformed queries tested
    // further down, which must fault.
    ASSERT_TRUE(none.Succeeded());
    EXPECT_FALSE(none.snapshot.Exists());
}

TEST_P(TreeDatabaseContract, BadPathsValuesAndQueriesAnswerFaulted) {
    auto db = NewClient(queue);
    auto root = db->GetReference("Varkun");
    // This is the one valid value under the root, and the comparison after the loop relies on it
    // being the sole survivor.
    root.Child("Keep").SetValue(1);
    struct Case {
        const char* name;
        std::function<void(WriteCallback)> write;
    };
    // Each case is refused for one reason, and the refusal must reach the callback within a single
    // drain. The long key is one byte over the limit, so it tests the exact boundary.
    const std::vector<Case> writes = {
        {"empty key in path", [&](auto cb) { db->GetReference("Varkun//x").SetValue(1, cb); }},
        {"control character in key", [&](auto cb) { root.Child(std::string("a\x01")).SetValue(1, cb); }},
        {"key not UTF-8", [&](auto cb) { root.Child(std::string("a\xff")).SetValue(1, cb); }},
        {"key too long", [&](auto cb) { root.Child(std::string(kMaxKeyBytes + 1, 'k')).SetValue(1, cb); }},
        {"slash inside a child key", [&](auto cb) { root.UpdateChildren({{"a/b", 1}}, cb); }},
        {"bool value", [&](auto cb) { root.Child("x").SetValue(true, cb); }},
        {"array value", [&](auto cb) { root.Child("x").SetValue(json::array({1, 2}), cb); }},
        {"not finite", [&](auto cb) { root.Child("x").SetValue(std::nan(""), cb); }},
        {"text not UTF-8", [&](auto cb) { root.Child("x").SetValue(std::string("\xc3"), cb); }},
        {"update with a leaf", [&](auto cb) { root.UpdateChildren(5, cb); }},
        {"a value at the root", [&](auto cb) { db->RootReference().SetValue(5, cb); }},
        {"bad key deep in a subtree", [&](auto cb) { root.Child("x").SetValue({{"ok", {{"", 1}}}}, cb); }},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        TaskResult r = Write(queue, c.write);
        EXPECT_TRUE(r.Faulted());
        EXPECT_FALSE(r.error.empty());
    }
    // Nothing of the refused writes landed; the earlier data is intact.
    ReadResult all = Read(queue, root);
    // Comparing the whole subtree also catches partial writes: in the last case the key "ok" is
    // valid by itself, but it must not be stored when the empty key beneath it is refused.
    EXPECT_EQ(all.snapshot.Value(), json({{"Keep", 1}}));

    // Building a query with a bad limit or child key still returns a Query. The refusal arrives
    // later, as the answer to GetValue, so callers have one place to look for errors.
    const std::vector<std::pair<const char*, Query>> queries = {
        {"limit 0", root.OrderByChild("Power").LimitToLast(0)},
        {"limit too large", root.OrderByChild("Power").LimitToFirst(kMaxQueryLimit + 1)},
        {"bad ordering child", root.OrderByChild("a/b").LimitToFirst(1)},
    };
    for (const auto& [name, query] : queries) {
        SCOPED_TRACE(name);
        // Before C++20 a lambda cannot capture a structured binding, so the query gets an ordinary
        // reference first.
        const Query& asked = query;
        ReadResult r = Read(queue, [&](ReadCallback cb) { asked.GetValue(cb); });
        EXPECT_TRUE(r.Faulted());
        EXPECT_FALSE(r.error.empty());
    }
    // Reads check the path as writes do: the empty key between the two slashes makes this one
    // fault instead of answering with a missing node.
    EXPECT_TRUE(Read(queue, db->GetReference("a//b")).Faulted());
}

TEST_P(TreeDatabaseContract, ListenerHearsCurrentValueThenEachChangeUntilRemoved) {
    auto db = NewClient(queue);
    auto notice = db->GetReference("Varkun/Notice");
    notice.UpdateChildren({{"Name", "Zav"}, {"Type", 0}});
    std::vector<json> heard;
    // The handle is kept because it is what RemoveValueListener needs later to end the calls.
    const ListenerHandle handle = notice.AddValueListener([&](const ValueEvent& e) {
        EXPECT_TRUE(e.error.empty()) << e.error;
        heard.push_back(e.snapshot.Value());
    });
    EXPECT_TRUE(heard.empty()) << "listener calls wait for the queue";
    queue.Drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], json({{"Name", "Zav"}, {"Type", 0}}));

    // One update that changes two children must give one call holding both new values, which is
    // why the count goes from 1 to 2 and not to 3.
    notice.UpdateChildren({{"Name", "Ali"}, {"Type", 3}});
    db->GetReference("Varkun/News/index/0").SetValue(3);  // elsewhere: not heard
    // Type is already 3 from the update above. Listeners are told of changed values, not of
    // writes.
    notice.Child("Type").SetValue(3);                      // no change: not heard
    queue.Drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], json({{"Name", "Ali"}, {"Type", 3}}));

    db->GetReference("Varkun").RemoveValue();  // removal of an ancestor is a change
    queue.Drain();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[2].is_null());

    notice.Child("Type").SetValue(5);   // queued call ...
    notice.RemoveValueListener(handle);  // ... dropped by the removal
    notice.Child("Type").SetValue(6);
    // Several drains give a call that was put off or queued again the chance to show up. Neither
    // the 5 queued before the removal nor the 6 written after it may arrive, so the count stays at
    // 3.
    for (int i = 0; i < 3; ++i) queue.Drain();
    EXPECT_EQ(heard.size(), 3u);
}

TEST_P(TreeDatabaseContract, ListenerOnMissingNodeHearsItAppear) {
    auto db = NewClient(queue);
    std::vector<DataSnapshot> heard;
    db->GetReference("Varkun/Notice").AddValueListener([&](const ValueEvent& e) { heard.push_back(e.snapshot); });
    queue.Drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].Exists());
    // Writing the child brings its missing parent into being, and the listener on Notice must hear
    // that. Its snapshot is rooted at the node listened to, so the key is "Notice" although the
    // write was to Type.
    db->GetReference("Varkun/Notice/Type").SetValue(20);
    queue.Drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].Child("Type").Text(), "20");
    EXPECT_EQ(heard[1].Key(), "Notice");
}

// A change is heard above it, at it and below it, and nowhere else, also by
// nodes whose names begin like the changed one's.
TEST_P(TreeDatabaseContract, AChangeIsHeardAboveAtAndBelowItOnly) {
    // With its own queue, b's listener calls run only when this test drains otherQueue; the reads
    // made through a drain the fixture's queue and leave them waiting.
    MainThreadQueue otherQueue;
    auto a = NewClient(queue);
    auto b = NewClient(otherQueue);
    a->GetReference("T/a/b/c").SetValue(5);
    // In byte order "-" comes before "/", so "T/a-b" sorts between "T/a" and "T/a/b". A store that
    // finds descendants by comparing path text without the separator would wrongly count this
    // node, or "T/ab", as part of "T/a".
    a->GetReference("T/a-b").SetValue(1);
    a->GetReference("T/ab").SetValue(1);
    a->GetReference("U").SetValue(1);
    // Reading back through the same client confirms that the setup writes have landed before b
    // starts to listen. A late one would otherwise be heard as an extra change and spoil the
    // counts.
    EXPECT_EQ(Read(queue, a->GetReference("T/ab")).snapshot.Text(), "1");
    const std::vector<std::string> paths = {"T", "T/a", "T/a/b", "T/a/b/c", "T/a-b", "T/ab", "U"};
    std::map<std::string, int> heard;
    for (const std::string& path : paths)
        b->GetReference(path).AddValueListener([&heard, path](const ValueEvent&) { ++heard[path]; });
    // A path enters the map on its first call, so the size counts listeners that have answered,
    // not calls. A listener called twice goes unnoticed here but shows in the final comparison.
    for (int frame = 0; frame < 50 && heard.size() < paths.size(); ++frame) otherQueue.Drain();
    ASSERT_EQ(heard.size(), paths.size());  // each heard its current value once

    a->GetReference("T/a/b").SetValue(7);  // T/a/b/c goes with the old value
    EXPECT_EQ(Read(queue, a->GetReference("T/a/b")).snapshot.Text(), "7");
    // Indexing a map adds missing keys, but the assertion above has made sure that these are
    // present, so polling does not alter what is compared at the end.
    auto changed = [&] { return heard["T"] == 2 && heard["T/a"] == 2 && heard["T/a/b"] == 2 && heard["T/a/b/c"] == 2; };
    // Another client's change reaches b when it reaches it (over a connection, not within a set number of
    // frames): wait for it in real time, bounded, then a little longer for anything wrongly sent.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!changed() && std::chrono::steady_clock::now() < until) {
        otherQueue.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int frame = 0; frame < 20; ++frame) {
        otherQueue.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The four paths on the line of the change have two calls, the first value and the change. The
    // three others must still stand at one, which is why the whole map is compared.
    EXPECT_EQ(heard, (std::map<std::string, int>{{"T", 2}, {"T/a", 2}, {"T/a/b", 2}, {"T/a/b/c", 2},
                                                 {"T/a-b", 1}, {"T/ab", 1}, {"U", 1}}));
}

TEST_P(TreeDatabaseContract, TwoClientsShareTheTree) {
    MainThreadQueue otherQueue;
    auto a = NewClient(queue);
    auto b = NewClient(otherQueue);
    std::vector<json> heardByB;
    b->GetReference("Varkun/Notice").AddValueListener([&](const ValueEvent& e) { heardByB.push_back(e.snapshot.Value()); });
    otherQueue.Drain();
    ASSERT_EQ(heardByB.size(), 1u);

    a->GetReference("Varkun/Notice").UpdateChildren({{"Name", "Ali"}, {"Type", 21}});
    // Each client reads its own writes at once.
    EXPECT_EQ(Read(queue, a->GetReference("Varkun/Notice/Type")).snapshot.Text(), "21");
    b->GetReference("Varkun/Scores/ub/Level").SetValue(9);
    EXPECT_EQ(Read(otherQueue, b->GetReference("Varkun/Scores/ub/Level")).snapshot.Text(), "9");
    // b has just read its own write back, so the value is known to be in the shared tree before a
    // asks for it.
    EXPECT_EQ(Read(queue, a->GetReference("Varkun/Scores/ub/Level")).snapshot.Text(), "9");

    // The other client's listener hears the change within a few frames.
    for (int frame = 0; frame < 3 && heardByB.size() < 2; ++frame) otherQueue.Drain();
    ASSERT_EQ(heardByB.size(), 2u);
    EXPECT_EQ(heardByB[1], json({{"Name", "Ali"}, {"Type", 21}}));
}

TEST_P(TreeDatabaseContract, ServerTimestampIsTheCurrentTime) {
    auto db = NewClient(queue);
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    // The stamp is written without waiting for its completion; as with other writes, the client's
    // next read must see it.
    db->GetReference("TimeSetter/Time").SetServerTimestamp();
    ReadResult r = Read(queue, db->GetReference("TimeSetter/Time"));
    ASSERT_TRUE(r.Succeeded());
    ASSERT_TRUE(r.snapshot.Value().is_number_integer());
    const int64_t stamp = r.snapshot.Value().get<int64_t>();
    // The margin of a minute either way allows for a stamp taken from a clock that differs from
    // this machine's, while still catching a stamp in seconds instead of milliseconds.
    EXPECT_GE(stamp, before - 60'000);
    EXPECT_LE(stamp, before + 60'000);
    EXPECT_EQ(r.snapshot.Text(), std::to_string(stamp));
}

TEST_P(TreeDatabaseContract, ReadinessIsAnsweredOnTheQueue) {
    auto db = NewClient(queue);
    std::optional<Readiness> status;
    db->CheckReadiness([&](Readiness s) { status = s; });
    // The answer must not come from inside CheckReadiness itself, so a caller can finish its own
    // setup before the callback runs.
    EXPECT_FALSE(status.has_value());
    queue.Drain();
    // An empty optional never equals a value, so this also fails when no answer came at all.
    EXPECT_EQ(status, Readiness::Available);
}

TEST_P(TreeDatabaseContract, EscapedNamesStayInTheirOwnNode) {
    auto db = NewClient(queue);
    auto check = db->GetReference("Varkun/UserCheck");
    // Unescaped, "a/b" would become two levels, "../Scores" would hold a separator, and the empty
    // name and the line break would be refused as keys. "%2F" checks that text which already looks
    // like an escape is not mistaken for a slash.
    const std::vector<std::string> names = {"Ali Veli", "../Scores", "a/b", "Çağrı", "%2F", "", "x\ny"};
    for (const auto& n : names) check.Child(EscapeKey(n)).SetValue(n);
    ReadResult r = Read(queue, check);
    ASSERT_TRUE(r.Succeeded()) << r.error;
    // An equal count shows that no two names were folded into the same key and that none was split
    // or lost.
    ASSERT_EQ(r.snapshot.ChildrenCount(), names.size());
    // Each node stores its raw name as its value, so unescaping the key has to give back that very
    // text.
    for (const auto& child : r.snapshot.Children()) EXPECT_EQ(UnescapeKey(child.Key()), child.Text());
    EXPECT_FALSE(Read(queue, db->GetReference("Varkun/Scores")).snapshot.Exists());
}

// Clients opened on the same folder use the same file, and that is how they share a tree. The
// queue is passed by address and has to outlive the client; the tests declare a second queue ahead
// of its client, so it is destroyed later.
std::shared_ptr<TreeDatabase> MakeEmbedded(const std::filesystem::path& folder, MainThreadQueue& queue) {
    EmbeddedTreeOptions o;
    o.file = folder / "store.db";
    o.queue = &queue;
    auto db = EmbeddedTreeDatabase::Open(o);
    EXPECT_TRUE(db->IsOpen()) << db->OpenError();
    return db;
}

// This runs the whole contract once per listed factory. Another client is covered by adding its
// own instantiation with its own NamedFactory, without touching the tests.
INSTANTIATE_TEST_SUITE_P(Embedded, TreeDatabaseContract, ::testing::Values(NamedFactory{"Embedded", MakeEmbedded}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeKeys, EscapeIsIdentityOnNamesAndInvertible) {
    struct Case {
        std::string text;
        std::string key;
    };
    // The empty text becomes a lone "%", which cannot clash with a real percent sign because that
    // one is written "%25". Valid UTF-8 letters stay as they are, while the stray byte 0xFF is
    // escaped. The text with a zero byte needs its length of 5, or it would end at "nul".
    const std::vector<Case> cases = {
        {"Ali", "Ali"},
        {"Çağrı İnegöl ıI", "Çağrı İnegöl ıI"},
        {"alix.xveli", "alix.xveli"},
        {"a/b", "a%2Fb"},
        {"100%", "100%25"},
        {"", "%"},
        {"tab\there", "tab%09here"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"\x7f", "%7F"},
        {"bad\xffutf8", "bad%FFutf8"},
        {"%", "%25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EscapeKey(c.text), c.key);
        // An empty reason means the key is acceptable, so whatever the input was, its escaped form
        // can be used in a path.
        EXPECT_EQ(KeyError(EscapeKey(c.text)), "");
        EXPECT_EQ(UnescapeKey(c.key), c.text);
    }
    EXPECT_EQ(UnescapeKey("50%zz"), "50%zz");  // malformed escapes stay as written
}

TEST(TreeKeys, PathsParseAndNest) {
    // One slash at either end is dropped and makes no empty key, unlike a double slash in the
    // middle, which the contract tests expect to be refused.
    const TreePath p = TreePath::Parse("/Varkun/Scores/u1/");
    ASSERT_TRUE(p.Valid());
    EXPECT_EQ(p.Text(), "Varkun/Scores/u1");
    EXPECT_EQ(p.Key(), "u1");
    EXPECT_EQ(p.Parent().Text(), "Varkun/Scores");
    EXPECT_TRUE(TreePath::Parse("Varkun").Contains(p));
    // Containment goes by whole keys: "Varkun/Score" is the beginning of the text
    // "Varkun/Scores/u1", but Score and Scores are different nodes.
    EXPECT_FALSE(TreePath::Parse("Varkun/Score").Contains(p));
    // A default path has no keys and stands for the root, which contains any valid path.
    EXPECT_TRUE(TreePath().Contains(p));
    std::string deep;
    // The loop includes its upper bound, so it builds one key more than the limit. The slash at
    // the end adds no key, as shown above, so the depth alone makes this path invalid.
    for (size_t i = 0; i <= kMaxPathDepth; ++i) deep += "k/";
    EXPECT_FALSE(TreePath::Parse(deep).Valid());
}

}  // namespace
}  // namespace platform
