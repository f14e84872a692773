// Stored settings, the data folder, random numbers and the system language.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/engine/application.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/engine/number_format.h"
#include "platform/engine/random.h"
#include "platform/engine/settings.h"

using namespace platform;

namespace {

// Gives each test a data folder of its own under the system's temporary directory, named by
// process id and test name so that test processes running side by side do not share files.
class DataFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("varkun-env-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left. The folder stays
        // absent, so a test that writes a file directly must create it first.
        std::filesystem::remove_all(root);
        DataFolder::SetRoot(root);
        // Settings outlive a test in memory, so they are dropped once the new root is set;
        // otherwise values from the previous folder could be read.
        Settings::Reload();
    }
    void TearDown() override {
        // Runs even when a test returns early from a failed ASSERT, so an installed hook cannot
        // reach the next test.
        SetFileFaultHook(nullptr);
        DataFolder::SetRoot({});
        Settings::Reload();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

// Returning false makes the named step fail; the other steps go ahead.
bool failRename(const char* step, const std::filesystem::path&) { return std::strcmp(step, "rename") != 0; }
bool failWrite(const char* step, const std::filesystem::path&) { return std::strcmp(step, "write") != 0; }

}  // namespace

TEST_F(DataFolderFixture, SettingsSurviveARestart) {
    EXPECT_TRUE(Settings::SetString("username", "Ayşe"));
    EXPECT_TRUE(Settings::SetInt("level", 42));
    EXPECT_TRUE(Settings::SetFloat("volume", 0.75f));
    Settings::SetInt("replaced", 1);
    Settings::SetString("replaced", "now text");
    Settings::Reload();
    EXPECT_EQ(Settings::GetString("username"), "Ayşe");
    EXPECT_EQ(Settings::GetInt("level"), 42);
    EXPECT_FLOAT_EQ(Settings::GetFloat("volume"), 0.75f);
    // The text replaced the whole {"i": 1} entry, so no "i" tag is left to find and the fallback
    // -1 comes back.
    EXPECT_EQ(Settings::GetInt("replaced", -1), -1);  // a key holds one type
    EXPECT_EQ(Settings::GetString("replaced"), "now text");
    EXPECT_FALSE(Settings::HasKey("missing"));
    EXPECT_EQ(Settings::GetInt("missing", 7), 7);
    EXPECT_TRUE(Settings::DeleteKey("level"));
    Settings::Reload();
    EXPECT_FALSE(Settings::HasKey("level"));
    EXPECT_TRUE(std::filesystem::exists(root / "settings.json"));
}

TEST_F(DataFolderFixture, ACrashInTheMiddleOfAWriteLeavesTheOldFileReadable) {
    ASSERT_TRUE(Settings::SetInt("level", 1));
    // One pass fails while the content is written, the other while the finished file is renamed
    // into place; both must leave level at 1 on disk.
    for (auto hook : {failWrite, failRename}) {
        SetFileFaultHook(hook);
        LogCapture log;
        EXPECT_FALSE(Settings::SetInt("level", 2));
        EXPECT_TRUE(log.ContainsSubstring("stored settings could not be written"));
        EXPECT_EQ(Settings::GetInt("level"), 2);  // kept in memory for the rest of the run
        SetFileFaultHook(nullptr);
        // The hook is off and memory is dropped, so the 1 below can come only from the file of the
        // first SetInt.
        Settings::Reload();
        EXPECT_EQ(Settings::GetInt("level"), 1);
    }
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(DataFolderFixture, AnUnreadableSettingsFileIsKeptAsideNotLost) {
    std::filesystem::create_directories(root);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // GetInt loads it.
    std::ofstream(root / "settings.json") << "{not json";
    LogCapture log;
    EXPECT_EQ(Settings::GetInt("level", 5), 5);
    EXPECT_TRUE(log.ContainsSubstring("unreadable"));
    EXPECT_TRUE(std::filesystem::exists(root / "settings.json.unreadable"));
    EXPECT_TRUE(Settings::SetInt("level", 3));
    Settings::Reload();
    EXPECT_EQ(Settings::GetInt("level"), 3);
}

TEST(Random, SharedGeneratorIsSeedableAndInRange) {
    Random::InitState(1234);
    const float a = Random::Value();
    const int b = Random::Range(0, 10);
    Random::InitState(1234);
    EXPECT_EQ(Random::Value(), a);
    EXPECT_EQ(Random::Range(0, 10), b);
    bool sawLow = false, sawHigh = false;
    // Floats may touch the upper bound, integers may not: Range(3, 7) gives 3 to 6. With 20000
    // draws over four values, both ends are practically certain to turn up.
    for (int i = 0; i < 20000; ++i) {
        const float v = Random::Range(-2.0f, 3.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LE(v, 3.0f);
        const int n = Random::Range(3, 7);
        ASSERT_GE(n, 3);
        ASSERT_LT(n, 7);
        sawLow = sawLow || n == 3;
        sawHigh = sawHigh || n == 6;
    }
    EXPECT_TRUE(sawLow && sawHigh);
    EXPECT_EQ(Random::Range(5, 5), 5);  // an empty range gives its start
    Random::SeedFreshGenerators(99);
    Rng first = Rng::Fresh();
    Random::SeedFreshGenerators(99);
    EXPECT_EQ(Rng::Fresh().Bits(), first.Bits());
}

// A reseed starts the seed's own sequence, the standard twister's, whether
// or not the generator was drawn from or reseeded in between.
TEST(Random, ReseedingStartsTheSeedsSequence) {
    std::mt19937_64 twister(77);
    Rng reseeded(3);
    (void)reseeded.Bits();
    // The draw above and this reseed must leave no trace in the sequence for 77.
    reseeded.Reseed(5);
    reseeded.Reseed(77);
    Rng made(77);
    // The 64-bit twister refills its 312-word state as it runs, so 1000 draws compare several
    // refills, not just the first.
    for (int i = 0; i < 1000; ++i) {
        const uint64_t expected = twister();
        ASSERT_EQ(reseeded.Bits(), expected);
        ASSERT_EQ(made.Bits(), expected);
    }
    // InitState must give the shared generator the same sequence as an Rng built with 77, whatever
    // was drawn or seeded before.
    Rng same(77);
    (void)Random::Value();
    Random::InitState(9);
    Random::InitState(77);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Random::Range(0, 1000), same.Range(0, 1000));
}

TEST(Application, LanguageReachabilityAndUrls) {
    struct Case {
        const char* locale;
        SystemLanguage language;
    };
    const Case cases[] = {{"tr_TR.UTF-8", SystemLanguage::Turkish}, {"en_GB.UTF-8", SystemLanguage::English},
                          {"C", SystemLanguage::Unknown},           {"", SystemLanguage::Unknown},
                          {"ja_JP", SystemLanguage::Other}};
    for (const Case& c : cases) EXPECT_EQ(Application::LanguageFromLocale(c.locale), c.language) << c.locale;
    Application::SetSystemLanguage(SystemLanguage::Turkish);
    EXPECT_EQ(Application::GetSystemLanguage(), SystemLanguage::Turkish);
    Application::ResetSystemLanguage();
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    Application::SetInternetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::NotReachable);
    // Reachability is shared by the whole process, so it is put back for later tests.
    Application::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork);
    LogCapture log;
    Application::OpenURL("https://example.org/page");
    EXPECT_EQ(Application::OpenedUrls().back(), "https://example.org/page");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "open url: https://example.org/page"));
}

TEST(Application, NumbersFollowTheDevicesCulture) {
    struct Case {
        SystemLanguage language;
        const char* fixed;      // 5 with the pattern "0.00"
        const char* composite;  // "{0} / {1:.1f}" of 7.5 and 20
    } cases[] = {{SystemLanguage::Turkish, "5,00", "7,5 / 20,0"},  {SystemLanguage::German, "5,00", "7,5 / 20,0"},
                 {SystemLanguage::English, "5.00", "7.5 / 20.0"},  {SystemLanguage::Unknown, "5.00", "7.5 / 20.0"},
                 {SystemLanguage::Other, "5.00", "7.5 / 20.0"}};
    for (const Case& c : cases) {
        Application::SetSystemLanguage(c.language);
        EXPECT_EQ(DeviceFixed(5.0, 2), c.fixed) << static_cast<int>(c.language);
        EXPECT_EQ(fmt::format(fmt::runtime("{0} / {1:.1f}"), DeviceDecimal{7.5f}, DeviceDecimal{20.0f}), c.composite);
    }
    Application::SetSystemLanguage(SystemLanguage::Turkish);
    // -0.125 lies nearer to -0.1 than to -0.2, so one decimal gives -0,1.
    EXPECT_EQ(DeviceFixed(-0.125, 1), "-0,1");
    // Widened to double first, 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(fmt::format("{}", DeviceDecimal{0.1f}), "0,1") << "a float keeps its own shortest text";
    EXPECT_EQ(DeviceNumber("12"), "12");
    // fmt::runtime puts the format check off to run time, so the unknown type q throws here
    // instead of stopping the build.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:q}"), DeviceDecimal{1.0f}), fmt::format_error);
    Application::ResetSystemLanguage();
}
