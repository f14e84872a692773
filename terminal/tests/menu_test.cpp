// The front end over the real game: the start-up flow against the embedded
// cloud in a fresh data folder, then the main menu, driven by keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/login_manager.h"
#include "game/scenes.h"
#include "game/session_start.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/input.h"
#include "platform/engine/settings.h"
#include "platform/framework/variables.h"
#include "scenes/scenes.h"
#include "terminal/frontend.h"

namespace {

using terminal::Key;

constexpr double kFrame = 1.0 / 64;

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("varkun-terminal-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        platform::DataFolder::SetRoot(folder);
        platform::Settings::Reload();
        platform::Application::SetSystemLanguage(platform::Application::LanguageFromLocale("en_US"));
        platform::Input::Reset();
        game::StartTestSession();
        world = std::make_unique<platform::World>();
        scenes::RegisterAll(*world);
        front = std::make_unique<terminal::Frontend>(*world);
        world->LoadScene(game::kStartingScene);
    }
    void TearDown() override {
        front.reset();
        world.reset();
        cloud::Uninstall();
        platform::MainThreadQueue::Main().Drain();
        platform::Input::Reset();
        platform::Application::ResetSystemLanguage();
        platform::DataFolder::SetRoot({});
        std::filesystem::remove_all(folder);
    }

    // Frames of game time, as the terminal's loop runs them (the account
    // service answers from its own thread: it gets a moment between frames).
    void Play(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kFrame); ++i) {
            now += kFrame;
            front->BeforeStep(now);
            world->Step(kFrame);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Plays until the screen shows `text`; false after `seconds` of game time.
    bool PlayUntilShown(const std::string& text, double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            Play(0.25);
            front->Draw(screen);
            if (screen.Contains(text)) return true;
        }
        return false;
    }
    bool Press(const Key& key) { return front->HandleKey(key, now); }

    std::filesystem::path folder;
    std::unique_ptr<platform::World> world;
    std::unique_ptr<terminal::Frontend> front;
    terminal::Screen screen{100, 40};
    double now = 0;
};

TEST_F(MenuScreen, TheMainMenuShowsItsButtonsAndAKeyOpensTheCastles) {
    ASSERT_TRUE(PlayUntilShown("Daily Quests", 30)) << screen.Text();
    EXPECT_EQ(world->ActiveSceneName(), game::kMainMenuEN);
    EXPECT_FALSE(front->InFight());
    // The scene as text on the left, its buttons with their keys on the right.
    EXPECT_TRUE(screen.Contains("[Home]")) << screen.Text();
    EXPECT_TRUE(screen.Contains("Varkun  Main menu")) << screen.Text();
    const std::vector<terminal::Choice> choices = front->Choices();
    auto castles = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.name == "castles"; });
    ASSERT_NE(castles, choices.end());
    ASSERT_FALSE(castles->key.empty());
    EXPECT_TRUE(screen.Contains("[" + castles->key + "] Castles")) << screen.Text();
    EXPECT_FALSE(screen.Contains("Next castle")) << screen.Text();

    // The key runs the click in the next frame; the castle screen opens.
    EXPECT_TRUE(Press(Key::Char(castles->key)));
    ASSERT_TRUE(PlayUntilShown("Next castle", 2)) << screen.Text();
    EXPECT_TRUE(screen.Contains("[CastlePanel]")) << screen.Text();

    // The same through the arrows and Enter: back to the home screen.
    const std::vector<terminal::Choice> now = front->Choices();
    auto back = std::find_if(now.begin(), now.end(), [](const auto& c) { return c.name == "castlesBack"; });
    ASSERT_NE(back, now.end());
    const int steps = static_cast<int>(back - now.begin()) - front->Selected();
    for (int i = 0; i < std::abs(steps); ++i) Press(Key::Of(steps > 0 ? Key::Kind::Down : Key::Kind::Up));
    EXPECT_EQ(front->Choices()[static_cast<size_t>(front->Selected())].name, "castlesBack");
    front->Draw(screen);
    const auto highlighted = screen.Find("Back");
    ASSERT_TRUE(highlighted.has_value()) << screen.Text();
    EXPECT_TRUE(screen.At(highlighted->first, highlighted->second).style.reverse);
    Press(Key::Of(Key::Kind::Enter));
    ASSERT_TRUE(PlayUntilShown("Daily Quests", 2)) << screen.Text();
    EXPECT_FALSE(screen.Contains("Next castle")) << screen.Text();

    // q quits in a menu; so does Esc.
    EXPECT_FALSE(Press(Key::Char("q")));
    EXPECT_FALSE(Press(Key::Of(Key::Kind::Escape)));
}

TEST_F(MenuScreen, AFieldTakesTypingAndKeepsItOnEnterAndASecretOneIsMasked) {
    ASSERT_TRUE(PlayUntilShown("Daily Quests", 30)) << screen.Text();
    auto find = [&](const std::string& name) {
        for (const terminal::Choice& c : front->Choices())
            if (c.name == name) return c;
        return terminal::Choice{};
    };
    ASSERT_FALSE(find("profile").key.empty());
    Press(Key::Char(find("profile").key));
    ASSERT_TRUE(PlayUntilShown("Change Name", 2)) << screen.Text();
    const terminal::Choice field = find("newName");
    ASSERT_NE(field.field.Get(), nullptr);
    EXPECT_TRUE(screen.Contains("[" + field.key + "] (New name) {edit}")) << screen.Text();
    Press(Key::Char(field.key));
    EXPECT_TRUE(front->Editing());
    for (const char* part : {"K", "a", "l", "x", "ğ"}) Press(Key::Char(part));
    Press(Key::Of(Key::Kind::Backspace));  // the ğ, a two-byte letter, goes whole
    Press(Key::Of(Key::Kind::Backspace));
    front->Draw(screen);
    EXPECT_TRUE(screen.Contains("Typing into newName: Kal_")) << screen.Text();
    // Keys while typing are text, not commands.
    EXPECT_TRUE(Press(Key::Char("q")));
    Press(Key::Of(Key::Kind::Enter));
    EXPECT_FALSE(front->Editing());
    Play(0.1);
    EXPECT_EQ(field.field->Text(), "Kalq");

    // The password is never on the screen; Esc leaves the field as it was.
    const terminal::Choice password = find("loginPassword");
    ASSERT_NE(password.field.Get(), nullptr);
    Press(Key::Char(password.key));
    for (const char* part : {"s", "3", "c"}) Press(Key::Char(part));
    front->Draw(screen);
    EXPECT_TRUE(screen.Contains("Typing into loginPassword: ***_")) << screen.Text();
    EXPECT_FALSE(screen.Contains("s3c")) << screen.Text();
    Press(Key::Of(Key::Kind::Escape));
    EXPECT_FALSE(front->Editing());
    Play(0.1);
    EXPECT_EQ(password.field->Text(), "");
    password.field->SetText("hunter2");
    front->Draw(screen);
    EXPECT_TRUE(screen.Contains("*******")) << screen.Text();
    EXPECT_FALSE(screen.Contains("hunter2")) << screen.Text();
}

}  // namespace
