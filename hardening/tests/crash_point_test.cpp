// Every file writer killed at each of its write, flush and rename calls in
// turn (the embedded store also at each lock change and barrier of its
// shared-memory index), and at each step of the atomic write: afterwards its
// file reads back as the old or the new version, never neither and never
// corrupt. The store also with a second client holding it open meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crash_points.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "writers.h"

using hardening::Writer;

namespace {

class CrashPoints : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Log::SetMinimumLevel(platform::LogLevel::Error);
        crash::CountSharedMemorySteps();
    }
    void TearDown() override {
        platform::Log::SetMinimumLevel(platform::LogLevel::Info);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path Fresh(const Writer& w) {
        std::filesystem::remove_all(folder);
        folder = hardening::FreshFolder("crash-" + std::to_string(std::hash<std::string>{}(w.name)));
        w.writeOld(folder);
        return folder;
    }
    std::filesystem::path folder;
};

int SharedMemorySteps(const std::string& kinds) {
    return static_cast<int>(std::count_if(kinds.begin(), kinds.end(), [](char k) { return k == 'l' || k == 'b'; }));
}

const char* kHookStep = nullptr;
bool KillAtHookStep(const char* step, const std::filesystem::path&) {
    if (kHookStep && std::string_view(step) == kHookStep) ::kill(::getpid(), SIGKILL);
    return true;
}

}  // namespace

TEST_F(CrashPoints, EveryWriteFlushAndRenameCallOfEveryWriter) {
    for (const Writer& w : hardening::AllWriters()) {
        SCOPED_TRACE(w.name);
        Fresh(w);
        ASSERT_EQ(w.state(folder), "old");
        std::string kinds;
        const int points = crash::CountPoints([&] { return w.writeNew(folder); }, &kinds);
        ASSERT_GT(points, 0);
        ASSERT_EQ(w.state(folder), "new");  // the counting run wrote it whole
        bool sawOld = false, sawNew = false;
        int litter = 0;
        for (int point = 1; point <= points; ++point) {
            SCOPED_TRACE("killed at call " + std::to_string(point) + " of " + std::to_string(points));
            Fresh(w);
            std::string why;
            ASSERT_TRUE(crash::RunKilledAt(point, [&] { return w.writeNew(folder); }, why)) << why;
            const std::string state = w.state(folder);
            EXPECT_TRUE(state == "old" || state == "new") << state;
            sawOld = sawOld || state == "old";
            sawNew = sawNew || state == "new";
            // A crash after the temporary file was made leaves it behind. Swept here
            // as a restart would find it: the child's temporary names repeat the
            // parent's (forked generator state), which a real restart does not.
            for (const auto& file : hardening::Litter(folder)) {
                std::filesystem::remove(file);
                ++litter;
            }
            // The writer works again after the crash and leaves the new version.
            ASSERT_TRUE(w.writeNew(folder));
            EXPECT_EQ(w.state(folder), "new");
        }
        // A kill before the replacing call keeps the old file, after it the new one.
        EXPECT_TRUE(sawOld);
        EXPECT_TRUE(sawNew);
        // Every kind of step was among the kill points.
        EXPECT_NE(kinds.find('w'), std::string::npos);
        EXPECT_NE(kinds.find('f'), std::string::npos);
        if (w.name != "tree store") {  // the store journals; it never renames
            EXPECT_NE(kinds.find('r'), std::string::npos);
        } else {  // but it locks and fences its shared-memory index
            EXPECT_NE(kinds.find('l'), std::string::npos);
            EXPECT_NE(kinds.find('b'), std::string::npos);
        }
        std::printf("[ crash    ] %-12s %3d kill points (%d in shared memory: %s), %d left a temporary file\n",
                    w.name.c_str(), points, SharedMemorySteps(kinds),
                    kinds.size() > 40 ? (kinds.substr(0, 40) + "...").c_str() : kinds.c_str(), litter);
    }
}

// Another program has the store open while the writer dies: it reads the
// old or the new record (the same one a client opened afterwards reads), and
// both can still write.
TEST_F(CrashPoints, TreeStoreKilledWhileAnotherClientHoldsIt) {
    Writer w;
    for (const Writer& each : hardening::AllWriters())
        if (each.name == "tree store") w = each;
    ASSERT_EQ(w.name, "tree store");
    // The second client lives in its own process, forked before this one opens the store.
    auto serve = [this](const std::string& command) -> std::string {
        static std::unique_ptr<hardening::StoreClient> client;
        if (command == "open") client = std::make_unique<hardening::StoreClient>(folder);
        if (!client) return "not open";
        if (command == "probe") return client->Probe("holder") ? "written" : "refused";
        return client->State();
    };
    Fresh(w);
    std::string kinds;
    int points = 0;
    {
        crash::Helper holder(serve);
        ASSERT_EQ(holder.Ask("open"), "old");
        points = crash::CountPoints([&] { return w.writeNew(folder); }, &kinds);
        ASSERT_GT(points, 0);
        EXPECT_EQ(holder.Ask("state"), "new");
    }
    bool sawOld = false, sawNew = false;
    for (int point = 1; point <= points; ++point) {
        SCOPED_TRACE("killed at call " + std::to_string(point) + " of " + std::to_string(points));
        Fresh(w);
        crash::Helper holder(serve);
        ASSERT_EQ(holder.Ask("open"), "old");
        std::string why;
        ASSERT_TRUE(crash::RunKilledAt(point, [&] { return w.writeNew(folder); }, why)) << why;
        const std::string held = holder.Ask("state");
        EXPECT_TRUE(held == "old" || held == "new") << held;
        EXPECT_EQ(w.state(folder), held);  // a client opened now
        sawOld = sawOld || held == "old";
        sawNew = sawNew || held == "new";
        EXPECT_EQ(holder.Ask("probe"), "written");
        EXPECT_TRUE(hardening::StoreClient(folder).Probe("fresh"));
        ASSERT_TRUE(w.writeNew(folder));
        EXPECT_EQ(holder.Ask("state"), "new");
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    EXPECT_GT(SharedMemorySteps(kinds), 0);
    std::printf("[ crash    ] tree store, held open by another client: %d kill points (%d in shared memory)\n", points,
                SharedMemorySteps(kinds));
}

TEST_F(CrashPoints, EveryStepOfTheAtomicWrite) {
    platform::SetFileFaultHook(KillAtHookStep);
    for (const Writer& w : hardening::AllWriters()) {
        if (!hardening::UsesAtomicWrite(w)) continue;
        SCOPED_TRACE(w.name);
        for (const char* step : {"open", "write", "flush", "rename", "syncdir"}) {
            SCOPED_TRACE(step);
            Fresh(w);
            const int status = crash::RunInChild([&] {
                kHookStep = step;
                w.writeNew(folder);
                return 0;  // not reached: the hook kills at the step
            });
            EXPECT_EQ(status, -1);
            // Killed before the rename the old file stays; at the folder sync it is already replaced.
            EXPECT_EQ(w.state(folder), std::string_view(step) == "syncdir" ? "new" : "old");
        }
    }
    platform::SetFileFaultHook(nullptr);
}

// The harness itself: a writer that rewrites its file in place is caught.
TEST_F(CrashPoints, CatchesAWriterThatRewritesInPlace) {
    folder = hardening::FreshFolder("crash-in-place");
    const std::filesystem::path file = folder / "data.txt";
    const std::string oldText(64, 'o'), newText(4096, 'n');
    auto write = [&](const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    };
    ASSERT_TRUE(write(oldText));
    const int points = crash::CountPoints([&] { return write(newText); });
    ASSERT_GE(points, 1);
    int neither = 0;
    for (int point = 1; point <= points; ++point) {
        ASSERT_TRUE(write(oldText));
        std::string why;
        ASSERT_TRUE(crash::RunKilledAt(point, [&] { return write(newText); }, why)) << why;
        const std::optional<std::string> left = platform::ReadFile(file);
        neither += !left || (*left != oldText && *left != newText);
    }
    EXPECT_EQ(neither, points);  // a torn write in place leaves a half-new file every time
}
