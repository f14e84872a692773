// What the embedded store adds to the contract: the file, other processes,
// broken files and a full store.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/engine/log.h"
#include "platform/services/embedded_tree_database.h"
#include "services_test_support.h"

namespace platform {
namespace {

using nlohmann::json;
using testing::Read;
using testing::TempDir;
using testing::Write;

// Exercises the embedded tree store on real files: reopening, first start, a second process, file
// locks, broken or removed files and a size limit. Most tests open their stores here, with a fixed
// clock and a queue that the test owns and drains. Several check their result through another
// store on the same file, which shows what was committed and not what one connection remembers.
// The failure cases look for the reason in the error text, and those about a full store also check
// that earlier data is intact.
std::shared_ptr<EmbeddedTreeDatabase> OpenStore(const std::filesystem::path& file, MainThreadQueue& queue,
                                                int64_t maxBytes = 0) {
    EmbeddedTreeOptions o;
    o.file = file;
    o.queue = &queue;
    o.maxStoreBytes = maxBytes;
    o.clock = [] { return int64_t{1700000000000}; };
    return EmbeddedTreeDatabase::Open(o);
}

TEST(EmbeddedTreeDatabase, KeepsTheTreeAcrossReopenInAPrivateFile) {
    TempDir dir;
    MainThreadQueue queue;
    {
        auto db = OpenStore(dir / "store.db", queue);
        ASSERT_TRUE(db->IsOpen()) << db->OpenError();
        // Neither write is waited for and the queue is not drained, so both must have reached the
        // file by the time the store is closed.
        db->GetReference("Varkun/Settings/Versiyon").SetValue("1.4");
        db->GetReference("TimeSetter/Time").SetServerTimestamp();
    }
    auto db = OpenStore(dir / "store.db", queue);
    EXPECT_EQ(Read(queue, db->GetReference("Varkun/Settings/Versiyon")).snapshot.Text(), "1.4");
    EXPECT_EQ(Read(queue, db->GetReference("TimeSetter/Time")).snapshot.Text(), "1700000000000");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "store.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A new store starts with its operator's settings; a store holding anything
// keeps what it holds (an operator's newer version is not put back).
TEST(EmbeddedTreeDatabase, OnlyANewStoreStartsWithTheInitialTree) {
    TempDir dir;
    MainThreadQueue queue;
    // Each opening offers the same initial tree again, so only the state of the file decides
    // whether it is used.
    auto open = [&] {
        EmbeddedTreeOptions o;
        o.file = dir / "store.db";
        o.queue = &queue;
        o.initialTree = {{"Varkun", {{"Settings", {{"Versiyon", "1.0"}}}}}};
        return EmbeddedTreeDatabase::Open(o);
    };
    {
        auto db = open();
        ASSERT_TRUE(db->IsOpen()) << db->OpenError();
        EXPECT_EQ(Read(queue, db->GetReference("Varkun/Settings/Versiyon")).snapshot.Text(), "1.0");
        db->GetReference("Varkun/Settings/Versiyon").SetValue("1.1");
        db->GetReference("Varkun/Bests/x").SetValue(3);
    }
    auto db = open();
    // "1.0" was offered again at this opening; the stored "1.1" must win.
    EXPECT_EQ(Read(queue, db->GetReference("Varkun/Settings/Versiyon")).snapshot.Text(), "1.1");
    // Writing null removes the node with all below it. Varkun/Bests/x stays, so the file still
    // holds something when it is opened again.
    db->GetReference("Varkun/Settings").SetValue(nullptr);
    // Removed by its operator, the setting stays removed: the store is not new.
    auto again = open();
    EXPECT_FALSE(Read(queue, again->GetReference("Varkun/Settings/Versiyon")).snapshot.Exists());
}

// The child process waits on a pipe, writes one notice and exits. The parent, listening on its own
// connection, must hear of it through the file alone.
TEST(EmbeddedTreeDatabase, AnotherProcessReachesThisProcessListeners) {
    TempDir dir;
    // go[0] is the read end and go[1] the write end. The single byte sent later holds the child
    // back until the parent's listener has heard the empty state.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Fork before this process opens the store: a connection must not cross a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        // Blocks until the parent writes. Should the parent end first, read returns 0 and the
        // child reports failure instead of hanging; this works only because the child closed its
        // own copy of the write end above.
        const bool released = ::read(go[0], &byte, 1) == 1;
        MainThreadQueue own;
        auto other = OpenStore(dir / "store.db", own);
        bool ok = released && other->IsOpen();
        other->GetReference("Varkun/Notice").UpdateChildren({{"Name", "Ali"}, {"Type", 22}},
                                                            [&](const TaskResult& r) { ok = ok && r.Succeeded(); });
        own.Drain();
        // Ends the child on the spot. Returning would run the rest of the test program a second
        // time and destroy this copy of `dir`, whose folder the parent is still using.
        _exit(ok ? 0 : 1);
    }
    ::close(go[0]);
    MainThreadQueue queue;
    auto db = OpenStore(dir / "store.db", queue);
    std::vector<json> heard;
    db->GetReference("Varkun/Notice").AddValueListener([&](const ValueEvent& e) { heard.push_back(e.snapshot.Value()); });
    queue.Drain();
    // A new listener first hears the present value, which is null as nothing has been written yet.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].is_null());

    // Sent only after the first event, so the child's write must arrive as a second one.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = 0;
    // Once the child has exited with 0 its write has succeeded, so the parent does not look for it
    // too early.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The parent finds the change while draining, with no signal from the child. Up to three
    // drains are allowed, and the loop stops once the second event is there.
    for (int frame = 0; frame < 3 && heard.size() < 2; ++frame) queue.Drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], json({{"Name", "Ali"}, {"Type", 22}}));
}

// The POSIX locks this process holds on `file`, as the kernel lists them. The
// list is read in pieces while other processes take and drop locks, so one
// reading can show a lock twice or miss one: each lock is counted once, over
// a few readings.
int LocksHeld(const std::filesystem::path& file) {
    struct stat st {};
    // -1 marks a file that cannot be examined, so it is not taken for one without locks.
    if (::stat(file.c_str(), &st) != 0) return -1;
    const std::string pid = std::to_string(::getpid());
    // The device field has the form major:minor:inode. With the colon included, inode 23 does not
    // match a field that ends in 123.
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::set<std::string> held;  // mode and byte range
    for (int reading = 0; reading < 3; ++reading) {
        std::ifstream in("/proc/locks");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string number, kind, advisory, mode, owner, device, start, end;
            // A line looks like "1: POSIX ADVISORY READ 4321 08:01:5678 128 128". A waiter has
            // "->" as its second word and its other fields one place further on, so the kind is
            // read and tested before the rest.
            fields >> number >> kind;
            if (kind == "->") continue;  // a waiter holds nothing yet
            fields >> advisory >> mode >> owner >> device >> start >> end;
            // The size test must come first: the sizes are unsigned, so with a shorter field the
            // subtraction would wrap round and compare would throw.
            if (kind == "POSIX" && owner == pid && device.size() > inode.size() &&
                device.compare(device.size() - inode.size(), inode.size(), inode) == 0)
                held.insert(mode + " " + start + " " + end);
        }
    }
    return static_cast<int>(held.size());
}

// POSIX locks belong to a process and a file, so closing any descriptor of that file drops them
// all, including those another connection relies on. The test therefore opens and closes further
// stores and counts the locks each time.
TEST(EmbeddedTreeDatabase, AConnectionKeepsItsLocksWhenAnotherOpensTheSameFile) {
    // Another process decides from these locks whether it is the last user and
    // may fold and remove the write-ahead log; losing them loses writes.
    TempDir dir;
    MainThreadQueue queue;
    auto first = OpenStore(dir / "store.db", queue);
    ASSERT_TRUE(first->IsOpen()) << first->OpenError();
    // Makes the connection use the file before its locks are counted.
    ASSERT_TRUE(Write(queue, [&](WriteCallback cb) { first->GetReference("Varkun/A").SetValue(1, std::move(cb)); }).Succeeded());
    const int held = LocksHeld(dir / "store.db");
    ASSERT_GT(held, 0);
    // `second` is closed at the end of each round, so the second round opens the file after a
    // complete open and close.
    for (int i = 0; i < 2; ++i) {
        auto second = OpenStore(dir / "store.db", queue);
        ASSERT_TRUE(second->IsOpen()) << second->OpenError();
        EXPECT_EQ(Read(queue, second->GetReference("Varkun/A")).snapshot.Value(), json(1));
        // At least as many and not exactly as many, since the later connection may hold locks of
        // its own.
        EXPECT_GE(LocksHeld(dir / "store.db"), held) << "after opening connection " << i + 2;
    }
    EXPECT_GE(LocksHeld(dir / "store.db"), held) << "after the later connections closed";
}

TEST(EmbeddedTreeDatabase, BrokenFilesAnswerFaultedWithTheReason) {
    TempDir dir;
    {
        std::ofstream(dir / "garbage.db") << std::string(8192, 'x');
        std::ofstream(dir / "plain-file") << "not a folder";
        sqlite3* foreign = nullptr;
        sqlite3_open((dir / "foreign.db").c_str(), &foreign);
        // A sound database marked with application id 7, so it has to be refused for its mark and
        // not for any damage.
        sqlite3_exec(foreign, "PRAGMA application_id=7; CREATE TABLE t(x);", nullptr, nullptr, nullptr);
        sqlite3_close(foreign);
    }
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* reason;  // part of the error text
    };
    const std::vector<Case> cases = {
        {"not a database", dir / "garbage.db", "file is not a database"},
        {"folder is a file", dir / "plain-file" / "store.db", "cannot open"},
        {"another application's database", dir / "foreign.db", "another application"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainThreadQueue queue;
        LogCapture log;
        auto db = OpenStore(c.file, queue);
        EXPECT_FALSE(db->IsOpen());
        EXPECT_NE(db->OpenError().find(c.reason), std::string::npos) << db->OpenError();

        std::optional<Readiness> ready;
        // There is no drain of its own here: the readiness answer must have come by the time Read
        // returns.
        db->CheckReadiness([&](Readiness r) { ready = r; });
        ReadResult read = Read(queue, db->GetReference("Varkun"));
        EXPECT_EQ(ready, Readiness::Unavailable);
        EXPECT_TRUE(read.Faulted());
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;

        TaskResult write = Write(queue, [&](WriteCallback cb) { db->GetReference("Varkun/x").SetValue(1, cb); });
        EXPECT_TRUE(write.Faulted());
        db->GetReference("Varkun/x").SetValue(1);  // without a completion the failure is logged
        std::vector<ValueEvent> events;
        db->GetReference("Varkun/Notice").AddValueListener([&](const ValueEvent& e) { events.push_back(e); });
        queue.Drain();
        EXPECT_TRUE(log.ContainsSubstring("write to \"Varkun/x\" failed"));
        // A listener on a store that did not open hears one event carrying the reason, and is not
        // left in silence.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].error.find(c.reason), std::string::npos) << events[0].error;
    }
    // The garbage file was not overwritten.
    EXPECT_EQ(std::filesystem::file_size(dir / "garbage.db"), 8192u);
}

TEST(EmbeddedTreeDatabase, StoreFileRemovedWhileOpenIsNotASilentSuccess) {
    TempDir dir;
    MainThreadQueue queue;
    auto db = OpenStore(dir / "store.db", queue);
    ASSERT_TRUE(Write(queue, [&](WriteCallback cb) { db->GetReference("Varkun/a").SetValue(1, cb); }).Succeeded());
    // On POSIX systems a removed file lives on for those who have it open, so SQLite could go on
    // committing to a file that no later opening would find. The store has to notice this and
    // refuse reads as well as writes.
    std::filesystem::remove(dir / "store.db");
    TaskResult write = Write(queue, [&](WriteCallback cb) { db->GetReference("Varkun/a").SetValue(2, cb); });
    EXPECT_TRUE(write.Faulted());
    EXPECT_NE(write.error.find("removed or replaced"), std::string::npos) << write.error;
    EXPECT_TRUE(Read(queue, db->GetReference("Varkun/a")).Faulted());
}

TEST(EmbeddedTreeDatabase, FullStoreRefusesTheWriteAndKeepsEarlierData) {
    TempDir dir;
    MainThreadQueue queue;
    auto db = OpenStore(dir / "store.db", queue, 64 * 1024);
    ASSERT_TRUE(db->IsOpen()) << db->OpenError();
    auto scores = db->GetReference("Varkun/Scores");
    ASSERT_TRUE(Write(queue, [&](WriteCallback cb) { scores.Child("u1").SetValue({{"Level", 7}}, cb); }).Succeeded());

    json big = json::object();
    // 2000 names of 100 bytes make 200,000 bytes before any other data, about three times the
    // limit of 64 * 1024 = 65,536.
    for (int i = 0; i < 2000; ++i) big["p" + std::to_string(i)] = {{"Name", std::string(100, 'n')}, {"Level", i}};
    TaskResult r = Write(queue, [&](WriteCallback cb) { scores.UpdateChildren(big, cb); });
    ASSERT_TRUE(r.Faulted());
    EXPECT_NE(r.error.find("full"), std::string::npos) << r.error;

    ReadResult after = Read(queue, scores);
    ASSERT_TRUE(after.Succeeded()) << after.error;
    // None of p0 to p1999 may be left behind: the update is one write and is undone as a whole.
    EXPECT_EQ(after.snapshot.Value(), json({{"u1", {{"Level", 7}}}}));
}

// A batch that fills the store: the write that does not fit fails alone, the
// writes before and after it in the same batch are committed.
TEST(EmbeddedTreeDatabase, ABatchThatFillsTheStoreLosesOnlyTheWriteThatDoesNotFit) {
    TempDir dir;
    MainThreadQueue queue;
    auto db = OpenStore(dir / "store.db", queue, 64 * 1024);
    ASSERT_TRUE(db->IsOpen()) << db->OpenError();
    json big = json::object();
    for (int i = 0; i < 2000; ++i) big["p" + std::to_string(i)] = {{"Name", std::string(100, 'n')}, {"Level", i}};
    // The batch entries point at these values and do not own them, so they must live until
    // ApplyBatch returns.
    const json seven = 7, eight = 8;
    std::vector<TreeBatchWrite> batch(4);
    batch[0].path = TreePath::Parse("Varkun/Scores/u1/Level");
    batch[0].value = &seven;
    batch[1].kind = TreeBatchWrite::Kind::Update;
    batch[1].path = TreePath::Parse("Varkun/Scores");
    batch[1].value = &big;
    batch[2].kind = TreeBatchWrite::Kind::Timestamp;
    batch[2].path = TreePath::Parse("TimeSetter/Time");
    batch[3].path = TreePath::Parse("Varkun/Scores/u2/Level");
    batch[3].value = &eight;
    // This entry depends on entry 0: u1/Level must be 7 when it is applied. It can succeed only if
    // the failure of entry 1 did not undo what came before it.
    batch[3].expect = {{TreePath::Parse("Varkun/Scores/u1/Level"), seven}};
    // Results come back in the entries themselves: each `error` is empty on success, so one entry
    // can fail without hiding the outcome of the others.
    db->ApplyBatch(batch);
    EXPECT_EQ(batch[0].error, "");
    EXPECT_NE(batch[1].error.find("full"), std::string::npos) << batch[1].error;
    EXPECT_EQ(batch[2].error, "");
    EXPECT_EQ(batch[3].error, "");

    auto other = OpenStore(dir / "store.db", queue);  // what another connection finds committed
    EXPECT_EQ(Read(queue, other->GetReference("Varkun/Scores")).snapshot.Value(),
              json({{"u1", {{"Level", 7}}}, {"u2", {{"Level", 8}}}}));
    EXPECT_EQ(Read(queue, other->GetReference("TimeSetter/Time")).snapshot.Text(), "1700000000000");
}

TEST(EmbeddedTreeDatabase, ManyListenersAndClientsOnOneFileStayConsistent) {
    // Several clients in one process writing the shared slot: every listener
    // ends on the last value written, whoever wrote it.
    TempDir dir;
    MainThreadQueue queue;
    std::vector<std::shared_ptr<EmbeddedTreeDatabase>> clients;
    std::vector<json> last(4);
    for (int i = 0; i < 4; ++i) {
        clients.push_back(OpenStore(dir / "store.db", queue));
        clients.back()->GetReference("Varkun/Notice").AddValueListener(
            [&last, i](const ValueEvent& e) { last[static_cast<size_t>(i)] = e.snapshot.Value(); });
    }
    // The clients take turns: round % 4 gives 0, 1, 2, 3 and again 0, 1, 2, 3. The last value, 7,
    // comes from client 3, so the other three must learn it from a connection that is not their
    // own.
    for (int round = 0; round < 8; ++round) {
        clients[static_cast<size_t>(round % 4)]->GetReference("Varkun/Notice").UpdateChildren({{"Type", round}});
        queue.Drain();
    }
    // Gives each client a few more drains in which to notice what another connection has
    // committed.
    for (int frame = 0; frame < 3; ++frame) queue.Drain();
    for (const auto& v : last) EXPECT_EQ(v, json({{"Type", 7}}));
}

}  // namespace
}  // namespace platform
