// Action lists (instant, multi-frame and routine-form actions, completion,
// private copies, stopping), condition lists and triggers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/action_list.h"
#include "platform/framework/condition.h"
#include "platform/framework/trigger.h"

using namespace platform;

namespace {

// 1/64 is exact in binary, so adding up frame times brings no rounding error.
constexpr double kFrame = 1.0 / 64.0;
// Shared by all actions in a test, so it shows their order across lists and copies. The fixture
// clears it before each test.
std::vector<std::string> journal;

// Instant: notes its tag and the target's name.
struct Note : ActionBase<Note> {
    std::string tag;
    explicit Note(std::string t = "") : tag(std::move(t)) {}
    bool InstantExecute(SceneObject* target) override {
        journal.push_back(tag + "@" + (target ? target->Name() : "none"));
        return true;
    }
    Routine Execute(Ref<SceneObject>) override {
        journal.push_back(tag + ":routine");  // must never run
        co_return;
    }
};

// Takes `frames` frames in its routine form; counts its own runs.
struct Frames : ActionBase<Frames> {
    int frames = 2;
    int runs = 0;
    bool stopped = false;
    // Returning false makes the list go on to the routine form below.
    bool InstantExecute(SceneObject*) override { return false; }
    Routine Execute(Ref<SceneObject>) override {
        ++runs;
        journal.push_back("frames:begin");
        for (int i = 0; i < frames; ++i) co_await NextFrame();
        journal.push_back("frames:end");
    }
    void Stop() override { stopped = true; }
};

// The counter is reached through a pointer because Check is const; left null, nothing is counted.
struct Holds : ConditionBase<Holds> {
    bool answer = true;
    int* asked = nullptr;
    bool Check(SceneObject*) const override {
        if (asked) ++*asked;
        return answer;
    }
};

// The member order matters: the world must exist before its objects, and the host before the list
// added to it.
struct ActionLists : ::testing::Test {
    World world;
    SceneObject& host = world.CreateObject("list");
    SceneObject& hero = world.CreateObject("hero");
    ActionList& list = host.AddComponent<ActionList>();
    ActionLists() { journal.clear(); }
};

}  // namespace

TEST_F(ActionLists, InstantActionsFinishInsideExecute) {
    list.Add<Note>("a");
    list.Add<Note>("b");
    list.actions.push_back(nullptr);  // unset entries are skipped
    // Counted separately, to show that the callback and the event each come exactly once.
    int finished = 0, events = 0;
    list.EventFinished.Add([&] { ++events; });
    EXPECT_TRUE(list.Execute(&hero, [&] { ++finished; }));
    EXPECT_FALSE(list.IsRunning());
    EXPECT_EQ(journal, (std::vector<std::string>{"a@hero", "b@hero"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(events, 1);
}

// The routine starts inside Execute and runs to its first wait, so "frames:begin" is noted before
// any step. With frames = 3, two steps leave it at its third wait; the third step ends the loop
// and runs "b" in that same step.
TEST_F(ActionLists, ARoutineActionHoldsTheListOverFrames) {
    list.Add<Note>("a");
    list.Add<Frames>().frames = 3;
    list.Add<Note>("b");
    int finished = 0;
    list.Execute(&hero, [&] { ++finished; });
    EXPECT_TRUE(list.IsRunning());
    EXPECT_EQ(list.CurrentIndex(), 1u);
    EXPECT_EQ(journal, (std::vector<std::string>{"a@hero", "frames:begin"}));
    world.StepFrames(2, kFrame);
    EXPECT_EQ(finished, 0);
    world.Step(kFrame);
    EXPECT_EQ(journal.back(), "b@hero");
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(list.IsRunning());
}

TEST_F(ActionLists, TheTargetMayBeGoneByTheTimeLaterActionsRun) {
    list.Add<Frames>().frames = 1;
    list.Add<Note>("after");
    list.Execute(&hero);
    // The hero goes while the list is still waiting, so the later action must receive null and not
    // a dangling pointer.
    world.Destroy(hero);
    world.Step(kFrame);
    EXPECT_EQ(journal.back(), "after@none");
}

TEST_F(ActionLists, RunningAgainWhileRunningRunsAPrivateCopyThatIsDiscarded) {
    Frames& original = list.Add<Frames>();
    original.frames = 2;
    list.Add<Note>("done");
    std::vector<std::string> finished;
    list.Execute(&hero, [&] { finished.push_back("first"); });
    // Taken after the first run has started, so the one extra root can only come from the second
    // run.
    const size_t rootsBefore = world.RootCount();
    EXPECT_TRUE(list.Execute(&hero, [&] { finished.push_back("second"); }));
    EXPECT_EQ(world.RootCount(), rootsBefore + 1);  // the copy's object
    EXPECT_EQ(original.runs, 1);                    // the copy ran its own action
    // Both runs need two frames; the third step leaves time for the finished copy to be discarded.
    world.StepFrames(3, kFrame);
    EXPECT_EQ(finished, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(world.RootCount(), rootsBefore);  // the copy is gone
    EXPECT_EQ(world.Find("list (copy)"), nullptr);
}

TEST_F(ActionLists, ExecuteCopyOutsideAFrameIsDiscardedInTheNextOne) {
    list.Add<Note>("a");
    int finished = 0;
    ActionList* copy = list.ExecuteCopy(&hero, [&] { ++finished; });
    ASSERT_NE(copy, nullptr);
    // The only action is instant, so the callback has already run when ExecuteCopy returns, yet
    // the copy's object lives until the next step.
    EXPECT_EQ(finished, 1);
    Ref<SceneObject> copyObject(&copy->Owner());
    EXPECT_TRUE(copyObject);
    world.Step(kFrame);
    EXPECT_FALSE(copyObject);
}

TEST_F(ActionLists, StoppingEndsTheRunWithoutItsCallbacks) {
    Frames& slow = list.Add<Frames>();
    slow.frames = 5;
    list.Add<Note>("never");
    int finished = 0;
    list.EventFinished.Add([&] { ++finished; });
    list.Execute(&hero, [&] { ++finished; });
    world.Step(kFrame);
    list.Stop();
    EXPECT_TRUE(slow.stopped);
    EXPECT_FALSE(list.IsRunning());
    // Eight steps are more than the five frames the action needs, so a routine that had survived
    // Stop would have added "frames:end" and "never".
    world.StepFrames(8, kFrame);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"frames:begin"}));
    // The list can run again afterwards.
    list.Execute(&hero, [&] { ++finished; });
    // The second run starts again from the first frame: five steps finish the wait, and the sixth
    // is spare.
    world.StepFrames(6, kFrame);
    EXPECT_EQ(finished, 2);  // callback and event
}

TEST_F(ActionLists, AListOnAnInactiveObjectDoesNotRun) {
    list.Add<Note>("a");
    host.SetActive(false);
    // Must exist before the call whose message it is meant to catch.
    LogCapture log;
    int finished = 0;
    EXPECT_FALSE(list.Execute(&hero, [&] { ++finished; }));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(log.ContainsSubstring("cannot run"));
    // Deactivating a running list ends its run.
    host.SetActive(true);
    list.actions.clear();
    list.Add<Frames>().frames = 3;
    list.Execute(&hero, [&] { ++finished; });
    host.SetActive(false);
    EXPECT_FALSE(list.IsRunning());
    host.SetActive(true);
    // Five steps exceed the three frames needed, which shows that reactivating the object does not
    // resume the ended run.
    world.StepFrames(5, kFrame);
    EXPECT_EQ(finished, 0);
}

TEST(ConditionList, HoldsWhenEveryConditionHolds) {
    int asked = 0;
    ConditionList conditions;
    EXPECT_TRUE(conditions.Check(nullptr));  // empty holds
    conditions.Add<Holds>().asked = &asked;
    auto& second = conditions.Add<Holds>();
    second.asked = &asked;
    conditions.Add<Holds>().asked = &asked;
    EXPECT_TRUE(conditions.Check(nullptr));
    EXPECT_EQ(asked, 3);
    // The middle of three conditions fails, so the first two are asked and the third is not, which
    // gives the count of 2.
    second.answer = false;
    asked = 0;
    EXPECT_FALSE(conditions.Check(nullptr));
    EXPECT_EQ(asked, 2);  // stops at the first that fails
    ConditionList copy = conditions;  // copies are independent
    // Changed only in the original: the copy still fails on its own second condition, while the
    // original holds again.
    second.answer = true;
    EXPECT_FALSE(copy.Check(nullptr));
    EXPECT_TRUE(conditions.Check(nullptr));
}

TEST_F(ActionLists, TriggersRunTheirListForTheInvokerWhenTheirConditionsHold) {
    list.Add<Note>("fired");
    auto& trigger = host.AddComponent<Trigger>();
    std::vector<SceneObject*> fired;
    trigger.EventFired.Add([&](SceneObject* invoker) { fired.push_back(invoker); });
    // No list has been set on the trigger, so it runs the one on its own object.
    EXPECT_TRUE(trigger.Execute(&hero));
    EXPECT_EQ(journal, (std::vector<std::string>{"fired@hero"}));

    auto& gate = trigger.conditions.Add<Holds>();
    gate.answer = false;
    EXPECT_FALSE(trigger.Execute(&hero));
    // Still 1 from the first run: a trigger blocked by its conditions does not raise the event.
    EXPECT_EQ(fired.size(), 1u);

    // A trigger pointed at another list runs that one.
    gate.answer = true;
    SceneObject& elsewhere = world.CreateObject("elsewhere");
    auto& other = elsewhere.AddComponent<ActionList>();
    other.Add<Note>("other");
    trigger.actions = &other;
    // A null invoker is allowed: the list runs without a target and the event passes the null on.
    EXPECT_TRUE(trigger.Execute(nullptr));
    EXPECT_EQ(journal.back(), "other@none");
    EXPECT_EQ(fired, (std::vector<SceneObject*>{&hero, nullptr}));
}
