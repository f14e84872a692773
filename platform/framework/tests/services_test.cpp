// The framework's small services: time layers, singleton, global ids, the
// object pool, localised texts, the sound player and the database loader.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/database.h"
#include "platform/framework/general_settings.h"
#include "platform/framework/global_id.h"
#include "platform/framework/localization.h"
#include "platform/framework/object_pool.h"
#include "platform/framework/singleton.h"
#include "platform/framework/sound.h"
#include "platform/framework/time_layers.h"

using namespace platform;

namespace {
struct Manager : Singleton<Manager> {
    int woke = 0;
    bool sawItself = false;
    void Awake() override {
        ++woke;
        // Calling Instance from within Awake must find this very object. That needs the instance
        // to be recorded before Awake runs; otherwise the call would start making another one.
        sawItself = &Instance() == this;
    }
};
}  // namespace

TEST(TimeLayers, LayersMultiplyIntoTheWorldTimeScale) {
    World world;
    // The layers are static and outlive a world, so the test resets them at the start and at the
    // end; a factor left over would slow the worlds of later tests.
    TimeLayers::Reset();
    TimeLayers::SetTimeScale(0.5f, 200);
    EXPECT_DOUBLE_EQ(world.TimeScale(), 0.5);
    // The factors multiply: 0.5 * 0.25 = 0.125. Putting layer 80 back to 1 later leaves the 0.5 of
    // layer 200 in force.
    TimeLayers::SetTimeScale(0.25f, 80);
    EXPECT_DOUBLE_EQ(world.TimeScale(), 0.125);
    // A layer that was never set reads as 1, the factor that changes nothing.
    EXPECT_FLOAT_EQ(TimeLayers::GetTimeScale(201), 1.0f);
    TimeLayers::SetTimeScale(1.0f, 80);  // the hit pause ends: only its own factor goes
    EXPECT_DOUBLE_EQ(world.TimeScale(), 0.5);
    // A negative scale counts as 0, so the product stops time instead of running it backwards.
    TimeLayers::SetTimeScale(-3.0f, 202);
    EXPECT_DOUBLE_EQ(world.TimeScale(), 0.0);
    TimeLayers::Reset();
    EXPECT_DOUBLE_EQ(world.TimeScale(), 1.0);
    // Game time follows the product.
    TimeLayers::SetTimeScale(0.5f, 201);
    world.Step(0.25);
    // 0.25 * 0.5 = 0.125, and all three numbers are exact in binary.
    EXPECT_DOUBLE_EQ(world.GameTime(), 0.125);
    TimeLayers::Reset();
}

TEST(Singleton, OneInstanceKeptAcrossLoadsAndRecreatedAfterDestroy) {
    World world;
    world.RegisterScene("next", [](World& w) { w.CreateObject("scenery"); });
    // Exists just asks, while Instance creates the object when there is none, so this check has to
    // come first.
    EXPECT_FALSE(Manager::Exists());
    Manager& first = Manager::Instance();
    EXPECT_EQ(&Manager::Instance(), &first);
    EXPECT_EQ(first.woke, 1);
    EXPECT_TRUE(first.sawItself);
    world.LoadScene("next");
    EXPECT_EQ(Manager::InstanceOrNull(), &first);
    // From here on the first reference dangles and must not be used; the next call to Instance
    // builds a new object whose Awake count starts again at 1.
    world.Destroy(first.Owner());
    EXPECT_FALSE(Manager::Exists());
    Manager& second = Manager::Instance();
    EXPECT_EQ(second.woke, 1);
    // A new world gets its own instance.
    World other;
    // The first world is still alive and so is its manager, so the two addresses cannot match
    // through reuse of memory.
    EXPECT_NE(&Manager::Instance(), &second);
}

TEST(GlobalID, StableIdsReleasedOnDestroy) {
    World world;
    SceneObject& a = world.CreateObject("chest");
    SceneObject& b = world.CreateObject("chest");
    // The ids are copied into strings because they are compared after the objects have been
    // destroyed.
    const std::string idA = GlobalID::Of(a);
    const std::string idB = GlobalID::Of(b);
    EXPECT_NE(idA, idB);
    EXPECT_TRUE(GlobalID::IsTaken(idA));
    // Built the same way, a second world gives the same ids.
    std::string again;
    {
        World replay;
        // This chest is never asked for its id, but it must exist: the id depends on the place
        // among equal names, and the second chest has to be second here too.
        replay.CreateObject("chest");
        SceneObject& b2 = replay.CreateObject("chest");
        // Destroying the originals frees their ids. While idB was still taken, the chest in the
        // replay could not have received the same one.
        world.Destroy(a);
        world.Destroy(b);
        EXPECT_FALSE(GlobalID::IsTaken(idA));
        again = GlobalID::Of(b2);
    }
    EXPECT_EQ(again, idB);
    // Authored ids are kept; a clash gets a suffix and a warning.
    SceneObject& c = world.CreateObject("c");
    auto& authored = c.AddComponent<GlobalID>();
    EXPECT_EQ(authored.GetID(), "/c[0]");
    SceneObject& d = world.CreateObject("d");
    LogCapture log;
    // The object is switched off while the component is added, so the authored id can be filled in
    // before activation claims it.
    d.SetActive(false);
    auto& clash = d.AddComponent<GlobalID>();
    clash.gid = "/c[0]";
    d.SetActive(true);
    EXPECT_EQ(clash.GetID(), "/c[0]#2");
    EXPECT_TRUE(log.ContainsSubstring("already taken"));
}

TEST(ObjectPool, DeactivatedInstancesAreHandedOutAgain) {
    World world;
    int built = 0;
    // The builder counts its calls, which tells a reused instance from a newly built one.
    Template spark{"spark", [&](SceneObject&) { ++built; }};
    ObjectPool& pool = ObjectPool::Current();
    SceneObject& one = pool.Take(spark, {1, 0, 0}, glm::quat(1, 0, 0, 0));
    SceneObject& two = pool.Take(spark, {2, 0, 0}, glm::quat(1, 0, 0, 0));
    EXPECT_NE(&one, &two);
    // Deactivating the object is all it takes to give it back; the pool has no separate return
    // call here.
    one.SetActive(false);
    SceneObject& three = pool.Take(spark, {3, 0, 0}, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(&three, &one);
    EXPECT_TRUE(three.ActiveSelf());
    EXPECT_EQ(three.Position(), glm::vec3(3, 0, 0));
    // Three takes but two builds: the third got the first object back, active again and moved to
    // the new position.
    EXPECT_EQ(built, 2);
    world.Destroy(two);
    // The instance that is left is in use, so the count covers objects handed out as well as idle
    // ones.
    EXPECT_EQ(pool.Count("spark"), 1u);
}

TEST(Localization, TurkishOnlyForCodeOne) {
    LocalizedText text{"Kale fethedildi", "Castle conquered"};
    EXPECT_EQ(text.Get(1), "Kale fethedildi");
    EXPECT_EQ(text.Get(2), "Castle conquered");
    // Code 0, like any code other than 1, falls back to the second text.
    EXPECT_EQ(text.Get(0), "Castle conquered");
    Localization::SetLanguage(1);
    EXPECT_EQ(text.Get(), "Kale fethedildi");
    // The language is a global setting, so it is put back for the tests that follow.
    Localization::SetLanguage(0);
}

TEST(SoundPlayer, RecordsPlaysWithTheSettingsMixerGroup) {
    World world;
    // Moves the game clock off zero, so the time recorded with a play can be told from a default.
    world.Step(0.5);
    SoundPlayer::Clear();
    int announced = 0;
    auto handle = SoundPlayer::EventPlayed().Add([&](const SoundPlay&) { ++announced; });
    // An empty clip name is refused before anything happens: it is neither recorded nor announced,
    // which is why both counts below are 2 and not 3.
    EXPECT_FALSE(SoundPlayer::Play3D("", {0, 0, 0}));
    EXPECT_TRUE(SoundPlayer::Play3D("swing", {1, 2, 3}, 1.2f, 0.8f, 1.0f));
    EXPECT_TRUE(SoundPlayer::Play3D("block", {0, 0, 0}, 1, 1, 0.5f, "UI"));
    ASSERT_EQ(SoundPlayer::Played().size(), 2u);
    const SoundPlay& p = SoundPlayer::Played()[0];
    EXPECT_EQ(p.clip, "swing");
    EXPECT_EQ(p.position, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(p.pitch, 1.2f);
    // Without a group argument the play takes the one from the settings; the second play names
    // "UI" and keeps it.
    EXPECT_EQ(p.mixerGroup, GeneralSettings::Get().soundMixerGroup);
    EXPECT_DOUBLE_EQ(p.gameTime, 0.5);
    EXPECT_EQ(SoundPlayer::Played()[1].mixerGroup, "UI");
    EXPECT_EQ(announced, 2);
    // The handler refers to a local counter while the event is static, so it has to be removed
    // before the test returns.
    SoundPlayer::EventPlayed().Remove(handle);
    SoundPlayer::Clear();
}

namespace {
// What the loader needs from a database type: a file name in kFile, a default state to fall back
// on, and a Read function that reports success.
struct DatabaseTest {
    static constexpr const char* kFile = "database_test.json";
    int reads = 0;
    int size = 0;
    bool Read(ContentReader& reader) {
        ++reads;
        return reader.Required("size", size);
    }
};
}  // namespace

TEST(DatabaseLoader, LoadsOnceAndFallsBackToEmptyDataWithClearErrors) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("varkun-db-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    DatabaseLoader::SetContentFolder(folder);
    DatabaseLoader::ForgetAll();
    ASSERT_TRUE(WriteFileAtomic(folder / "database_test.json", std::string(R"({"size": 4})")));
    EXPECT_EQ(DatabaseLoader::Load<DatabaseTest>().size, 4);
    // The same address twice and a read count of 1 show that later calls return the cached object
    // without opening the file again.
    EXPECT_EQ(&DatabaseLoader::Load<DatabaseTest>(), &DatabaseLoader::Load<DatabaseTest>());
    EXPECT_EQ(DatabaseLoader::Load<DatabaseTest>().reads, 1);

    ASSERT_TRUE(WriteFileAtomic(folder / "database_test.json", std::string(R"({"size": "big", "extra": 1})")));
    // The loader does not notice that the file has changed; until it is told to forget, it would
    // go on returning the size of 4.
    DatabaseLoader::ForgetAll();
    LogCapture log;
    // A failed read still returns usable data in its default state, so callers need no null check
    // and learn of the failure from the log.
    EXPECT_EQ(DatabaseLoader::Load<DatabaseTest>().size, 0);
    const std::string file = (folder / "database_test.json").string();
    EXPECT_TRUE(log.Contains(LogLevel::Error, file + ": /size: expected a whole number, got a string"));
    // Both problems are reported from one read: the wrong type of "size" does not stop the check
    // for unknown fields.
    EXPECT_TRUE(log.Contains(LogLevel::Error, file + ": /extra: unknown field \"extra\""));
    // The fallback data is cached as well, so it is dropped before the folder goes.
    DatabaseLoader::ForgetAll();
    std::filesystem::remove_all(folder);
}
