// Routines against game time, real time, frames, each other and their host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/world.h"

using namespace platform;

namespace {

class Host : public Component {};

struct Trace {
    std::vector<std::string> lines;
    void operator()(const std::string& what, double t) { lines.push_back(what + "@" + std::to_string(t)); }
};

Routine WaitGame(World& w, Trace& t, double seconds) {
    t("begin", w.GameTime());
    co_await Wait(seconds);
    t("game", w.GameTime());
}

Routine WaitReal(World& w, Trace& t, double seconds) {
    co_await WaitRealtime(seconds);
    t("real", w.RealTime());
}

Routine Frames(World& w, Trace& t) {
    co_await NextFrame{};
    t("frame", static_cast<double>(w.FrameCount()));
    co_await NextFrame{};
    t("frame", static_cast<double>(w.FrameCount()));
}

Routine Child(World& w, Trace& t) {
    t("child", w.GameTime());
    co_await Wait(0.25);
    t("child-done", w.GameTime());
}

Routine Parent(World& w, Trace& t) {
    t("parent", w.GameTime());
    co_await Child(w, t);
    t("parent-done", w.GameTime());
}

// Ticks once when started and once per frame after that, until something stops it; the caller's
// ticks must outlive the routine.
Routine Forever(Trace& t, int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame{};
    }
    t("never", 0);
}

std::string At(const std::string& what, double t) { return what + "@" + std::to_string(t); }

}  // namespace

TEST(Routines, WaitsAgainstGameAndRealTimeUnderTimeScales) {
    struct Case {
        double scale;
        int framesForGameWait;  // frames of 1/8 s until a 0.5 s game-time wait resumes (-1: never)
    };
    // Game time gains 0.125 times the scale per frame: 0.5 / 0.125 is 4 frames, at half scale 0.5
    // / 0.0625 is 8, and at scale 0 it stands still.
    const Case cases[] = {{1.0, 4}, {0.5, 8}, {0.0, -1}};
    for (const Case& c : cases) {
        World w;
        Trace t;
        auto& host = w.CreateObject("host").AddComponent<Host>();
        w.SetTimeScale(c.scale);
        host.StartRoutine(WaitGame(w, t, 0.5));
        host.StartRoutine(WaitReal(w, t, 0.5));
        int frames = 0;
        bool resumed = false;
        // Twenty frames are 2.5 s of real time, enough for the longest finite case and an end for
        // the one that never resumes. At scale 1 the loop stops after frame 4, so the real-time
        // wait must resume in that same frame.
        while (frames < 20 && !resumed) {
            w.Step(0.125);
            ++frames;
            for (const auto& line : t.lines) resumed = resumed || line.rfind("game@", 0) == 0;
        }
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(resumed ? frames : -1, c.framesForGameWait);
        // The real-time wait does not care about the scale: it resumed at real time 0.5.
        EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), At("real", 0.5)), t.lines.end());
    }
}

TEST(Routines, RunToTheirFirstWaitAtOnceAndResumeNoEarlierThanNextFrame) {
    World w;
    Trace t;
    auto& host = w.CreateObject("host").AddComponent<Host>();
    host.StartRoutine(WaitGame(w, t, 0));
    host.StartRoutine(Frames(w, t));
    // Frames has started too, but writes nothing before its first wait.
    EXPECT_EQ(t.lines, (std::vector<std::string>{At("begin", 0)}));
    w.Step(0.125);
    w.Step(0.125);
    // Even a wait of 0 takes one frame, so game comes at 0.125 and not at 0; the two NextFrame
    // waits end in frames 1 and 2.
    EXPECT_EQ(t.lines, (std::vector<std::string>{At("begin", 0), At("game", 0.125), At("frame", 1), At("frame", 2)}));
}

TEST(Routines, AwaitingAnotherRoutineResumesWhenItEnds) {
    World w;
    Trace t;
    auto& host = w.CreateObject("host").AddComponent<Host>();
    RoutineHandle handle = host.StartRoutine(Parent(w, t));
    EXPECT_TRUE(handle.IsRunning());
    // Two frames reach 0.25, when the child ends; the parent must go on in that same frame, not in
    // the one after.
    w.StepFrames(2, 0.125);
    EXPECT_EQ(t.lines, (std::vector<std::string>{At("parent", 0), At("child", 0), At("child-done", 0.25),
                                                 At("parent-done", 0.25)}));
    EXPECT_FALSE(handle.IsRunning());
}

TEST(Routines, StopAllAndTheirHostsEnd) {
    struct Case {
        const char* how;
    };
    const Case cases[] = {{"stop"}, {"destroy"}, {"deactivate"}, {"destroy-component"}};
    for (const Case& c : cases) {
        World w;
        Trace t;
        SceneObject& o = w.CreateObject("host");
        auto& host = o.AddComponent<Host>();
        int ticks = 0;
        RoutineHandle handle = host.StartRoutine(Forever(t, ticks));
        w.StepFrames(3, 0.125);
        // One tick from the start and three from the frames make 4; it must still be 4 after three
        // more.
        EXPECT_EQ(ticks, 4) << c.how;
        const std::string how = c.how;
        if (how == "stop") host.StopAllRoutines();
        if (how == "destroy") w.Destroy(o);
        if (how == "deactivate") o.SetActive(false);
        if (how == "destroy-component") w.Destroy(host);
        w.StepFrames(3, 0.125);
        EXPECT_EQ(ticks, 4) << c.how;
        // The handle must still answer after its host is gone.
        EXPECT_FALSE(handle.IsRunning()) << c.how;
    }
}

TEST(Routines, CannotStartOnAnInactiveObject) {
    World w;
    Trace t;
    SceneObject& o = w.CreateObject("host");
    auto& host = o.AddComponent<Host>();
    o.SetActive(false);
    RoutineHandle handle = host.StartRoutine(WaitGame(w, t, 0));
    EXPECT_FALSE(handle.IsRunning());
    // WaitGame writes begin before its first wait, so an empty trace shows that its body never
    // ran.
    EXPECT_TRUE(t.lines.empty());
}
