// The fight view over placeholder fighters: melee characters without
// content, a player with a targeter, and the keys through the real targeter.
#include <gtest/gtest.h>

#include <cstdio>
#include <curses.h>

#include "combat/spawning.h"
#include "combat/targeting.h"
#include "melee/character_melee.h"
#include "melee/blade.h"
#include "melee/combo.h"
#include "melee/melee_clip.h"
#include "melee/melee_weapon.h"
#include "platform/character/animator.h"
#include "platform/character/character.h"
#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/engine/random.h"
#include "platform/framework/hooks.h"
#include "platform/framework/time_layers.h"
#include "platform/framework/variables.h"
#include "platform/physics/collider.h"
#include "platform/presentation/render.h"
#include "platform/presentation/ui.h"
#include "terminal/curses_render.h"
#include "terminal/frontend.h"

namespace {

using platform::SceneObject;
using terminal::Key;

constexpr double kFrame = 1.0 / 64;

class FightScreen : public ::testing::Test {
protected:
    void SetUp() override {
        platform::TimeLayers::Reset();
        platform::Random::InitState(7);
        platform::Input::Reset();
        platform::GlobalVariables::Clear();
        world = std::make_unique<platform::World>();
        world->SetFixedDeltaTime(kFrame);
        front = std::make_unique<terminal::Frontend>(*world);
    }
    void TearDown() override {
        front.reset();
        world.reset();
        platform::Input::Reset();
        platform::TimeLayers::Reset();
    }

    SceneObject& Fighter(const std::string& name, const glm::vec3& position, float yaw = 0.0f) {
        SceneObject& o = world->CreateObject(name);
        o.SetPosition(position);
        o.SetEulerAngles({0.0f, yaw, 0.0f});
        o.AddComponent<platform::Character>();
        o.AddComponent<platform::CharacterAnimator>().BuildHumanoidSkeleton();
        auto& body = o.AddComponent<platform::CapsuleCollider>();
        body.center = {0.0f, 0.9f, 0.0f};
        body.radius = 0.4f;
        body.height = 1.8f;
        o.AddComponent<Korvane::Melee::CharacterMelee>();
        return o;
    }
    Brastoke::Combat::Targeter& Player(const glm::vec3& position) {
        SceneObject& p = Fighter("Hero", position);
        p.SetTag("Player");
        p.AddComponent<platform::PlayerHook>();
        auto& t = p.AddComponent<Brastoke::Combat::Targeter>();
        t.isTargetingEnabled = true;
        t.onlyTargetVisibleToCamera = false;
        return t;
    }
    SceneObject& Guard(const std::string& name, const glm::vec3& position, float yaw = 0.0f) {
        SceneObject& o = Fighter(name, position, yaw);
        o.AddComponent<platform::MeshRenderer>();
        o.AddComponent<Brastoke::Combat::Targetable>();
        return o;
    }
    void Play(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            now += kFrame;
            front->BeforeStep(now);
            world->Step(kFrame);
        }
    }
    void Press(const Key& key) { front->HandleKey(key, now); }
    // The cell where `glyph` stands, searched from the arena's centre row outwards.
    std::optional<std::pair<int, int>> Where(const std::string& glyph) const {
        for (int y = 0; y < screen.Height(); ++y)
            for (int x = 0; x < 60; ++x)
                if (screen.At(x, y).glyph == glyph) return std::make_pair(x, y);
        return std::nullopt;
    }

    std::unique_ptr<platform::World> world;
    std::unique_ptr<terminal::Frontend> front;
    terminal::Screen screen{90, 30};
    double now = 0;
};

TEST_F(FightScreen, FightersStandWhereTheyAreWithTheirFacingAndTheHeldTarget) {
    Brastoke::Combat::Targeter& targeter = Player({0.0f, 0.0f, 0.0f});
    Guard("Archer", {3.0f, 0.0f, 0.0f}, 270.0f);   // to the right, facing the hero (-x)
    Guard("Brute", {0.0f, 0.0f, 4.0f}, 180.0f);    // ahead (up the screen), facing down
    Play(3);
    ASSERT_TRUE(front->InFight());
    ASSERT_NE(targeter.GetCurrentTarget(), nullptr);
    EXPECT_EQ(targeter.GetCurrentTarget()->Name(), "Archer");  // the nearer one
    front->Draw(screen);

    const auto hero = Where("@"), archer = Where("A"), brute = Where("B");
    ASSERT_TRUE(hero && archer && brute) << screen.Text();
    // Half a metre a column, a metre a row: 3 m right is 6 columns, 4 m ahead 4 rows up.
    EXPECT_EQ(archer->first - hero->first, 6) << screen.Text();
    EXPECT_EQ(archer->second, hero->second);
    EXPECT_EQ(brute->first, hero->first);
    EXPECT_EQ(hero->second - brute->second, 4) << screen.Text();
    EXPECT_EQ(screen.At(archer->first - 1, archer->second).glyph, "<");
    EXPECT_EQ(screen.At(brute->first, brute->second + 1).glyph, "v");
    EXPECT_EQ(screen.At(hero->first, hero->second - 1).glyph, "^");
    // The held target in reverse video; the side panel names it.
    EXPECT_TRUE(screen.At(archer->first, archer->second).style.reverse);
    EXPECT_FALSE(screen.At(brute->first, brute->second).style.reverse);
    EXPECT_TRUE(screen.Contains("Target: Archer")) << screen.Text();
    EXPECT_TRUE(screen.Contains("target lock on")) << screen.Text();

    // c (next) through the targeter's own key: the other guard is held.
    Press(Key::Char("c"));
    Play(2);
    EXPECT_EQ(targeter.GetCurrentTarget()->Name(), "Brute");
    front->Draw(screen);
    EXPECT_TRUE(screen.Contains("Target: Brute")) << screen.Text();
    EXPECT_TRUE(screen.At(brute->first, brute->second).style.reverse);

    // q turns the lock off and the target goes; Esc quits, q does not.
    Press(Key::Char("q"));
    Play(2);
    EXPECT_FALSE(targeter.HasTarget());
    EXPECT_FALSE(targeter.isTargetingEnabled);
    EXPECT_FALSE(front->HandleKey(Key::Of(Key::Kind::Escape), now));
}

TEST_F(FightScreen, TheGaugesWriteTheDevicesNumberFormat) {
    Player({0.0f, 0.0f, 0.0f});
    Guard("Archer", {3.0f, 0.0f, 0.0f});
    platform::Application::SetSystemLanguage(platform::SystemLanguage::Turkish);
    Play(2);
    front->Draw(screen);
    platform::Application::ResetSystemLanguage();
    EXPECT_TRUE(screen.Contains("0,0/5,0")) << screen.Text();
}

TEST_F(FightScreen, TheBladeShowsOnlyInItsStrikePhase) {
    Player({0.0f, 0.0f, 0.0f});
    SceneObject* hero = platform::PlayerHook::Object();
    hero->SetEulerAngles({0.0f, 90.0f, 0.0f});  // facing +x (right on the screen), where the guard stands
    Guard("Brute", {6.0f, 0.0f, 0.0f});
    auto* melee = hero->GetComponent<Korvane::Melee::CharacterMelee>();

    // A sword with a one-blow combo of a one-second clip.
    auto clip = std::make_shared<Korvane::Melee::MeleeClip>();
    clip->name = "Cut";
    auto animation = std::make_shared<platform::AnimationClip>();
    animation->name = "Cut";
    animation->length = 1.0f;
    clip->animationClip = animation;
    clip->hitPause = false;
    Korvane::Melee::Combo combo;
    combo.combo = {Korvane::Melee::ActionKey::A};
    combo.meleeClip = clip;
    auto sword = std::make_shared<Korvane::Melee::MeleeWeapon>();
    sword->name = "Sword";
    sword->modelTemplate = platform::Template{"SwordModel", [](SceneObject& o) {
                                                  o.SetName("SwordModel");
                                                  o.AddComponent<Korvane::Melee::BladeComponent>();
                                              }};
    sword->combos = {combo};
    platform::RoutineHandle draw = melee->StartRoutine(melee->Draw(sword, nullptr));
    for (int i = 0; i < 200 && draw.IsRunning(); ++i) Play();
    ASSERT_NE(melee->currentWeapon, nullptr);
    Play();

    auto bladeCells = [&] {
        int n = 0;
        for (int y = 0; y < screen.Height(); ++y)
            for (int x = 0; x < 58; ++x)
                if (screen.At(x, y).glyph == "-" && screen.At(x, y).style.fg == terminal::Color::Yellow) ++n;
        return n;
    };
    front->Draw(screen);
    EXPECT_EQ(bladeCells(), 0) << screen.Text();
    const auto hero0 = Where("@");
    ASSERT_TRUE(hero0.has_value());
    EXPECT_EQ(screen.At(hero0->first + 1, hero0->second).glyph, ">");

    melee->Execute(Korvane::Melee::ActionKey::A);
    bool struck = false;
    for (int i = 0; i < 128 && !struck; ++i) {
        Play();
        struck = melee->GetCurrentPhase() == 1;
    }
    ASSERT_TRUE(struck);
    front->Draw(screen);
    EXPECT_GE(bladeCells(), 2) << screen.Text();
    const auto at = Where("@");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(screen.At(at->first + 1, at->second).glyph, "-") << screen.Text();
    for (int i = 0; i < 128 && melee->GetCurrentPhase() == 1; ++i) Play();
    front->Draw(screen);
    EXPECT_EQ(bladeCells(), 0) << screen.Text();
}

TEST_F(FightScreen, MovementKeysWalkThePlayer) {
    Player({0.0f, 0.0f, 0.0f});
    Guard("Archer", {5.0f, 0.0f, 5.0f});
    Play(2);
    SceneObject* hero = platform::PlayerHook::Object();
    ASSERT_NE(hero, nullptr);
    Press(Key::Char("d"));
    Play(16);  // a quarter of a second, inside the press's hold
    const glm::vec3 moved = hero->Position();
    EXPECT_GT(moved.x, 0.3f);
    EXPECT_NEAR(moved.z, 0.0f, 0.05f);
    Play(64);  // the hold runs out and the hero stops
    const glm::vec3 stopped = hero->Position();
    Play(16);
    EXPECT_NEAR(glm::distance(hero->Position(), stopped), 0.0f, 0.01f);
    Press(Key::Of(Key::Kind::Up));
    Play(16);
    EXPECT_GT(hero->Position().z, stopped.z + 0.3f);
}

// The frame rate of this scene is bench/terminal_bench's to measure; here it is drawn as the game draws it.
TEST_F(FightScreen, TwentyFightersAreDrawnOnALargeAndASmallTerminal) {
    Player({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 19; ++i) {
        const float a = static_cast<float>(i) * 0.33f;
        Guard("Guard" + std::to_string(i), {std::cos(a) * (4.0f + i), 0.0f, std::sin(a) * (4.0f + i)}, 40.0f * i);
    }
    Play(4);
    // Drawn by ncurses into /dev/null, as a 160 x 50 terminal would show it.
    FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    SCREEN* term = newterm("xterm-256color", sink, stdin);
    if (!term) term = newterm("vt100", sink, stdin);
    ASSERT_NE(term, nullptr) << "no terminal description";
    set_term(term);
    resizeterm(50, 160);
    terminal::SetUpColours();
    terminal::Screen big(160, 50);
    const int frames = 120;
    for (int i = 0; i < frames; ++i) {
        Play(1);
        front->Draw(big);
        terminal::RenderScreen(big);
    }
    endwin();
    delscreen(term);
    std::fclose(sink);
    EXPECT_TRUE(big.Contains("@")) << big.Text();
    EXPECT_TRUE(big.Contains("Guard18")) << big.Text();  // the large side panel lists every fighter
    // A small terminal lists as many guards as fit and counts the rest.
    terminal::Screen small(80, 24);
    front->Draw(small);
    EXPECT_TRUE(small.Contains("more)")) << small.Text();
}

TEST_F(FightScreen, AWaitingSpawnerIsAPlusInItsRingAndCaptivesAreAmpersands) {
    Player({0.0f, 0.0f, 0.0f});
    SceneObject& post = world->CreateObject("Spawner");
    post.SetPosition({0.0f, 0.0f, 6.0f});
    auto& sphere = post.AddComponent<platform::SphereCollider>();
    sphere.isTrigger = true;
    sphere.radius = 2.0f;
    auto& spawner = post.AddComponent<Brastoke::Combat::Spawner>();
    spawner.isSnapToGroundEnabled = false;
    spawner.isDespawnByDistanceEnabled = false;  // the player stays outside
    spawner.spawnPattern.patternType = Brastoke::Combat::SpawnPattern::PatternType::AtSpawnerOrigin;
    Brastoke::Combat::Spawnable kind;
    kind.quantity = 1;
    kind.objectTemplate = platform::Template{"Brute", [](SceneObject& o) {
                                                 o.AddComponent<platform::Character>();
                                                 o.AddComponent<Korvane::Melee::CharacterMelee>();
                                             }};
    spawner.spawnables.push_back(std::move(kind));
    SceneObject& captive = world->CreateObject("Captive1");
    captive.SetTag("Captive");
    captive.SetPosition({-3.0f, 0.0f, 0.0f});
    Play(2);
    front->Draw(screen);
    const auto hero = Where("@"), post_ = Where("+"), held = Where("&");
    ASSERT_TRUE(hero && post_ && held) << screen.Text();
    // 6 m ahead is 6 rows up; the ring 2 m around it, 3 m to the left is 6 columns.
    EXPECT_EQ(post_->first, hero->first);
    EXPECT_EQ(hero->second - post_->second, 6) << screen.Text();
    EXPECT_EQ(screen.At(post_->first + 4, post_->second).glyph, ":") << screen.Text();
    EXPECT_EQ(screen.At(post_->first, post_->second - 2).glyph, ":") << screen.Text();
    EXPECT_EQ(hero->first - held->first, 6);
    EXPECT_EQ(held->second, hero->second);
    EXPECT_FALSE(Where("B")) << screen.Text();
    // Once it has brought its fighter the spawner is no longer drawn; the fighter is.
    spawner.Spawn();
    captive.SetActive(false);
    Play(1);
    front->Draw(screen);
    EXPECT_FALSE(Where("+")) << screen.Text();
    EXPECT_FALSE(Where("&")) << screen.Text();
    EXPECT_TRUE(Where("B")) << screen.Text();
}

}  // namespace

// On an 80-column terminal the side panel keeps whole words and numbers: a
// long text of the scene wraps onto the next rows instead of being cut.
TEST_F(FightScreen, TheSidePanelWrapsLongTextsOnEightyColumns) {
    Player({0.0f, 0.0f, 0.0f});
    Guard("Guard1", {3.0f, 0.0f, 0.0f});
    const std::string text = "Health 1000, critical x1.5, cooldown x0.8: every support bonus taken";
    world->CreateObject("Note").AddComponent<platform::Text>().text = text;
    Play(2);
    terminal::Screen small(80, 24);
    front->Draw(small);
    std::string side;
    for (int y = 0; y < small.Height(); ++y) {
        const std::string row = small.Row(y);
        const size_t bar = row.find('|');
        if (bar != std::string::npos && row.size() > bar + 2) side += row.substr(bar + 2) + " ";
        EXPECT_LE(terminal::CodePoints(row), 80u) << row;
    }
    EXPECT_NE(side.find(text), std::string::npos) << small.Text();
    bool brokenAtASpace = false;  // the first row ends where the next word would not fit
    for (int y = 0; y < small.Height(); ++y) {
        const std::string row = small.Row(y);
        brokenAtASpace = brokenAtASpace || (row.size() >= 23 && row.substr(row.size() - 23) == "| Health 1000, critical");
    }
    EXPECT_TRUE(brokenAtASpace) << small.Text();
    EXPECT_FALSE(small.Contains(text)) << "not wrapped:\n" << small.Text();
}
