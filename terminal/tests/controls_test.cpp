/*
 * Checks how typed keys become the engine's held, pressed and released key states. A terminal
 * reports no key releases, so the tests feed keys with explicit times and run frames by hand to
 * see when each control lets go. Each frame applies the controls first and then begins the input
 * frame, after which the key states can be read. The input state is global, so the fixture resets
 * it around each test.
 */
#include <gtest/gtest.h>

#include "platform/engine/input.h"
#include "terminal/controls.h"

using platform::KeyCode;
using terminal::Controls;
using terminal::Key;
namespace Input = platform::Input;

class KeyMap : public ::testing::Test {
protected:
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }
    // One frame at real time `now`: the controls apply, the frame begins.
    void Frame(double now) {
        // Applied first, so that what the controls send is visible in the frame that BeginFrame
        // starts.
        controls.Apply(now);
        Input::BeginFrame();
    }
    Controls controls;
};

TEST_F(KeyMap, ActionKeysReachTheAttackerAndTargeterControls) {
    struct Case {
        Key key;
        KeyCode code;
        bool upToo;  // the targeting keys act when released
    };
    const Case cases[] = {
        {Key::Char("j"), KeyCode::Mouse0, true}, {Key::Char(" "), KeyCode::Mouse0, true},
        {Key::Char("l"), KeyCode::LeftShift, true}, {Key::Char("e"), KeyCode::E, true},
        {Key::Char("t"), KeyCode::T, true},       {Key::Char("q"), KeyCode::Q, true},
        {Key::Char("c"), KeyCode::C, true},       {Key::Char("z"), KeyCode::Z, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(controls.OnKey(c.key, 0.0)) << c.key.text;
        Frame(0.0);
        EXPECT_TRUE(Input::GetKeyDown(c.code)) << c.key.text;
        // Press and release are expected in the same frame, as one typed character stands for a
        // whole tap.
        EXPECT_EQ(Input::GetKeyUp(c.code), c.upToo) << c.key.text;
        // A frame with no new key: the press must not be reported twice.
        Frame(0.01);
        EXPECT_FALSE(Input::GetKeyDown(c.code)) << c.key.text;
    }
    // Unbound keys return false, which tells the caller that the controls did not take them.
    EXPECT_FALSE(controls.OnKey(Key::Char("9"), 0.0));
    EXPECT_FALSE(controls.OnKey(Key::Of(Key::Kind::Enter), 0.0));
}

TEST_F(KeyMap, ThePlayersOwnKeysAreUsed) {
    // Only the code sent changes: j still means attack and q still means lock, whatever keys the
    // player has set.
    controls.keys.attack = KeyCode::F;
    controls.keys.lock = KeyCode::L;
    controls.OnKey(Key::Char("j"), 0.0);
    controls.OnKey(Key::Char("q"), 0.0);
    Frame(0.0);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::F));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Mouse0));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::L));
}

TEST_F(KeyMap, BlockIsAToggleHeldAcrossFrames) {
    controls.OnKey(Key::Char("k"), 0.0);
    Frame(0.0);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Mouse1));
    // Runs 29 frames, up to 2.9 s, with no further key; unlike movement, the block does not run
    // out.
    for (int i = 1; i < 30; ++i) Frame(i * 0.1);
    EXPECT_TRUE(Input::GetKey(KeyCode::Mouse1));
    EXPECT_TRUE(controls.Blocking());
    controls.OnKey(Key::Char("k"), 3.0);
    Frame(3.0);
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Mouse1));
    EXPECT_FALSE(Input::GetKey(KeyCode::Mouse1));
}

TEST_F(KeyMap, MovementHoldsWhileTheKeyRepeatsAndLetsGoAfter) {
    controls.OnKey(Key::Of(Key::Kind::Up), 0.0);
    Frame(0.0);
    EXPECT_EQ(controls.Direction(), glm::ivec2(0, 1));
    EXPECT_EQ(Input::GetAxis("Vertical"), 1.0f);
    EXPECT_TRUE(Input::GetKey(KeyCode::W));
    // One direction holds both its letter and its arrow code, whichever of the two was typed.
    EXPECT_TRUE(Input::GetKey(KeyCode::UpArrow));
    Frame(0.5);  // still inside the first press's hold (the terminal's repeat delay)
    EXPECT_EQ(controls.Direction(), glm::ivec2(0, 1));
    // Repeats keep it held; each holds only a short while.
    for (double t = 0.55; t < 1.5; t += 0.05) {
        // The first press was the Up arrow and the repeats are w: both keep the same direction
        // alive.
        controls.OnKey(Key::Char("w"), t);
        Frame(t);
        EXPECT_EQ(controls.Direction(), glm::ivec2(0, 1)) << t;
    }
    // The last repeat came no later than about 1.5, so its hold has run out by now.
    Frame(1.5 + controls.repeatHold + 0.01);
    EXPECT_EQ(controls.Direction(), glm::ivec2(0, 0));
    EXPECT_FALSE(Input::GetKey(KeyCode::W));
    EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);

    // Two directions at once; the opposite one lets go of the first.
    controls.OnKey(Key::Char("d"), 2.0);
    controls.OnKey(Key::Char("s"), 2.0);
    Frame(2.0);
    EXPECT_EQ(controls.Direction(), glm::ivec2(1, -1));
    // Left replaces right on the horizontal axis only; down, typed 0.1 s earlier, is still held,
    // so the result is (-1, -1).
    controls.OnKey(Key::Of(Key::Kind::Left), 2.1);
    Frame(2.1);
    EXPECT_EQ(controls.Direction(), glm::ivec2(-1, -1));
    controls.ReleaseAll();
    // BeginFrame is called without Apply, so the release seen below must come from ReleaseAll
    // itself.
    Input::BeginFrame();
    EXPECT_EQ(controls.Direction(), glm::ivec2(0, 0));
    EXPECT_FALSE(Input::GetKey(KeyCode::S));
}
