// The world: every loaded scene object, the clock and the frame loop.
//
// One world is current at a time (World::Current()); components reach it
// through GetWorld(). The program and tests drive it with Step(frameTime),
// so every frame is exact and nothing sleeps.
//
// Order of one Step(dt):
//   1. clock      real time += dt; game time += dt * time scale; frame count += 1
//   2. input      the injected input of this frame becomes current (input.h)
//   3. start      Start() of every component that became live since the last
//                 frame, repeated until none is left (a Start may create more)
//   4. fixed      while a whole fixed step (default 0.02 s of game time) has
//                 accumulated: FixedUpdate() of every component, then the
//                 fixed systems in registration order (physics: simulation,
//                 then trigger enter / stay / exit)
//   5. services   the main-thread queue is drained (service answers)
//   6. update     Update() of every live, started component
//   7. timers     delayed calls that are due (Invoke), then routines that are due
//   8. late       LateUpdate() of every live, started component
//   9. end        deferred destroys take effect, then a pending scene load
// Components are called in the order they became live. Destroying or loading
// a scene inside a Step is deferred to phase 9; outside a Step it is immediate.
// Objects and components added inside a Step wake at once; a component added
// during update or later starts in the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"

namespace platform {

// A template: code that fills a freshly created object (components, fields,
// children). Instantiate runs it with the object's lifecycle held back, so
// Awake sees designer fields already set.
struct Template {
    std::string name;
    std::function<void(SceneObject&)> build;
    explicit operator bool() const { return static_cast<bool>(build); }
};

// Per-world systems (physics, ...): created on first use, stepped in the
// fixed phase, kept across scene loads.
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    virtual void FixedStep(double fixedDeltaTime) { (void)fixedDeltaTime; }
    // An object of the world is about to be freed.
    virtual void OnObjectDestroyed(SceneObject& object) { (void)object; }
    // An object was marked for destruction (IsBeingDestroyed() is true from now on); it is freed later.
    virtual void OnObjectDestroying(SceneObject& object) { (void)object; }
    // An object's layer changed.
    virtual void OnLayerChanged(SceneObject& object) { (void)object; }
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world the running program (or test) steps; the latest one created
    // that is still alive.
    static World& Current();
    static World* CurrentOrNull();

    // Frame loop.
    void Step(double frameTime);
    void StepFrames(int count, double frameTime) {
        for (int i = 0; i < count; ++i) Step(frameTime);
    }
    // Steps until `done` holds or `maxSeconds` of real time would pass; returns done().
    bool StepUntil(const std::function<bool()>& done, double frameTime, double maxSeconds);
    bool InStep() const { return inStep; }

    // Clock (seconds, double precision).
    double GameTime() const { return gameTime; }
    double RealTime() const { return realTime; }
    // Inside the fixed phase these read the fixed step.
    double DeltaTime() const { return inFixed ? fixedDeltaTime : deltaTime; }
    double UnscaledDeltaTime() const { return inFixed ? fixedDeltaTime : unscaledDeltaTime; }
    double FixedDeltaTime() const { return fixedDeltaTime; }
    void SetFixedDeltaTime(double seconds);
    double FixedTime() const { return fixedTime; }
    double TimeScale() const { return timeScale; }
    void SetTimeScale(double scale);  // negative is clamped to 0
    uint64_t FrameCount() const { return frameCount; }
    bool InFixedStep() const { return inFixed; }

    // Objects.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    SceneObject& Instantiate(const Template& from, const glm::vec3& position, const glm::quat& rotation,
                             SceneObject* parent = nullptr);
    SceneObject& Instantiate(const Template& from, SceneObject* parent = nullptr);
    // Deferred to the end of the frame inside a Step; immediate outside.
    void Destroy(SceneObject& object);
    void Destroy(Component& component);
    void Destroy(SceneObject& object, double delay);  // after `delay` seconds of game time
    // Keeps a root object (and its subtree) when another scene loads.
    void KeepAcrossLoads(SceneObject& object);

    // Finding across loaded objects. Inactive objects are found only with includeInactive.
    SceneObject* Find(const std::string& name, bool includeInactive = false);
    SceneObject* FindWithTag(const std::string& tag);
    std::vector<SceneObject*> FindAllWithTag(const std::string& tag);
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) {
        T* found = nullptr;
        for (size_t i = 0; i < roots.size() && !found; ++i) found = roots[i]->GetComponentInChildren<T>(includeInactive);
        return found;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
        std::vector<T*> out;
        for (size_t i = 0; i < roots.size(); ++i)
            for (T* c : roots[i]->GetComponentsInChildren<T>(includeInactive)) out.push_back(c);
        return out;
    }
    size_t RootCount() const { return roots.size(); }
    SceneObject& RootAt(size_t index) const { return *roots[index]; }

    // Scenes by name.
    using SceneBuilder = std::function<void(World&)>;
    void RegisterScene(const std::string& name, SceneBuilder builder);
    bool HasScene(const std::string& name) const { return scenes.count(name) != 0; }
    // Replaces every object not kept across loads with the named scene; an
    // unknown name is logged and changes nothing. Deferred inside a Step.
    bool LoadScene(const std::string& name);
    const std::string& ActiveSceneName() const { return activeScene; }
    Event<const std::string&> SceneLoaded;  // raised after the builder has run

    // Systems.
    template <class T>
    T& System() {
        auto it = systems.find(std::type_index(typeid(T)));
        if (it != systems.end()) return static_cast<T&>(*it->second);
        auto created = std::make_unique<T>(*this);
        T& ref = *created;
        systemOrder.push_back(created.get());
        systems.emplace(std::type_index(typeid(T)), std::move(created));
        return ref;
    }
    template <class T>
    T* FindSystem() {
        auto it = systems.find(std::type_index(typeid(T)));
        return it == systems.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Bumped by every change of any object's transform (and by reparenting):
    // systems that mirror transforms skip their sync while it stands still.
    uint64_t TransformVersion() const { return transformVersion; }

    // Number of live components in each per-frame list (fixed, update, late).
    size_t UpdateListSize(int which) const;

private:
    friend class Component;
    friend class SceneObject;
    friend struct Wait;
    friend struct WaitRealtime;
    friend struct NextFrame;
    friend struct WaitUntil;
    friend class Routine;
    friend class RoutineHandle;

    struct DelayedCall {
        Ref<Component> host;
        std::string key;
        std::function<void()> call;
        double due;
        double interval;  // < 0: once
        uint64_t order;
        uint64_t scheduledFrame;
    };
    struct DelayedDestroy {
        Ref<SceneObject> object;
        double due;
    };

    // Lifecycle plumbing used by SceneObject and Component.
    void Adopt(std::unique_ptr<SceneObject> root);
    std::unique_ptr<SceneObject> DetachRoot(SceneObject& root);
    void Wake(SceneObject& object);       // Awake/OnEnable down an object that became active
    void Sleep(SceneObject& object);      // OnDisable down an object that became inactive
    void Activate(Component& component);  // became enabled-and-active
    void Deactivate(Component& component);
    void ListAdd(Component& component);
    void ListRemove(Component& component, int which);
    void DestroyNow(SceneObject& object);
    void DestroyNow(Component& component);
    void MarkDestroying(SceneObject& object);
    void NotifyDestroy(SceneObject& object);
    void RunPhase(int which);
    void RunStarts();
    void RunDelayedCalls();
    void RunRoutines();
    void EndOfFrame();
    void DoLoadScene(const std::string& name);
    void Compact(int which);

    // Routines.
    RoutineHandle StartRoutine(Component& host, Routine routine);
    void StopRoutines(Component& host);
    void StopRoutine(const std::shared_ptr<detail::RoutineState>& state);
    void Resume(detail::RoutineState& state);
    void Finish(detail::RoutineState& state);
    void ScheduleCall(DelayedCall call);

    TransformPool transforms;  // before the roots: their objects give their nodes back to it
    std::vector<std::unique_ptr<SceneObject>> roots;
    std::vector<Component*> lists[3];
    bool listDirty[3] = {false, false, false};
    std::vector<Ref<Component>> startQueue;
    std::vector<DelayedCall> delayedCalls;
    uint64_t callOrder = 0;
    std::vector<DelayedDestroy> delayedDestroys;
    std::vector<std::shared_ptr<detail::RoutineState>> routines;
    std::vector<Ref<SceneObject>> pendingDestroyObjects;
    std::vector<Ref<Component>> pendingDestroyComponents;
    std::unordered_map<std::string, SceneBuilder> scenes;
    std::string activeScene;
    std::string pendingScene;
    bool hasPendingScene = false;
    std::unordered_map<std::type_index, std::unique_ptr<WorldSystem>> systems;
    std::vector<WorldSystem*> systemOrder;

    double gameTime = 0, realTime = 0, deltaTime = 0, unscaledDeltaTime = 0;
    double fixedDeltaTime = 0.02, fixedTime = 0, fixedAccumulator = 0, timeScale = 1;
    uint64_t frameCount = 0;
    uint64_t transformVersion = 0;
    bool inStep = false, inFixed = false;
    World* previousCurrent = nullptr;
};

// Short names for the current world's clock, as components read it.
namespace Time {
inline double GameTime() { return World::Current().GameTime(); }
inline double RealTime() { return World::Current().RealTime(); }
inline double DeltaTime() { return World::Current().DeltaTime(); }
inline double UnscaledDeltaTime() { return World::Current().UnscaledDeltaTime(); }
inline double FixedDeltaTime() { return World::Current().FixedDeltaTime(); }
inline double TimeScale() { return World::Current().TimeScale(); }
inline void SetTimeScale(double scale) { World::Current().SetTimeScale(scale); }
inline uint64_t FrameCount() { return World::Current().FrameCount(); }
}  // namespace Time

}  // namespace platform
