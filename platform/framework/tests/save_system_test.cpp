// The save system: round trip through the profile file, priorities, late
// registration, corrupt and wrong-shaped files, profile changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/framework/save_system.h"

using namespace platform;

namespace {

// One log shared by every Counter, holding save and load calls in the order they happen; the
// fixture clears it before each test.
std::vector<std::string> order;

struct Counter : ISaveable {
    std::string name;
    int value = 0;
    int loads = 0;
    bool gotNone = false;
    explicit Counter(std::string n) : name(std::move(n)) {}
    std::string GetUniqueName() override { return name; }
    std::string GetSaveDataType() override { return "Counter"; }
    // The type name is not part of this data; it comes from GetSaveDataType, and OnLoad checks it
    // before reading the value.
    std::optional<nlohmann::json> GetSaveData() override {
        order.push_back("save " + name);
        return nlohmann::json{{"value", value}};
    }
    void ResetData() override { value = 0; }
    // A null pointer means that nothing is stored under this name. That case, a foreign type and a
    // missing "value" member all end in 0, so old state does not survive a load.
    void OnLoad(const SaveData* data) override {
        order.push_back("load " + name);
        ++loads;
        gotNone = data == nullptr;
        value = data && data->type == "Counter" ? data->data.value("value", 0) : 0;
    }
};

struct Saves : ::testing::Test {
    std::filesystem::path folder;
    // One instance serves the whole process, so the fixture resets it on both sides of a test.
    SaveSystem& saves = SaveSystem::Instance();
    Saves() {
        // Seed and test name together give every test its own folder. It is removed first in case
        // an earlier run ended before its cleanup.
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-saves-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        saves.Reset();
        saves.SetFolder(folder);
        order.clear();
    }
    ~Saves() override {
        saves.Reset();
        std::filesystem::remove_all(folder);
    }
};

}  // namespace

TEST_F(Saves, RoundTripByPriorityKeepsRecordsOfAbsentSaveables) {
    Counter low("low"), high("high"), gone("gone");
    // Priorities decide the order, highest first: 50, 25, 10. They are registered as 25, 50, 10,
    // so registration order would fail the check below.
    saves.Register(low, 25);
    saves.Register(high, 50);
    saves.Register(gone, 10);
    low.value = 3;
    high.value = 7;
    gone.value = 9;
    ASSERT_TRUE(saves.Save());
    EXPECT_EQ(order, (std::vector<std::string>{"save high", "save low", "save gone"}));
    saves.Unregister(gone);

    // Zeroed so that the values checked after the load can come from nowhere but the stored
    // records.
    low.value = high.value = 0;
    order.clear();
    EXPECT_TRUE(saves.Load());
    EXPECT_EQ(order, (std::vector<std::string>{"load high", "load low"}));
    EXPECT_EQ(low.value, 3);
    EXPECT_EQ(high.value, 7);

    // Saving without "gone" registered keeps its record in the file.
    ASSERT_TRUE(saves.Save());
    auto stored = saves.Stored("gone");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data["value"], 9);

    // A saveable registered after the load gets its record at once.
    Counter late("gone");
    // Records are matched by unique name, so this new object inherits what the first "gone" saved.
    // OnLoad runs inside Register, and no second Load is needed.
    saves.Register(late);
    EXPECT_EQ(late.value, 9);
    saves.ResetAll();
    // No value can be negative here, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(late.value + low.value + high.value, 0);
}

TEST_F(Saves, TheOnLoadLimitDeliversOnlyOnce) {
    Counter limited("limited"), open("open");
    saves.Register(limited, 0, true);
    saves.Register(open);
    // Nothing has been saved yet, but a load still calls OnLoad with null, which is why the
    // unlimited saveable counts two loads.
    saves.Load();
    saves.Load();
    EXPECT_EQ(limited.loads, 1);
    EXPECT_EQ(open.loads, 2);
}

TEST_F(Saves, CorruptOrWrongShapedFilesAreNoDataAndAreKeptAside) {
    // In turn: not JSON, an array at the top, records as an array, no format, a record without a
    // type, and an empty file.
    const char* bad[] = {"{not json", "[1,2,3]", R"({"format":1,"records":[]})", R"({"records":{}})",
                         R"({"format":1,"records":{"c":{"data":1}}})", ""};
    for (const char* text : bad) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteFileAtomic(saves.ProfileFile(0), std::string(text)));
        saves.SetFolder(folder);  // forget what was read before
        Counter c("c");
        // A value other than 0, so the check below shows that OnLoad really overwrote it.
        c.value = 5;
        saves.Register(c);
        LogCapture log;
        EXPECT_FALSE(saves.Load()) << text;
        EXPECT_TRUE(c.gotNone) << text;
        EXPECT_EQ(c.value, 0);
        EXPECT_TRUE(log.ContainsSubstring("is ignored because")) << text;
        auto aside = saves.ProfileFile(0);
        // Appending with += extends the file name itself, whereas / would add a new path level.
        // The copy must hold the rejected text unchanged.
        aside += ".corrupt";
        EXPECT_EQ(ReadFile(aside), std::string(text));
        // The next save writes a good file again.
        c.value = 4;
        EXPECT_TRUE(saves.Save());
        c.value = 0;
        EXPECT_TRUE(saves.Load());
        EXPECT_EQ(c.value, 4);
        // The saveable ends with this round of the loop and was registered by reference, so it is
        // taken out first; the next round registers a new one under the same name.
        saves.Unregister(c);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(Saves, AFailedWriteIsReportedAndLeavesTheOldFile) {
    Counter c("c");
    saves.Register(c);
    c.value = 1;
    ASSERT_TRUE(saves.Save());
    // Returning false fails that step. Letting everything but the rename pass makes the save break
    // at the point where the new file would replace the old one.
    SetFileFaultHook([](const char* step, const std::filesystem::path&) { return std::string(step) != "rename"; });
    c.value = 2;
    LogCapture log;
    EXPECT_FALSE(saves.Save());
    // The hook is global, so it is removed before further file work and before other tests run.
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(log.ContainsSubstring("could not be written"));
    // Setting the folder again drops what was read before, so the load has to go to the disk. The
    // object holds 2 by now, so a 1 can only be the old file's value.
    saves.SetFolder(folder);
    EXPECT_TRUE(saves.Load());
    EXPECT_EQ(c.value, 1);
}

TEST_F(Saves, ChangingTheProfileAnnouncesItAndLoadsTheOtherProfile) {
    Counter c("c");
    saves.Register(c);
    c.value = 11;
    saves.Save();
    std::vector<std::pair<int, int>> changes;
    saves.EventProfileChanged.Add([&](int from, int to) {
        changes.push_back({from, to});
        // The event fires after the switch, so a handler that asks for the active profile gets the
        // new one.
        EXPECT_EQ(saves.ActiveProfile(), to);
    });
    saves.SetProfile(1);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_TRUE(c.gotNone);  // nothing stored in profile 1 yet
    c.value = 22;
    saves.Save();
    saves.SetProfile(1);  // already active: nothing
    EXPECT_EQ(changes.size(), 1u);
    saves.SetProfile(0);
    // The 11 was saved before the first switch and the 22 while profile 1 was active, so going
    // back and forth shows that neither save touched the other profile.
    EXPECT_EQ(c.value, 11);
    saves.SetProfile(1);
    EXPECT_EQ(c.value, 22);
    // The profile deleted here is the active one, and its file goes all the same.
    EXPECT_TRUE(saves.DeleteProfile(1));
    EXPECT_FALSE(std::filesystem::exists(saves.ProfileFile(1)));
}
