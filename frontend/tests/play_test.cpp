// The start of play and the frame clock both front ends run on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frontend/play.h"
#include "game/scenes.h"
#include "platform/engine/application.h"
#include "platform/engine/input.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder, named by process id so that test processes running side by side
// do not share it. The data folder root, the system language and the held keys belong to the
// process, so TearDown puts them back before the next test.
class GameStart : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("varkun-frontend-play-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        platform::DataFolder::SetRoot({});
        platform::Application::ResetSystemLanguage();
        platform::Input::Reset();
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(GameStart, AFreshDataFolderIsMadeTheLanguageSetAndNoKeyLeftHeld) {
    // Held before the start, so the last check shows that PrepareGame itself released it.
    platform::Input::SetKey(platform::KeyCode::E, true);
    // Neither "new" nor "data" exists yet, so the parent has to be made as well.
    const fs::path data = folder / "new" / "data";
    ASSERT_TRUE(frontend::PrepareGame(data.string(), "tr_TR"));
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(platform::DataFolder::Path(), data);
    EXPECT_EQ(platform::Application::GetSystemLanguage(), platform::SystemLanguage::Turkish);
    EXPECT_FALSE(platform::Input::GetKey(platform::KeyCode::E));

    // No language given: the one set stays.
    ASSERT_TRUE(frontend::PrepareGame(data.string(), ""));
    EXPECT_EQ(platform::Application::GetSystemLanguage(), platform::SystemLanguage::Turkish);
}

TEST_F(GameStart, ADataFolderThatCannotBeUsedIsRefusedWithTheReason) {
    const fs::path file = folder / "taken";
    std::ofstream(file) << "not a folder";
    // One path is the file itself, the other would need a folder inside that file; both must be
    // refused with the path named in the message.
    for (const fs::path& data : {file, file / "below"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(frontend::PrepareGame(data.string(), "")) << data;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot use the data folder " + data.string()), std::string::npos) << said;
    }
    // The file is left as it was.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a folder");
}

TEST_F(GameStart, TheProgramsSetUpRunsOnceTheScenesAreThereAndItsFailureEndsTheStart) {
    platform::World world;
    bool sawScenes = false;
    EXPECT_TRUE(frontend::SetUpWorld(world, [&](platform::World& w) {
        // Looking the scenes up inside the callback proves the order: they are registered before
        // the program's set-up runs, not merely by the time SetUpWorld returns.
        sawScenes = w.HasScene(game::kStartingScene) && w.HasScene(game::kMainMenuEN);
        return true;
    }));
    EXPECT_TRUE(sawScenes);

    platform::World other;
    // A null pointer makes an empty std::function, which is skipped and counts as success.
    EXPECT_TRUE(frontend::SetUpWorld(other, nullptr));
    EXPECT_TRUE(other.HasScene(game::kStartingScene));

    platform::World failing;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(frontend::SetUpWorld(failing, [](platform::World&) { return false; }));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be set up"), std::string::npos);
}

TEST(FrameRate, OneToTwoHundredFortyFramesASecond) {
    // Takes both edges of the range with the nearest refused value on each side: 0 and 1, 240 and
    // 241.
    const std::pair<int, bool> cases[] = {{-1, false}, {0, false}, {1, true}, {30, true}, {240, true}, {241, false}};
    for (const auto& [fps, ok] : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(frontend::CheckFrameRate(fps), ok) << fps;
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Compares two truths, so the message must appear for a refused rate and must be absent
        // for an accepted one.
        EXPECT_EQ(said.find("--fps takes 1 to 240") != std::string::npos, !ok) << fps << ": " << said;
    }
}

TEST(FrameClock, AStallIsPlayedAsTheLongestStepAndAFixedStepAsItIs) {
    frontend::FrameClock clock(60);
    clock.Begin();
    const double first = clock.Step();
    EXPECT_GE(first, frontend::kShortestStep);
    EXPECT_LE(first, frontend::kLongestStep);
    // Sleeps past the 0.1 s limit, and sleep_for never wakes early, so the next step has to be cut
    // from at least 0.15 to 0.1.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_GE(clock.Begin(), 0.15);
    // Exact equality holds because clamping returns the limit itself, with no arithmetic on it.
    EXPECT_EQ(clock.Step(), frontend::kLongestStep);
    // The step is the time since the previous frame began, not since the start.
    clock.Begin();
    EXPECT_LT(clock.Step(), frontend::kLongestStep);

    // A fixed step comes back unchanged whatever the clock reads, and Wait returns at once, so the
    // loop takes next to no time.
    frontend::FrameClock fixed(60, 1.0 / 64);
    for (int i = 0; i < 3; ++i) {
        fixed.Begin();
        EXPECT_EQ(fixed.Step(), 1.0 / 64);
        fixed.Wait();
    }
    // Searching backwards from position 0 matches only at the start of the text; the seconds and
    // the rate after it differ from run to run.
    EXPECT_EQ(fixed.Summary(3).rfind("3 frames in ", 0), 0u) << fixed.Summary(3);
}

}  // namespace
