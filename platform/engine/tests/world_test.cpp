// The frame loop's contracts: lifecycle order, deferred destroy, references,
// templates, scenes and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/world.h"

using namespace platform;

namespace {

// Null outside a running fixture, and Note then drops its line. Because there is one pointer for
// all Recorders, only one fixture at a time can record.
std::vector<std::string>* journal = nullptr;

void Note(const std::string& line) {
    if (journal) journal->push_back(line);
}

// Writes every callback it receives into the journal, prefixed with its tag.
class Recorder : public Component {
public:
    std::string tag = "r";
    // Runs after the Update line is written, so whatever it causes, such as a spawn, shows in the
    // journal behind "r:Update".
    std::function<void(Recorder&)> onUpdate;

protected:
    void Awake() override { Note(tag + ":Awake"); }
    void OnEnable() override { Note(tag + ":OnEnable"); }
    void Start() override { Note(tag + ":Start"); }
    void FixedUpdate() override { Note(tag + ":FixedUpdate"); }
    void Update() override {
        Note(tag + ":Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { Note(tag + ":LateUpdate"); }
    void OnDisable() override { Note(tag + ":OnDisable"); }
    void OnDestroy() override { Note(tag + ":OnDestroy"); }
};

class Quiet : public Component {};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        journal = &lines;
        world.SetFixedDeltaTime(1.0);  // keeps fixed steps out of the journals below unless a test asks
    }
    // Runs before the members are destroyed, so the OnDisable and OnDestroy calls that the world's
    // destructor triggers are no longer written down.
    void TearDown() override { journal = nullptr; }
    std::vector<std::string> lines;
    World world;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(Fixture, FrameOrderFollowsTheDocumentedPhases) {
    // Step and frame are the same power of two, exact in binary, so each frame makes exactly one
    // fixed step.
    world.SetFixedDeltaTime(1.0 / 64);
    SceneObject& o = world.CreateObject("o");
    auto& r = o.AddComponent<Recorder>();
    // With a delay of 0 the call is due at once but still waits for the timers phase, which puts
    // "invoke" between Update and LateUpdate.
    r.Invoke([] { Note("invoke"); }, 0);
    EXPECT_EQ(lines, (Lines{"r:Awake", "r:OnEnable"}));
    lines.clear();
    world.Step(1.0 / 64);
    EXPECT_EQ(lines, (Lines{"r:Start", "r:FixedUpdate", "r:Update", "invoke", "r:LateUpdate"}));
    lines.clear();
    // The inactive object adds nothing in the next step. It is already disabled when destroyed, so
    // OnDisable is not repeated and only OnDestroy follows.
    o.SetActive(false);
    world.Step(1.0 / 64);
    world.Destroy(o);
    EXPECT_EQ(lines, (Lines{"r:OnDisable", "r:OnDestroy"}));
}

TEST_F(Fixture, AComponentWithoutCallbacksLeavesTheFrameLists) {
    SceneObject& o = world.CreateObject("o");
    o.AddComponent<Quiet>();
    o.AddComponent<Recorder>();
    world.Step(0.015625);
    world.Step(0.015625);
    // List 1 is the Update list. UpdateListSize skips cleared entries, so after two frames only
    // the Recorder should be counted.
    EXPECT_EQ(world.UpdateListSize(1), 1u);
}

TEST_F(Fixture, FixedStepsFollowAccumulatedGameTime) {
    world.SetFixedDeltaTime(0.02);
    SceneObject& o = world.CreateObject("o");
    o.AddComponent<Recorder>();
    // 50 frames of 0.02 s make 50 fixed steps, despite 0.02 not being exact in binary.
    world.StepFrames(50, 0.02);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "r:FixedUpdate"), 50);
    lines.clear();
    // At scale 0 the frames still run, but with a game delta of 0. The accumulator gets nothing,
    // so fixed steps stop while Update goes on.
    world.SetTimeScale(0);
    world.StepFrames(10, 0.02);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "r:FixedUpdate"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "r:Update"), 10);
}

TEST_F(Fixture, DisabledComponentsSkipUpdatesAndStartWhenEnabled) {
    SceneObject& o = world.CreateObject("o");
    auto& r = o.AddComponent<Recorder>();
    // The component is already queued for Start. The step takes it off the queue and skips it
    // because it is not live, without marking it started, so enabling it later queues it again.
    r.SetEnabled(false);
    lines.clear();
    world.Step(0.25);
    EXPECT_TRUE(lines.empty());
    r.SetEnabled(true);
    world.Step(0.25);
    EXPECT_EQ(lines, (Lines{"r:OnEnable", "r:Start", "r:Update", "r:LateUpdate"}));
}

TEST_F(Fixture, ADestroyedObjectReadsAsGoneThroughAKeptReference) {
    SceneObject& o = world.CreateObject("o");
    Ref<SceneObject> objectRef(&o);
    Ref<Recorder> componentRef(&o.AddComponent<Recorder>());
    // Read now because o dangles after Destroy, which frees the object at once outside a step.
    const int id = o.GetInstanceID();
    ASSERT_TRUE(objectRef);
    world.Destroy(o);
    EXPECT_FALSE(objectRef);
    EXPECT_FALSE(componentRef);
    // IsSet tells a reference that was given a target from an empty one, even when that target is
    // gone.
    EXPECT_TRUE(objectRef.IsSet());
    // A new object in the freed slot is not mistaken for the old one.
    SceneObject& other = world.CreateObject("other");
    EXPECT_FALSE(objectRef);
    EXPECT_NE(other.GetInstanceID(), id);
}

TEST_F(Fixture, InstantiateAndDestroyInsideAnUpdateTakeEffectAtDefinedPoints) {
    Template bullet{"bullet", [](SceneObject& o) {
                        auto& r = o.AddComponent<Recorder>();
                        r.tag = "b";  // set before Awake runs
                    }};
    SceneObject& spawner = world.CreateObject("spawner");
    auto& r = spawner.AddComponent<Recorder>();
    Ref<SceneObject> spawned;
    lines.clear();
    // The first frame spawns the bullet. The second finds the reference set and destroys the
    // spawner from inside its own Update.
    r.onUpdate = [&](Recorder& self) {
        if (!spawned) {
            spawned = &world.Instantiate(bullet, {1, 2, 3}, FromEuler({0, 90, 0}));
        } else {
            world.Destroy(self.Owner());
            EXPECT_TRUE(Ref<SceneObject>(&self.Owner()));  // still there until the frame ends
            EXPECT_EQ(world.Find("spawner"), nullptr);     // but no longer found
        }
    };
    world.Step(0.25);
    // The bullet wakes inside the spawner's Update, but its Start waits for the next frame's start
    // phase, so it gets no Update or LateUpdate in this one.
    EXPECT_EQ(lines, (Lines{"r:Start", "r:Update", "b:Awake", "b:OnEnable", "r:LateUpdate"}));
    ASSERT_TRUE(spawned);
    EXPECT_EQ(spawned->Position(), glm::vec3(1, 2, 3));
    lines.clear();
    Ref<SceneObject> spawnerRef(&spawner);
    world.Step(0.25);
    // r stands before b in the lists because it started first. It still gets its LateUpdate after
    // being destroyed in Update, since the destroy is carried out only at the end of the frame.
    EXPECT_EQ(lines, (Lines{"b:Start", "r:Update", "b:Update", "r:LateUpdate", "b:LateUpdate", "r:OnDisable",
                            "r:OnDestroy"}));
    EXPECT_FALSE(spawnerRef);
}

TEST_F(Fixture, ChildrenFollowParentsActivityAndDestruction) {
    SceneObject& parent = world.CreateObject("parent");
    SceneObject& child = world.CreateObject("child", &parent);
    child.AddComponent<Recorder>().tag = "c";
    lines.clear();
    parent.SetActive(false);
    EXPECT_TRUE(child.ActiveSelf());
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_EQ(world.Find("child"), nullptr);
    EXPECT_EQ(world.Find("child", true), &child);
    EXPECT_EQ(parent.GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_NE(parent.GetComponentInChildren<Recorder>(true), nullptr);
    parent.SetActive(true);
    // Awake is not repeated on reactivation, and no Start appears because no step has run yet.
    EXPECT_EQ(lines, (Lines{"c:OnDisable", "c:OnEnable"}));
    // The search begins at the object itself, so the child finds its own component although the
    // parent has none.
    EXPECT_EQ(child.GetComponentInParent<Recorder>(), child.GetComponent<Recorder>());
    Ref<SceneObject> childRef(&child);
    world.Destroy(parent);
    EXPECT_FALSE(childRef);
}

TEST_F(Fixture, FindsByNameTagAndType) {
    SceneObject& a = world.CreateObject("a");
    a.SetTag("Player");
    SceneObject& b = world.CreateObject("b", &a);
    b.SetTag("Enemy");
    b.AddComponent<Recorder>();
    world.CreateObject("c").AddComponent<Recorder>();
    EXPECT_EQ(world.Find("b"), &b);
    EXPECT_EQ(world.FindWithTag("Player"), &a);
    EXPECT_EQ(world.FindAllWithTag("Enemy").size(), 1u);
    EXPECT_EQ(world.FindObjectsOfType<Recorder>().size(), 2u);
    // b hangs below the first root, a, so it is found ahead of the component on the second root,
    // c.
    EXPECT_EQ(world.FindObjectOfType<Recorder>()->Owner().Name(), "b");
    LogCapture log;
    b.SetLayer(32);
    EXPECT_EQ(b.Layer(), 0);
    EXPECT_TRUE(log.ContainsSubstring("outside 0..31"));
}

TEST_F(Fixture, SceneLoadReplacesEverythingButKeptObjects) {
    std::vector<std::string> loaded;
    world.SceneLoaded.Add([&](const std::string& name) { loaded.push_back(name); });
    world.RegisterScene("Menu", [](World& w) { w.CreateObject("menu"); });
    world.RegisterScene("Quest", [](World& w) { w.CreateObject("quest"); });
    SceneObject& manager = world.CreateObject("manager");
    world.KeepAcrossLoads(manager);
    world.CreateObject("scenery");
    // Outside a step the load is finished when the call returns, so its result can be checked
    // straight away.
    ASSERT_TRUE(world.LoadScene("Menu"));
    EXPECT_NE(world.Find("manager"), nullptr);
    EXPECT_EQ(world.Find("scenery"), nullptr);
    EXPECT_NE(world.Find("menu"), nullptr);

    // Inside a step the load waits for the end of the frame.
    auto& r = manager.AddComponent<Recorder>();
    r.onUpdate = [&](Recorder& self) {
        // Here the call only records the name, which is why "menu" can still be found two lines
        // further down.
        self.GetWorld().LoadScene("Quest");
        self.onUpdate = nullptr;
        EXPECT_NE(self.GetWorld().Find("menu"), nullptr);
    };
    world.Step(0.25);
    EXPECT_EQ(world.Find("menu"), nullptr);
    EXPECT_NE(world.Find("quest"), nullptr);
    EXPECT_EQ(world.ActiveSceneName(), "Quest");
    EXPECT_EQ(loaded, (Lines{"Menu", "Quest"}));

    LogCapture log;
    // The name is looked up before anything is destroyed, so a failed load leaves the active scene
    // as it was.
    EXPECT_FALSE(world.LoadScene("Nowhere"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "scene \"Nowhere\" is not registered; nothing was loaded"));
    EXPECT_EQ(world.ActiveSceneName(), "Quest");
}

TEST_F(Fixture, DelayedCallsAgainstGameTimeAndTimeScale) {
    SceneObject& o = world.CreateObject("o");
    auto& r = o.AddComponent<Quiet>();
    std::vector<double> at;
    r.Invoke([&] { at.push_back(world.GameTime()); }, 0.5);
    // The repeating call stores negative times and the one-shot positive ones, so a single list
    // shows both the order and the source.
    r.InvokeRepeating("tick", [&] { at.push_back(-world.GameTime()); }, 0.25, 0.25);
    world.StepFrames(4, 0.125);  // game time 0.5
    EXPECT_EQ(at, (std::vector<double>{-0.25, 0.5, -0.5}));  // equal due times: scheduling order
    r.CancelInvoke("tick");
    EXPECT_FALSE(r.IsInvoking("tick"));
    // Half speed: a call 0.5 s of game time away needs a second of frames.
    world.SetTimeScale(0.5);
    at.clear();
    r.Invoke([&] { at.push_back(world.RealTime()); }, 0.5);
    // At half speed a frame adds 0.0625 s of game time, so 0.5 s takes eight frames. After seven,
    // game time is 0.9375, short of the due time 1.0. The eighth reaches it at real time 0.5 + 8 *
    // 0.125 = 1.5.
    world.StepFrames(7, 0.125);
    EXPECT_TRUE(at.empty());
    world.Step(0.125);
    EXPECT_EQ(at, (std::vector<double>{1.5}));
    // Frozen time never reaches a due time; destroying the host cancels.
    world.SetTimeScale(0);
    r.Invoke([&] { at.push_back(-1); }, 0.01);
    world.StepFrames(10, 0.125);
    EXPECT_EQ(at.size(), 1u);
    // Once time runs again, the next frame reaches 1.125 and passes the due time of 1.01, so an
    // unchanged count shows that the call went with its host.
    world.SetTimeScale(1);
    world.Destroy(r);
    world.StepFrames(2, 0.125);
    EXPECT_EQ(at.size(), 1u);
}

TEST(Transform, EulerConventionOnKnownRotations) {
    struct Case {
        glm::vec3 euler;
        glm::vec3 forward;
        glm::vec3 up;
    };
    // Forward is +Z and up is +Y at rest. For {90, 90, 0}, X first turns forward to (0, -1, 0) and
    // up to (0, 0, 1); Y then turns up to (1, 0, 0) and leaves forward alone. With Y first,
    // forward would end at (1, 0, 0), so this row fixes the order.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},     // yaw right
        {{90, 0, 0}, {0, -1, 0}, {0, 0, 1}},    // pitch down
        {{0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},    // roll
        {{90, 90, 0}, {0, -1, 0}, {1, 0, 0}},   // Z, then X, then Y
        {{0, 90, 90}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const glm::quat q = FromEuler(c.euler);
        const glm::vec3 f = q * glm::vec3(0, 0, 1), u = q * glm::vec3(0, 1, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i], c.forward[i], 1e-5) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
            EXPECT_NEAR(u[i], c.up[i], 1e-5) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
        }
    }
    // Round trips, including negative angles read back in [0, 360).
    const glm::vec3 trips[][2] = {{{10, 20, 30}, {10, 20, 30}},
                                  {{-10, -20, -30}, {350, 340, 330}},
                                  {{45, 300, 0}, {45, 300, 0}}};
    for (const auto& t : trips) {
        const glm::vec3 back = ToEuler(FromEuler(t[0]));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], t[1][i], 1e-3);
    }
    // Straight down: Y and Z fold into Y.
    const glm::vec3 down = ToEuler(FromEuler({90, 30, 0}));
    // At a pitch of 90 a turn about Y and one about Z share an axis, so only their combination can
    // be read back. Z is 0 here, so the whole 30 must return in Y.
    EXPECT_NEAR(down.x, 90, 1e-3);
    EXPECT_NEAR(down.y, 30, 1e-2);
}

// The world matrix as the chain of local matrices gives it, made afresh.
glm::mat4 ChainMatrix(const SceneObject& o) {
    // Read from right to left: a point is scaled, then rotated, then moved. Another order would
    // let the scale or rotation act on the position as well.
    const glm::mat4 local = glm::translate(glm::mat4(1.0f), o.LocalPosition()) * glm::mat4_cast(o.LocalRotation()) *
                            glm::scale(glm::mat4(1.0f), o.LocalScale());
    return o.Parent() ? ChainMatrix(*o.Parent()) * local : local;
}

TEST_F(Fixture, WorldMatrixFollowsEveryChangeAboveIt) {
    SceneObject& root = world.CreateObject("root");
    SceneObject& middle = world.CreateObject("middle", &root);
    SceneObject& leaf = world.CreateObject("leaf", &middle);
    SceneObject& other = world.CreateObject("other");
    leaf.SetLocalPosition({0, 0, 1});
    // The entries build on each other and must stay in this order. For example, "root is no longer
    // above" means something only after middle has gone under other.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"root moves", [&] { root.SetLocalPosition({3, 1, 0}); }},
        {"root turns", [&] { root.SetLocalRotation(FromEuler({0, 90, 0})); }},
        {"root grows", [&] { root.SetLocalScale({2, 2, 2}); }},
        {"middle moves in the world", [&] { middle.SetPosition({-4, 0, 2}); }},
        {"middle rotates", [&] { middle.Rotate({10, 0, 5}); }},
        {"leaf turns in the world", [&] { leaf.SetRotation(FromEuler({0, 45, 0})); }},
        {"middle goes under other", [&] { middle.SetParent(&other); }},
        {"other moves", [&] { other.SetLocalPosition({0, 7, 0}); }},
        {"root is no longer above", [&] { root.SetLocalPosition({100, 0, 0}); }},
        {"middle back to the root level", [&] { middle.SetParent(nullptr, false); }},
    };
    for (const auto& [what, change] : changes) {
        // Asking for the matrices first leaves nothing pending, so a change that fails to mark a
        // descendant shows up below as a stale matrix.
        for (const SceneObject* o : {&root, &middle, &leaf, &other}) (void)o->LocalToWorldMatrix();  // all cached
        change();
        // The comparison is exact, without a tolerance, so the world has to multiply in the same
        // order as ChainMatrix; another grouping could differ in the last bits.
        for (const SceneObject* o : {&root, &middle, &leaf, &other})
            EXPECT_EQ(o->LocalToWorldMatrix(), ChainMatrix(*o)) << what << ": " << o->Name();
    }
    // Points through the cached matrix land where the parent chain puts them.
    const glm::vec3 p = middle.InverseTransformPoint(leaf.Position());
    EXPECT_NEAR(glm::length(p - leaf.LocalPosition()), 0.0f, 1e-5f);
}

// A stamp stays while nothing at or above the object changes, whatever else
// moves, and changes with any change there, also when matrices were made in
// between or the change was undone.
TEST_F(Fixture, AWorldStampChangesExactlyWhenItsChainChanged) {
    SceneObject& root = world.CreateObject("root");
    SceneObject& middle = world.CreateObject("middle", &root);
    SceneObject& leaf = world.CreateObject("leaf", &middle);
    SceneObject& other = world.CreateObject("other");
    const std::vector<SceneObject*> all = {&root, &middle, &leaf, &other};
    struct Change {
        std::string what;
        std::function<void()> change;
        // Names of the objects whose stamp must differ afterwards. The others must keep theirs, so
        // an empty list demands that nothing changes.
        std::vector<std::string> changed;
    };
    const std::vector<Change> changes = {
        {"root moves", [&] { root.SetLocalPosition({3, 1, 0}); }, {"root", "middle", "leaf"}},
        {"leaf turns", [&] { leaf.SetLocalRotation(FromEuler({0, 45, 0})); }, {"leaf"}},
        {"other grows", [&] { other.SetLocalScale({2, 2, 2}); }, {"other"}},
        {"a set to what it is", [&] { root.SetLocalPosition(root.LocalPosition()); }, {}},
        {"middle goes under other", [&] { middle.SetParent(&other); }, {"middle", "leaf"}},
        {"other moves", [&] { other.SetLocalPosition({0, 7, 0}); }, {"other", "middle", "leaf"}},
        {"root is no longer above", [&] { root.SetLocalPosition({100, 0, 0}); }, {"root"}},
        {"other moves, the leaf's matrix is made, other moves back",
         [&] {
             // The position ends where it began, so comparing matrices would show no change. The
             // stamp has to differ all the same.
             other.SetLocalPosition({0, 8, 0});
             (void)leaf.LocalToWorldMatrix();
             other.SetLocalPosition({0, 7, 0});
         },
         {"other", "middle", "leaf"}},
        {"middle moves twice", [&] {
             // The second set finds the node already dirty. The stamp has to differ from the old
             // one, not count the moves.
             middle.SetLocalPosition({1, 0, 0});
             middle.SetLocalPosition({2, 0, 0});
         },
         {"middle", "leaf"}},
    };
    for (const Change& c : changes) {
        std::vector<uint32_t> before;
        for (const SceneObject* o : all) before.push_back(o->WorldStamp());
        c.change();
        for (size_t i = 0; i < all.size(); ++i) {
            const bool expected = std::find(c.changed.begin(), c.changed.end(), all[i]->Name()) != c.changed.end();
            // Read in place first, before WorldStamp() makes anything again: it tells the same.
            EXPECT_EQ(all[i]->WorldStampCounter() != before[i], expected) << c.what << ": " << all[i]->Name() << " in place";
            EXPECT_EQ(all[i]->WorldStamp() != before[i], expected) << c.what << ": " << all[i]->Name();
        }
    }
}

TEST_F(Fixture, NewObjectsStartFromTheirOwnTransformWhateverWasCachedBefore) {
    SceneObject& root = world.CreateObject("root");
    root.SetLocalPosition({5, 0, 0});
    root.SetLocalRotation(FromEuler({0, 30, 0}));
    (void)root.LocalToWorldMatrix();
    // Made while nothing moves: the child's matrix still takes its parent's.
    SceneObject& child = world.CreateObject("child", &root);
    EXPECT_EQ(child.LocalToWorldMatrix(), ChainMatrix(child));
    SceneObject& grandchild = world.CreateObject("grandchild", &child);
    grandchild.SetLocalScale({1, 2, 1});
    EXPECT_EQ(grandchild.LocalToWorldMatrix(), ChainMatrix(grandchild));
    // A destroyed object's transform is used again: the new object does not inherit it.
    world.Destroy(child);
    // The pool hands out the node given back last, so the new objects get nodes that the destroyed
    // pair used. Take resets each one to identity with no parent.
    SceneObject& fresh = world.CreateObject("fresh");
    SceneObject& freshChild = world.CreateObject("fresh child", &fresh);
    EXPECT_EQ(fresh.LocalToWorldMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(freshChild.LocalToWorldMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(freshChild.Position(), glm::vec3(0.0f));
    // Both matrices were cached just above, so this move has to reach the child's cached matrix
    // too.
    fresh.SetLocalPosition({0, 3, 0});
    EXPECT_EQ(freshChild.LocalToWorldMatrix(), ChainMatrix(freshChild));
}

TEST_F(Fixture, SettingATransformToWhatItIsChangesNothing) {
    SceneObject& root = world.CreateObject("root");
    SceneObject& child = world.CreateObject("child", &root);
    root.SetPosition({1, 2, 3});
    root.SetEulerAngles({0, 90, 0});
    child.SetLocalPosition({0, 0, 1});
    const glm::mat4 before = child.LocalToWorldMatrix();
    // One counter serves the whole world, so it would reveal a needless change on either object.
    const uint64_t version = world.TransformVersion();
    root.SetPosition(root.Position());
    root.SetRotation(root.Rotation());
    root.SetLocalScale(root.LocalScale());
    child.SetLocalPosition(child.LocalPosition());
    child.SetLocalRotation(child.LocalRotation());
    EXPECT_EQ(world.TransformVersion(), version);
    EXPECT_EQ(child.LocalToWorldMatrix(), before);
    // Equal is not the same as identical: -0 is another value, and counts as a change.
    child.SetLocalPosition({-0.0f, 0.0f, 1.0f});
    // -0.0f == 0.0f is true, so a plain comparison would miss this set. The counter going up by
    // one shows that it was noticed.
    EXPECT_EQ(world.TransformVersion(), version + 1);
    EXPECT_TRUE(std::signbit(child.LocalPosition().x));
    root.SetPosition({1, 2, 4});
    EXPECT_EQ(world.TransformVersion(), version + 2);
    EXPECT_EQ(child.LocalToWorldMatrix(), ChainMatrix(child));
}

TEST_F(Fixture, TransformHierarchyLookAtAndPoints) {
    SceneObject& parent = world.CreateObject("parent");
    parent.SetPosition({10, 0, 0});
    parent.SetEulerAngles({0, 90, 0});
    parent.SetLocalScale({2, 2, 2});
    SceneObject& child = world.CreateObject("child", &parent);
    child.SetLocalPosition({0, 0, 1});
    const glm::vec3 p = child.Position();
    // The child's (0, 0, 1) is scaled to (0, 0, 2), turned by the yaw of 90 to (2, 0, 0) and moved
    // by the parent's position to (12, 0, 0).
    EXPECT_NEAR(p.x, 12, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    const glm::vec3 back = parent.InverseTransformPoint(p);
    EXPECT_NEAR(back.z, 1, 1e-5);
    EXPECT_TRUE(child.IsChildOf(parent));
    EXPECT_FALSE(parent.IsChildOf(child));
    child.SetParent(nullptr);  // keeps the world pose
    EXPECT_NEAR(child.Position().x, 12, 1e-5);
    // With no parent left to double it, the child's own scale has to take over the 2.
    EXPECT_NEAR(child.LossyScale().x, 2, 1e-5);
    child.LookAt({12, 0, 5});
    EXPECT_NEAR(child.Forward().z, 1, 1e-5);
    // The target lies straight below, along the up axis, where up gives no sideways direction.
    // Forward must still come out as -Y.
    child.LookAt({12, -5, 0});
    EXPECT_NEAR(child.Forward().y, -1, 1e-5);
}
