// Trigger enter / stay / exit: the sequence, the ends by disable, deactivate
// and destroy, and messages that change the scene while they are delivered.
#include <functional>
#include <memory>

#include "physics_contract.h"

using namespace platform;
using namespace physics_test;

namespace {

// Writes "tag:Enter(other)" etc. into a shared journal.
class Journal : public Component {
public:
    // Several journals write into one list, so the list shows the order of delivery across both
    // sides of a pair.
    std::shared_ptr<std::vector<std::string>> lines;  // shared: exits still come while the world is torn down
    std::string tag;
    std::function<void(Collider&)> onEnter;
    // The line is written before onEnter runs, so whatever the callback sets off, such as an exit,
    // lands after the enter that caused it.
    void OnTriggerEnter(Collider& other) override {
        Note("Enter", other);
        if (onEnter) onEnter(other);
    }
    void OnTriggerStay(Collider& other) override { Note("Stay", other); }
    void OnTriggerExit(Collider& other) override { Note("Exit", other); }

private:
    void Note(const char* what, Collider& other) { lines->push_back(tag + ":" + what + "(" + NameOf(&other) + ")"); }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_P(PhysicsContract, TriggerEnterStayExitAsASpherePassesThroughAVolume) {
    auto lines = std::make_shared<Lines>();
    Collider& volume = Box("volume", {0, 0, 0}, {2, 2, 2}, /*trigger=*/true);
    volume.Owner().AddComponent<Journal>().lines = lines;
    volume.Owner().GetComponent<Journal>()->tag = "v";
    Collider& ball = Sphere("ball", {-3, 0, 0}, 0.5f);
    auto& j = ball.Owner().AddComponent<Journal>();
    j.lines = lines;
    j.tag = "b";
    // x(n) = -3 + 1/32 + n/16 at fixed step n: touching from x = -1.5 (n = 24) to 1.5 (n = 71).
    std::vector<std::pair<int, std::string>> timed;
    for (int n = 0; n < 80; ++n) {
        // The 1/32 offset keeps the ball off the exact touching distance of 1.5 (box half size 1
        // plus radius 0.5). At n = 23 it is at -1.53125, still apart; at n = 24 it is at -1.46875,
        // overlapping by 1/32. The result then does not hang on how bare contact is treated.
        ball.Owner().SetPosition({-3.0f + 1.0f / 32 + n / 16.0f, 0, 0});
        lines->clear();
        world->Step(kStep);
        for (const auto& l : *lines) timed.push_back({n, l});
    }
    ASSERT_FALSE(timed.empty());
    EXPECT_EQ(timed[0], (std::pair<int, std::string>{24, "v:Enter(ball)"}));
    EXPECT_EQ(timed[1], (std::pair<int, std::string>{24, "b:Enter(volume)"}));
    int stays = 0;
    for (const auto& [n, l] : timed)
        if (l == "v:Stay(ball)") {
            EXPECT_GE(n, 25);
            EXPECT_LE(n, 71);
            ++stays;
        }
    // The enter at n = 24 takes the place of a stay, so stays run from 25 to 71, which is 71 - 25
    // + 1 = 47.
    EXPECT_EQ(stays, 47);
    EXPECT_EQ(timed[timed.size() - 2], (std::pair<int, std::string>{72, "v:Exit(ball)"}));
    EXPECT_EQ(timed.back(), (std::pair<int, std::string>{72, "b:Exit(volume)"}));
    // Two enters, 47 stays heard by both sides and two exits make 98 lines, so a stray message in
    // the seven steps after the exit would show here.
    EXPECT_EQ(timed.size(), 2u + 2u * 47u + 2u);
}

TEST_P(PhysicsContract, TriggerExitWhenASideStopsExisting) {
    struct Case {
        const char* name;
        std::function<void(World&, Collider& volume, Collider& ball)> end;
        Lines expected;  // after the end, until two more steps have passed
    };
    const Case cases[] = {
        {"ball disabled", [](World&, Collider&, Collider& b) { b.SetEnabled(false); },
         {"v:Exit(ball)", "b:Exit(volume)"}},
        {"volume deactivated", [](World&, Collider& v, Collider&) { v.Owner().SetActive(false); },
         {"v:Exit(ball)", "b:Exit(volume)"}},
        // A destroyed side's own components are being destroyed and hear nothing.
        {"ball destroyed", [](World& w, Collider&, Collider& b) { w.Destroy(b.Owner()); }, {"v:Exit(ball)"}},
        // The volume object lives on without its collider, so its components still hear the exit.
        {"volume collider destroyed", [](World& w, Collider& v, Collider&) { w.Destroy(v); },
         {"v:Exit(ball)", "b:Exit(volume)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list per case: journals of the previous case keep their own list, so an exit they
        // hear during cleanup cannot reach this one.
        auto lines = std::make_shared<Lines>();
        Collider& volume = Box("volume", {0, 0, 0}, {2, 2, 2}, true);
        Collider& ball = Sphere("ball", {0, 0, 0}, 0.5f);
        for (Collider* side : {&volume, &ball}) {
            auto& j = side->Owner().AddComponent<Journal>();
            j.lines = lines;
            j.tag = side == &volume ? "v" : "b";
        }
        // One case destroys the ball, after which its plain reference must not be used, so the
        // cleanup below asks these Refs whether the object is still there.
        Ref<SceneObject> v(&volume.Owner()), b(&ball.Owner());
        world->StepFrames(2, kStep);
        EXPECT_EQ(*lines, (Lines{"v:Enter(ball)", "b:Enter(volume)", "v:Stay(ball)", "b:Stay(volume)"}));
        lines->clear();
        c.end(*world, volume, ball);
        world->StepFrames(2, kStep);
        EXPECT_EQ(*lines, c.expected);
        // What is left goes before the next case, which places its volume and ball at the same
        // origin and would otherwise overlap these.
        if (v) world->Destroy(*v);
        if (b) world->Destroy(*b);
    }
}

TEST_P(PhysicsContract, TriggerPairsStartAgainWhenReenabledAndTwoTriggersPairOnlyWhenAsked) {
    auto lines = std::make_shared<Lines>();
    Collider& volume = Box("volume", {0, 0, 0}, {2, 2, 2}, true);
    auto& j = volume.Owner().AddComponent<Journal>();
    j.lines = lines;
    j.tag = "v";
    Collider& ball = Sphere("ball", {0, 0, 0}, 0.5f);
    // It overlaps the volume from the start, yet the first journal names the ball alone, because
    // two triggers make no pair until the setting below is on.
    Collider& other = Sphere("other", {0.5f, 0, 0}, 0.5f, /*trigger=*/true);
    world->Step(kStep);
    EXPECT_EQ(*lines, (Lines{"v:Enter(ball)"}));
    lines->clear();
    // Going off and on again between two steps still ends the pair and starts a new one, so the
    // journal shows an exit and an enter instead of a stay.
    ball.SetEnabled(false);
    ball.SetEnabled(true);
    world->Step(kStep);
    EXPECT_EQ(*lines, (Lines{"v:Exit(ball)", "v:Enter(ball)"}));
    lines->clear();
    Physics::SetTriggersDetectTriggers(true);
    world->Step(kStep);
    // The pair with other is new in this step although the overlap is old, so it begins with an
    // enter, which comes before the stay of the pair already running.
    EXPECT_EQ(*lines, (Lines{"v:Enter(other)", "v:Stay(ball)"}));
    (void)other;
}

TEST_P(PhysicsContract, AMessageThatDeactivatesTheOtherSideEndsThePairBeforeItsOwnEnter) {
    auto lines = std::make_shared<Lines>();
    Collider& volume = Box("volume", {0, 0, 0}, {2, 2, 2}, true);
    auto& v = volume.Owner().AddComponent<Journal>();
    v.lines = lines;
    v.tag = "v";
    v.onEnter = [](Collider& other) { other.Owner().SetActive(false); };
    Collider& ball = Sphere("ball", {0, 0, 0}, 0.5f);
    Collider& second = Sphere("second", {0.2f, 0, 0}, 0.5f);
    for (Collider* c : {&ball, &second}) {
        auto& j = c->Owner().AddComponent<Journal>();
        j.lines = lines;
        j.tag = NameOf(c);
    }
    world->Step(kStep);
    // Each ball is switched off by the volume's enter, hears its exit and never its enter.
    EXPECT_EQ(*lines, (Lines{"v:Enter(ball)", "v:Exit(ball)", "ball:Exit(volume)", "v:Enter(second)", "v:Exit(second)",
                            "second:Exit(volume)"}));
    lines->clear();
    // Both balls are inactive now, so further steps must bring no second exit and no new enter.
    world->StepFrames(2, kStep);
    EXPECT_TRUE(lines->empty());
}
