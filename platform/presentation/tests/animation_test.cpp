// The clip player and the animation controller, stepped frame by frame.
#include <gtest/gtest.h>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/presentation/animation.h"

using namespace platform;

namespace {

// A power of two, so summed frame times are exact in binary and the tests can hit a clip's end
// precisely: 32 frames make exactly 0.5 s.
constexpr double kFrame = 1.0 / 64;

// A player with one clip for each wrap mode under test, on an object whose name the log checks
// expect.
class ClipPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        SceneObject& o = world.CreateObject("door");
        player = &o.AddComponent<Animation>();
        // Off so that each test decides when a clip starts.
        player->playAutomatically = false;
        player->AddClip({"open", 0.5, WrapMode::Default});
        player->AddClip({"idle", 0.25, WrapMode::Loop});
        player->AddClip({"shut", 1.0, WrapMode::ClampForever});
    }
    World world;
    Animation* player = nullptr;
};

}  // namespace

TEST_F(ClipPlayer, OnceClipStopsAtItsLength) {
    ASSERT_TRUE(player->Play("open"));
    world.StepFrames(31, kFrame);  // 31/64 s < 0.5 s
    EXPECT_TRUE(player->IsPlaying("open"));
    EXPECT_DOUBLE_EQ(player->Time("open"), 31 * kFrame);
    world.Step(kFrame);            // exactly 0.5 s: the end
    EXPECT_FALSE(player->IsPlaying("open"));
    EXPECT_FALSE(player->IsPlaying());
    // A clip that has ended reports time 0, not its length.
    EXPECT_EQ(player->Time("open"), 0.0);

    // Played again it starts over; playing it while it plays does not rewind.
    player->Play("open");
    world.StepFrames(8, kFrame);
    player->Play("open");
    // The second Play neither rewinds nor skips ahead: the time is still 8/64 = 0.125 s.
    EXPECT_DOUBLE_EQ(player->Time("open"), 8 * kFrame);
}

TEST_F(ClipPlayer, LoopAndClampForeverKeepPlaying) {
    player->Play("idle");
    world.StepFrames(20, kFrame);  // 0.3125 s into a 0.25 s loop
    EXPECT_TRUE(player->IsPlaying("idle"));
    // One full loop is taken off: 20/64 - 0.25 = 0.0625 s, or 4 frames into the second pass.
    EXPECT_DOUBLE_EQ(player->Time("idle"), 0.0625);

    player->Play("shut");          // stops the loop
    EXPECT_FALSE(player->IsPlaying("idle"));
    // 128 frames are 2 s, twice the clip's length, yet a ClampForever clip still counts as playing
    // until Stop.
    world.StepFrames(128, kFrame);
    EXPECT_TRUE(player->IsPlaying("shut"));
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(ClipPlayer, CrossFadeBlendsWeightsAndStopsTheFadedClip) {
    player->Play("shut");
    // Gives the old clip a frame of its own before the fade begins.
    world.Step(kFrame);
    ASSERT_TRUE(player->CrossFade("idle", 0.25));
    EXPECT_TRUE(player->IsPlaying("idle"));
    world.StepFrames(8, kFrame);   // half the fade
    // The weights move linearly: 8 frames are 0.125 s of the 0.25 s fade, so each clip stands at
    // one half.
    EXPECT_FLOAT_EQ(player->Weight("idle"), 0.5f);
    EXPECT_FLOAT_EQ(player->Weight("shut"), 0.5f);
    EXPECT_TRUE(player->IsPlaying("shut"));  // still playing while it fades out
    world.StepFrames(8, kFrame);
    EXPECT_FLOAT_EQ(player->Weight("idle"), 1.0f);
    // Only the fade can have stopped this clip: it has run 17 frames, about 0.27 s of its 1 s, and
    // ClampForever would not end it anyway.
    EXPECT_FALSE(player->IsPlaying("shut"));
    EXPECT_TRUE(player->IsPlaying("idle"));
}

TEST_F(ClipPlayer, UnknownClipIsLoggedAndChangesNothing) {
    player->Play("idle");
    // Capturing starts after the valid Play, so the entries come from the two failing calls.
    LogCapture log;
    EXPECT_FALSE(player->Play("wave"));
    EXPECT_FALSE(player->CrossFade("wave", 0.2));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Play: the clip player on door has no clip named \"wave\""));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "CrossFade: the clip player on door has no clip named \"wave\""));
    EXPECT_TRUE(player->IsPlaying("idle"));
    EXPECT_FALSE(player->IsPlaying("wave"));
}

// The template sets the default clip while building the object, so playback begins without a call
// to Play. Deactivating the object must stop it.
TEST(ClipPlayerLifecycle, PlaysItsDefaultClipWhenEnabled) {
    World world;
    const Template door{"door", [](SceneObject& o) {
                            Animation& a = o.AddComponent<Animation>();
                            a.AddClip({"open", 1.0});
                            a.clip = "open";
                        }};
    SceneObject& o = world.Instantiate(door);
    Animation& a = *o.GetComponent<Animation>();
    EXPECT_TRUE(a.IsPlaying("open"));
    o.SetActive(false);
    EXPECT_FALSE(a.IsPlaying());
}

// Checks that the controller keeps a history of its changes, stamped with game time, beside the
// current values.
TEST(Animator, RecordsBoolsAndStates) {
    World world;
    Animator& animator = world.CreateObject("inventory").AddComponent<Animator>();
    EXPECT_FALSE(animator.GetBool("State"));  // never set
    animator.SetBool("State", true);
    world.Step(kFrame);
    animator.SetBool("State", false);
    animator.Play("Open", 1);
    EXPECT_FALSE(animator.GetBool("State"));
    EXPECT_EQ(animator.CurrentState(1), "Open");
    EXPECT_EQ(animator.CurrentState(0), "");

    // Two SetBool calls and one Play make three records; the GetBool of an unset name adds none.
    // The size is asserted because the lines below index into the list.
    ASSERT_EQ(animator.Changes().size(), 3u);
    const Animator::Change& first = animator.Changes()[0];
    EXPECT_EQ(first.kind, Animator::Change::Kind::Bool);
    EXPECT_EQ(first.name, "State");
    EXPECT_TRUE(first.value);
    EXPECT_EQ(first.gameTime, 0.0);
    // The step between the two SetBool calls is what separates their times, 0 and 1/64 s.
    EXPECT_EQ(animator.Changes()[1].gameTime, kFrame);
    EXPECT_EQ(animator.Changes()[2].kind, Animator::Change::Kind::Play);

    LogCapture log;
    // An empty parameter name and a negative layer are both refused: the history stays at three
    // and the two calls leave two log entries.
    animator.SetBool("", true);
    animator.Play("Open", -1);
    EXPECT_EQ(animator.Changes().size(), 3u);
    EXPECT_EQ(log.Entries().size(), 2u);
}
