/*
 * Runs a world of scene objects one frame at a time and carries out their creation, destruction,
 * scene loads, delayed calls and coroutines. Step drives it all: callbacks run from three lists
 * that components join after their Start and leave when disabled. During a step, destroys and
 * scene loads are only recorded; EndOfFrame and the tail of Step carry them out, while outside a
 * step they act at once. Callbacks may change nearly all of this state while it is being walked,
 * so queues hold Ref entries that read as null once the target is gone, and loops go by index or
 * over swapped-out batches.
 */
#include "platform/engine/world.h"

#include <algorithm>
#include <exception>

#include "platform/engine/dispatch.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"

namespace platform {
namespace {

// The world that running code belongs to. A new world puts itself here and remembers the one
// before it; Step also switches it for the length of a frame, so several worlds can be stepped in
// turn.
World* current = nullptr;

// A frame longer than this runs at most this much of fixed steps.
constexpr double kMaximumFixedPerFrame = 1.0 / 3.0;
// Round-off allowance so that, e.g., fifty frames of 0.02 s make fifty fixed steps.
constexpr double kFixedEpsilon = 1e-9;

}  // namespace

// ---------------------------------------------------------------- World

World::World() : previousCurrent(current) { current = this; }

// With inStep cleared, a Destroy called from an OnDestroy acts at once instead of waiting for an
// end of frame that will not come. Roots are taken from the back anew each time, since callbacks
// may add or remove some.
World::~World() {
    inStep = false;
    while (!roots.empty()) DestroyNow(*roots.back());
    for (auto& state : routines)
        if (state->handle) {
            state->handle.destroy();
            state->handle = {};
        }
    routines.clear();
    // Only the current world hands the place back; a world destroyed out of order leaves the
    // current one alone.
    if (current == this) current = previousCurrent;
}

World& World::Current() {
    if (!current) {
        static World fallback;  // only for code run with no world of its own
        return fallback;
    }
    return *current;
}

World* World::CurrentOrNull() { return current; }

void World::SetFixedDeltaTime(double seconds) {
    // Written as a negated comparison so that NaN is refused too. A step of 0 would keep the
    // fixed-step loop in Step from ending.
    if (!(seconds > 0)) {
        Log::Warning("fixed step must be positive; keeping " + std::to_string(fixedDeltaTime));
        return;
    }
    fixedDeltaTime = seconds;
}

// Negative and NaN scales become 0, so game time can stand still but not run backwards.
void World::SetTimeScale(double scale) { timeScale = scale > 0 ? scale : 0; }

void World::Step(double frameTime) {
    if (inStep) {
        Log::Error("World::Step called from inside a step; ignored");
        return;
    }
    if (!(frameTime >= 0)) frameTime = 0;
    World* before = current;
    current = this;
    inStep = true;

    // 1. clock
    unscaledDeltaTime = frameTime;
    // Only game time is scaled; realTime below takes the frame time as it is, so it goes on while
    // the game is frozen.
    deltaTime = frameTime * timeScale;
    realTime += frameTime;
    gameTime += deltaTime;
    ++frameCount;

    // 2. input
    Input::BeginFrame();

    // 3. start
    RunStarts();

    // 4. fixed steps
    fixedAccumulator += std::min(deltaTime, kMaximumFixedPerFrame);
    // A frame of 1 s at a step of 0.02 adds only 1/3 s, which gives 16 steps and leaves about
    // 0.0133 for the next frame. The other 2/3 s are dropped, so a long frame cannot cause ever
    // more steps.
    while (fixedAccumulator + kFixedEpsilon >= fixedDeltaTime) {
        fixedAccumulator -= fixedDeltaTime;
        // The round-off allowance can let a step run slightly early, which would leave the
        // accumulator just below zero.
        if (fixedAccumulator < 0) fixedAccumulator = 0;
        fixedTime += fixedDeltaTime;
        inFixed = true;
        // FixedUpdate callbacks run before the systems step, so what they change is in place for
        // the same fixed step.
        RunPhase(0);
        for (size_t i = 0; i < systemOrder.size(); ++i) systemOrder[i]->FixedStep(fixedDeltaTime);
        inFixed = false;
        RunStarts();  // components created by physics messages start before the next phase
    }

    // 5. services
    MainThreadQueue::Main().Drain();

    // 6. update
    RunPhase(1);

    // 7. timers
    RunDelayedCalls();
    RunRoutines();

    // 8. late
    RunPhase(2);

    // 9. end of frame
    EndOfFrame();
    // Cleared before the pending load, so that a Destroy or LoadScene made by the scene's builder
    // acts at once instead of being put off.
    inStep = false;
    if (hasPendingScene) {
        hasPendingScene = false;
        DoLoadScene(pendingScene);
    }
    current = before ? before : this;
}

// The condition is asked before each step, so no frame runs if it already holds. The limit counts
// real time: with frames of 0.25 and a limit of 1, at most four steps run. frameTime must be above
// 0, since only frames move that clock.
bool World::StepUntil(const std::function<bool()>& done, double frameTime, double maxSeconds) {
    const double start = realTime;
    while (!done()) {
        if (realTime - start >= maxSeconds) return done();
        Step(frameTime);
    }
    return true;
}

size_t World::UpdateListSize(int which) const {
    size_t n = 0;
    for (const Component* c : lists[which]) n += c != nullptr;
    return n;
}

// Components that a Start creates land in the emptied queue, and the outer loop starts them in
// this same call.
void World::RunStarts() {
    while (!startQueue.empty()) {
        std::vector<Ref<Component>> batch;
        batch.swap(startQueue);
        for (auto& ref : batch) {
            Component* c = ref.Get();
            if (!c) continue;
            // Cleared before the checks, so a component that is skipped because it is disabled can
            // be queued again when it is enabled.
            c->queuedForStart = false;
            if (!c->live || c->started) continue;
            c->started = true;
            c->Start();
            // Start may have disabled the component, which leaves live false, or switched it off
            // and on again, in which case Activate has already listed it.
            if (c->live && c->listIndex[0] < 0 && c->listIndex[1] < 0 && c->listIndex[2] < 0) ListAdd(*c);
        }
    }
}

void World::RunPhase(int which) {
    // The list may grow while it is walked (components that start now) and
    // entries may be cleared (disabled, or without this callback): index, never iterate.
    auto& list = lists[which];
    // A component disabled by an earlier one in the list is skipped in this same phase, because
    // its entry is already null. A started one that is enabled again is appended and still gets
    // its call.
    switch (which) {
        case 0:
            for (size_t i = 0; i < list.size(); ++i)
                if (Component* c = list[i]) c->FixedUpdate();
            break;
        case 1:
            for (size_t i = 0; i < list.size(); ++i)
                if (Component* c = list[i]) c->Update();
            break;
        default:
            for (size_t i = 0; i < list.size(); ++i)
                if (Component* c = list[i]) c->LateUpdate();
            break;
    }
}

// Closes the gaps without changing the order: [A, null, B] becomes [A, B] and B's stored index
// goes from 2 to 1. It must not run while a phase walks the list, as entries would shift under the
// loop.
void World::Compact(int which) {
    auto& list = lists[which];
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) continue;
        list[i]->listIndex[which] = static_cast<int32_t>(out);
        list[out++] = list[i];
    }
    list.resize(out);
    listDirty[which] = false;
}

// Bit i of callbacks says whether the component still wants list i. An index of 0 or more means it
// is already listed, so calling this twice adds no second entry.
void World::ListAdd(Component& c) {
    for (int i = 0; i < 3; ++i) {
        if (!(c.callbacks & (1u << i)) || c.listIndex[i] >= 0) continue;
        c.listIndex[i] = static_cast<int32_t>(lists[i].size());
        lists[i].push_back(&c);
    }
}

void World::ListRemove(Component& c, int which) {
    const int32_t index = c.listIndex[which];
    if (index < 0) return;
    // Nulled rather than erased, so the stored indices of the other components and a walk in
    // progress stay valid until Compact.
    lists[which][static_cast<size_t>(index)] = nullptr;
    c.listIndex[which] = -1;
    listDirty[which] = true;
}

void World::Activate(Component& c) {
    // Set before OnEnable, so that a SetEnabled(false) inside it sees a live component and really
    // deactivates it.
    c.live = true;
    c.OnEnable();
    if (!c.live) return;  // OnEnable turned it off again
    if (!c.started) {
        // A component switched off and on before its first Start is still in the queue, and the
        // flag keeps it from being queued twice.
        if (!c.queuedForStart) {
            c.queuedForStart = true;
            startQueue.push_back(Ref<Component>(&c));
        }
    } else {
        ListAdd(c);
    }
}

// The component leaves the lists before OnDisable runs, so inside that callback it already counts
// as off. Its routines are not stopped here: disabling a component leaves them running, while
// Sleep and the destroy paths stop them.
void World::Deactivate(Component& c) {
    c.live = false;
    for (int i = 0; i < 3; ++i) ListRemove(c, i);
    c.OnDisable();
}

// Each component gets Awake and then OnEnable before the next one's Awake. Awake may add
// components, disable this one or deactivate the object, hence the loop by index and the full
// check after it.
void World::Wake(SceneObject& object) {
    object.Visit(false, [&](SceneObject& o) {
        for (size_t i = 0; i < o.components.size(); ++i) {
            Component& c = *o.components[i];
            if (c.destroying) continue;
            if (!c.awoken) {
                c.awoken = true;
                c.Awake();
            }
            if (c.enabled && !c.live && !c.destroying && o.activeInHierarchy) Activate(c);
        }
        return true;
    });
}

void World::Sleep(SceneObject& object) {
    object.VisitAll([&](SceneObject& o) {
        for (size_t i = 0; i < o.components.size(); ++i) {
            Component& c = *o.components[i];
            if (c.live) Deactivate(c);
            StopRoutines(c);
        }
    });
}

// ---------------------------------------------------------------- objects

void World::Adopt(std::unique_ptr<SceneObject> root) {
    // The node's parent is cleared together with the object's, because walks up the hierarchy
    // follow the nodes and would otherwise still reach the old parent.
    root->parent = nullptr;
    root->node->parent = nullptr;
    roots.push_back(std::move(root));
}

// Hands ownership to the caller, or returns null if the object is not a root. The other roots keep
// their order, which is also the order Find searches in.
std::unique_ptr<SceneObject> World::DetachRoot(SceneObject& root) {
    // From the back: the newest roots are the ones most often destroyed.
    for (size_t i = roots.size(); i-- > 0;) {
        if (roots[i].get() == &root) {
            std::unique_ptr<SceneObject> owned = std::move(roots[i]);
            roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(i));
            return owned;
        }
    }
    return nullptr;
}

SceneObject& World::CreateObject(std::string name, SceneObject* parent) {
    std::unique_ptr<SceneObject> owned(new SceneObject(*this, std::move(name)));
    SceneObject& object = *owned;
    if (parent) {
        object.parent = parent;
        object.node->parent = parent->node;
        // A child made inside a template's builder counts as being built too, so its callbacks are
        // held back with those of the rest.
        object.building = parent->building;
        object.activeInHierarchy = parent->activeInHierarchy;
        parent->children.push_back(std::move(owned));
    } else {
        Adopt(std::move(owned));
    }
    return object;
}

SceneObject& World::Instantiate(const Template& from, SceneObject* parent) {
    SceneObject& object = CreateObject(from.name, parent);
    if (from.build) {
        object.building = true;
        from.build(object);
        object.VisitAll([](SceneObject& o) { o.building = false; });
    }
    // The builder may have deactivated or destroyed the object, and then nothing is woken.
    if (object.activeInHierarchy && !object.destroying) Wake(object);
    return object;
}

SceneObject& World::Instantiate(const Template& from, const glm::vec3& position, const glm::quat& rotation,
                                SceneObject* parent) {
    SceneObject& object = CreateObject(from.name, parent);
    object.building = true;
    if (from.build) from.build(object);
    // Placed after the builder, so this pose replaces one the builder gave the object, and before
    // Wake, so Awake already sees it.
    object.SetPositionAndRotation(position, rotation);
    object.VisitAll([](SceneObject& o) { o.building = false; });
    if (object.activeInHierarchy && !object.destroying) Wake(object);
    return object;
}

void World::MarkDestroying(SceneObject& object) {
    object.VisitAll([this](SceneObject& o) {
        // This return leaves only the visit of one object. Descendants are still visited, and
        // those marked earlier are not reported to the systems a second time.
        if (o.destroying) return;
        o.destroying = true;
        for (WorldSystem* system : systemOrder) system->OnObjectDestroying(o);
    });
}

// During a step the subtree is marked at once, so it drops out of searches, but it stays in memory
// until the end of the frame. A repeated call in the step does nothing.
void World::Destroy(SceneObject& object) {
    if (object.destroying && inStep) return;
    if (inStep) {
        MarkDestroying(object);
        pendingDestroyObjects.push_back(Ref<SceneObject>(&object));
        return;
    }
    DestroyNow(object);
}

void World::Destroy(Component& component) {
    if (inStep) {
        if (component.destroying) return;
        // Only the flag is set, so the component still gets its frame callbacks until the end of
        // the frame. Its routines end sooner, at the next routines phase.
        component.destroying = true;
        pendingDestroyComponents.push_back(Ref<Component>(&component));
        return;
    }
    DestroyNow(component);
}

void World::Destroy(SceneObject& object, double delay) {
    if (delay <= 0) {
        Destroy(object);
        return;
    }
    // The delay runs in game time, so it stands still at time scale 0. The Ref covers an object
    // that is destroyed before it is due.
    delayedDestroys.push_back({Ref<SceneObject>(&object), gameTime + delay});
}

void World::NotifyDestroy(SceneObject& object) {
    // Every component is marked before any is disabled, so OnDisable sees the whole subtree going.
    object.VisitAll([&](SceneObject& o) {
        for (size_t i = 0; i < o.components.size(); ++i) o.components[i]->destroying = true;
    });
    object.VisitAll([&](SceneObject& o) {
        for (size_t i = 0; i < o.components.size(); ++i) {
            Component& c = *o.components[i];
            if (c.live) Deactivate(c);
        }
    });
    // OnDestroy comes only after the whole subtree is disabled. A component that never woke gets
    // none, and each object's systems hear of it after its components.
    object.VisitAll([&](SceneObject& o) {
        for (size_t i = 0; i < o.components.size(); ++i) {
            Component& c = *o.components[i];
            StopRoutines(c);
            if (c.awoken) c.OnDestroy();
        }
        for (WorldSystem* system : systemOrder) system->OnObjectDestroyed(o);
    });
}

void World::DestroyNow(SceneObject& object) {
    // Callbacks may destroy this very object, so the reference is asked again after them. The
    // parent is also read only then, in case a callback moved the object.
    Ref<SceneObject> ref(&object);
    MarkDestroying(object);
    NotifyDestroy(object);
    SceneObject* o = ref.Get();
    if (!o) return;  // an OnDestroy freed it already
    std::unique_ptr<SceneObject> owned = o->parent ? o->parent->DetachChild(*o) : DetachRoot(*o);
    owned.reset();
}

void World::DestroyNow(Component& component) {
    Ref<Component> ref(&component);
    component.destroying = true;
    if (component.live) Deactivate(component);
    StopRoutines(component);
    if (component.awoken) component.OnDestroy();
    Component* c = ref.Get();
    if (!c) return;
    auto& list = c->owner->components;
    // The entry is looked up only now because OnDestroy may have added or removed components and
    // so shifted positions.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            list.erase(it);
            break;
        }
    }
}

void World::KeepAcrossLoads(SceneObject& object) {
    SceneObject& root = object.Root();
    if (&root != &object) Log::Warning("only root objects are kept across scene loads; keeping the root " + root.Name());
    // DoLoadScene looks at this flag on roots only, so setting it on a child would have no effect.
    root.keptAcrossLoads = true;
}

SceneObject* World::Find(const std::string& name, bool includeInactive) {
    SceneObject* found = nullptr;
    for (size_t i = 0; i < roots.size() && !found; ++i) {
        roots[i]->Visit(includeInactive, [&](SceneObject& o) {
            if (o.name == name) found = &o;
            return found == nullptr;
        });
    }
    return found;
}

SceneObject* World::FindWithTag(const std::string& tag) {
    SceneObject* found = nullptr;
    for (size_t i = 0; i < roots.size() && !found; ++i) {
        roots[i]->Visit(false, [&](SceneObject& o) {
            if (o.tag == tag) found = &o;
            return found == nullptr;
        });
    }
    return found;
}

std::vector<SceneObject*> World::FindAllWithTag(const std::string& tag) {
    std::vector<SceneObject*> out;
    for (size_t i = 0; i < roots.size(); ++i) {
        roots[i]->Visit(false, [&](SceneObject& o) {
            if (o.tag == tag) out.push_back(&o);
            return true;
        });
    }
    return out;
}

void World::EndOfFrame() {
    // Destroys may cause more destroys (OnDestroy); run until none is left.
    while (!pendingDestroyComponents.empty() || !pendingDestroyObjects.empty()) {
        // Swapped out first: inStep is still set, so a Destroy made by a callback adds to the
        // pending list, and the outer loop picks it up in its next round.
        std::vector<Ref<Component>> components;
        components.swap(pendingDestroyComponents);
        for (auto& ref : components)
            if (Component* c = ref.Get()) DestroyNow(*c);
        std::vector<Ref<SceneObject>> objects;
        objects.swap(pendingDestroyObjects);
        for (auto& ref : objects)
            if (SceneObject* o = ref.Get()) DestroyNow(*o);
    }
    // Comes after the destroys because they clear list entries too, and no phase is walking the
    // lists at this point.
    for (int i = 0; i < 3; ++i)
        if (listDirty[i]) Compact(i);
    std::erase_if(routines, [](const auto& state) { return state->wait == detail::RoutineState::Kind::Done; });
}

// ---------------------------------------------------------------- scenes

void World::RegisterScene(const std::string& name, SceneBuilder builder) { scenes[name] = std::move(builder); }

bool World::LoadScene(const std::string& name) {
    if (!scenes.count(name)) {
        Log::Error("scene \"" + name + "\" is not registered; nothing was loaded");
        return false;
    }
    if (inStep) {
        // True here means accepted, not loaded. A second call in the same frame replaces the name,
        // so only the last scene requested is built.
        pendingScene = name;
        hasPendingScene = true;
        return true;
    }
    DoLoadScene(name);
    return true;
}

void World::DoLoadScene(const std::string& name) {
    auto it = scenes.find(name);
    if (it == scenes.end()) return;
    SceneBuilder builder = it->second;  // a copy: the builder may register scenes
    // Collected first because destroying changes roots. A callback may also destroy another root
    // on the list, whose Ref then reads as null.
    std::vector<Ref<SceneObject>> doomed;
    for (auto& root : roots)
        if (!root->keptAcrossLoads) doomed.push_back(Ref<SceneObject>(root.get()));
    for (auto& ref : doomed)
        if (SceneObject* o = ref.Get()) DestroyNow(*o);
    // Set before the builder runs, so the builder sees the new name; listeners are told only once
    // the scene's objects exist.
    activeScene = name;
    builder(*this);
    SceneLoaded.Raise(name);
}

// ---------------------------------------------------------------- delayed calls

void World::ScheduleCall(DelayedCall call) {
    // Rises by one for each call, so it serves both as the tie-breaker between equal due times and
    // as the number by which a call is found again.
    call.order = ++callOrder;
    call.scheduledFrame = frameCount;
    delayedCalls.push_back(std::move(call));
}

void World::RunDelayedCalls() {
    // Delayed destroys first: they only mark, the destroy happens at the end of the frame.
    for (size_t i = 0; i < delayedDestroys.size();) {
        if (delayedDestroys[i].due <= gameTime) {
            Ref<SceneObject> target = delayedDestroys[i].object;
            delayedDestroys.erase(delayedDestroys.begin() + static_cast<std::ptrdiff_t>(i));
            if (SceneObject* o = target.Get()) Destroy(*o);
        } else {
            ++i;
        }
    }
    // Only calls present when the phase begins; due ones in due-time order, then scheduling order.
    std::vector<std::pair<double, uint64_t>> order;
    // Numbers are kept instead of iterators because a running call may schedule or cancel others
    // and so move the entries. A call scheduled from here waits for the next frame, even with
    // delay 0.
    for (const auto& c : delayedCalls)
        if (c.due <= gameTime) order.push_back({c.due, c.order});
    if (order.empty()) return;
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) {
        const uint64_t id = entry.second;
        auto it = std::find_if(delayedCalls.begin(), delayedCalls.end(), [&](const DelayedCall& c) { return c.order == id; });
        if (it == delayedCalls.end()) continue;  // cancelled by an earlier call
        if (!it->host) {
            delayedCalls.erase(it);
            continue;
        }
        // Copied out because the entry is erased just below, or may be cancelled or moved while
        // the function runs.
        std::function<void()> call = it->call;
        if (it->interval < 0) {
            delayedCalls.erase(it);
        } else {
            // Counted from the last due time, not from now, so lateness does not add up. With an
            // interval of 0.25 and frames of 0.1, the call due at 0.25 runs at 0.3 and is next due
            // at 0.5. After a long frame it catches up by one call a frame.
            it->due += it->interval > 0 ? it->interval : 0;
            if (it->interval <= 0) it->due = gameTime + 1e-12;  // every frame
        }
        call();
    }
}

// ---------------------------------------------------------------- routines

RoutineHandle World::StartRoutine(Component& host, Routine routine) {
    // From here on the coroutine belongs to this function, so each way out has to destroy it or
    // store it in a state.
    Routine::Handle h = routine.Release();
    if (!h) return {};
    if (!host.owner || !host.owner->activeInHierarchy || host.destroying) {
        Log::Warning("a routine cannot start on " + (host.owner ? host.owner->Name() : std::string("a detached component")) +
                     " because the object is inactive");
        h.destroy();
        return {};
    }
    auto state = std::make_shared<detail::RoutineState>();
    state->handle = h;
    state->host = Ref<Component>(&host);
    state->world = this;
    h.promise().state = state.get();
    // Listed before the first Resume, since a routine that awaits another at once is looked up in
    // this list. The body runs up to its first wait before StartRoutine returns.
    routines.push_back(state);
    Resume(*state);
    return RoutineHandle(state);
}

void World::Resume(detail::RoutineState& state) {
    // If the coroutine suspends, its awaitable replaces this with what it waits for. The running
    // flag keeps StopRoutine from destroying a coroutine that is still executing.
    state.wait = detail::RoutineState::Kind::Ready;
    state.running = true;
    state.handle.resume();
    state.running = false;
    if (state.handle.done() || state.stopRequested) Finish(state);
}

void World::Finish(detail::RoutineState& state) {
    if (state.wait == detail::RoutineState::Kind::Done && !state.handle) return;
    const bool stopped = state.stopRequested;
    // Set before the coroutine is destroyed, so that a stop request coming from the destructors of
    // its locals finds it already ended.
    state.wait = detail::RoutineState::Kind::Done;
    if (state.handle) {
        state.handle.destroy();
        state.handle = {};
    }
    std::vector<std::weak_ptr<detail::RoutineState>> waiters;
    waiters.swap(state.waiters);
    for (auto& weak : waiters) {
        auto waiter = weak.lock();
        if (!waiter || waiter->wait != detail::RoutineState::Kind::Routine) continue;
        // After a normal end inside a step the waiting routine continues at once, in the same
        // frame. After a stop, or outside a step, it waits for the next routines phase.
        if (stopped || !inStep) {
            waiter->wait = detail::RoutineState::Kind::Ready;  // resumes in the next routines phase
        } else {
            Resume(*waiter);
        }
    }
}

void World::StopRoutine(const std::shared_ptr<detail::RoutineState>& state) {
    if (!state || state->wait == detail::RoutineState::Kind::Done) return;
    state->stopRequested = true;
    if (state->running) return;  // stopping itself: ends when it next suspends
    Finish(*state);
}

void World::StopRoutines(Component& host) {
    for (size_t i = 0; i < routines.size(); ++i) {
        auto state = routines[i];
        if (state->host.Get() == &host) StopRoutine(state);
    }
}

void World::RunRoutines() {
    using Kind = detail::RoutineState::Kind;
    // Routines started during this phase have already run up to their first wait, so they are left
    // for the next frame.
    const size_t count = routines.size();
    for (size_t i = 0; i < count && i < routines.size(); ++i) {
        std::shared_ptr<detail::RoutineState> state = routines[i];
        if (state->wait == Kind::Done || state->running) continue;
        Component* host = state->host.Get();
        if (!host || host->destroying || !host->owner->activeInHierarchy) {
            StopRoutine(state);
            continue;
        }
        // A timed wait ends in a later frame than it began, even one of 0 seconds: suspended in
        // frame 5, it continues in frame 6 at the earliest.
        const bool nextFrame = frameCount > state->suspendedFrame;
        bool due = false;
        switch (state->wait) {
            case Kind::Ready: due = true; break;
            case Kind::Frame: due = nextFrame; break;
            case Kind::GameTime: due = nextFrame && gameTime >= state->until; break;
            case Kind::RealTime: due = nextFrame && realTime >= state->until; break;
            case Kind::Predicate: due = nextFrame && state->predicate && state->predicate(); break;
            // Not polled: Finish of the awaited routine wakes this one.
            case Kind::Routine:
            case Kind::Done: break;
        }
        if (due) Resume(*state);
    }
    std::erase_if(routines, [](const auto& s) { return s->wait == Kind::Done; });
}

// ---------------------------------------------------------------- Routine and awaitables

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle) handle.destroy();
        handle = other.handle;
        other.handle = {};
    }
    return *this;
}

Routine::~Routine() {
    // Frees a coroutine that was never started or awaited; Release has emptied the handle of one
    // that was.
    if (handle) handle.destroy();
}

void Routine::promise_type::unhandled_exception() {
    try {
        // Thrown again only to learn its type. The error ends this routine alone, and one that
        // awaits it continues as after a normal end.
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("a routine ended with an error: ") + e.what());
    } catch (...) {
        Log::Error("a routine ended with an unknown error");
    }
}

// Runs the awaited routine under the same host as the one awaiting it. Returning false lets the
// awaiting coroutine carry on without suspending; true leaves it suspended until Finish finds it
// among the child's waiters.
bool Routine::await_suspend(Handle awaiting) {
    detail::RoutineState* parent = awaiting.promise().state;
    Routine::Handle h = Release();
    if (!h || !parent) return false;
    World& world = *parent->world;
    Component* host = parent->host.Get();
    if (!host) {
        h.destroy();
        return false;
    }
    auto child = std::make_shared<detail::RoutineState>();
    child->handle = h;
    child->host = parent->host;
    child->world = &world;
    h.promise().state = child.get();
    world.routines.push_back(child);
    world.Resume(*child);
    if (child->wait == detail::RoutineState::Kind::Done) return false;  // ended at once: carry on
    parent->wait = detail::RoutineState::Kind::Routine;
    // Only a raw pointer to the parent is at hand, so its shared state is looked up by address to
    // get a weak reference.
    for (auto& r : world.routines)
        if (r.get() == parent) child->waiters.push_back(r);
    return true;
}

bool RoutineHandle::IsRunning() const {
    auto s = state.lock();
    return s && s->wait != detail::RoutineState::Kind::Done;
}

// Unlike awaiting a Routine, this waits for one that is already started and keeps its own host. If
// it has ended, or its state is gone, the awaiting coroutine carries on at once.
bool RoutineHandle::await_suspend(Routine::Handle awaiting) {
    auto target = state.lock();
    detail::RoutineState* parent = awaiting.promise().state;
    if (!target || target->wait == detail::RoutineState::Kind::Done || !parent) return false;
    parent->wait = detail::RoutineState::Kind::Routine;
    for (auto& r : parent->world->routines)
        if (r.get() == parent) target->waiters.push_back(r);
    return true;
}

namespace {
// Valid only for a coroutine that has been started or awaited, since that is when its promise gets
// a state.
detail::RoutineState& StateOf(Routine::Handle h) { return *h.promise().state; }
}  // namespace

void Wait::await_suspend(Routine::Handle h) const {
    auto& s = StateOf(h);
    s.wait = detail::RoutineState::Kind::GameTime;
    // Scaled time: at half speed a wait of 1 takes two seconds of frames, and at scale 0 it does
    // not end.
    s.until = s.world->GameTime() + seconds;
    s.suspendedFrame = s.world->FrameCount();
}

void WaitRealtime::await_suspend(Routine::Handle h) const {
    auto& s = StateOf(h);
    s.wait = detail::RoutineState::Kind::RealTime;
    s.until = s.world->RealTime() + seconds;
    s.suspendedFrame = s.world->FrameCount();
}

void NextFrame::await_suspend(Routine::Handle h) const {
    auto& s = StateOf(h);
    s.wait = detail::RoutineState::Kind::Frame;
    s.suspendedFrame = s.world->FrameCount();
}

void WaitUntil::await_suspend(Routine::Handle h) {
    auto& s = StateOf(h);
    s.wait = detail::RoutineState::Kind::Predicate;
    // Moved out, so the awaitable serves for one wait. After suspending, the condition is first
    // tested in the next frame's routines phase.
    s.predicate = std::move(predicate);
    s.suspendedFrame = s.world->FrameCount();
}

// ---------------------------------------------------------------- Component

World& Component::GetWorld() const { return owner->GetWorld(); }

bool Component::IsBeingDestroyed() const { return destroying || (owner && owner->IsBeingDestroyed()); }

void Component::SetEnabled(bool value) {
    if (enabled == value) return;
    enabled = value;
    // In these cases the new value is only stored. Wake reads it later for a component that has
    // not woken yet.
    if (!owner || owner->building || !awoken || destroying) return;
    World& world = owner->GetWorld();
    if (value && !live && owner->ActiveInHierarchy())
        world.Activate(*this);
    else if (!value && live)
        world.Deactivate(*this);
}

void Component::Invoke(std::function<void()> call, double delay) { Invoke(std::string(), std::move(call), delay); }

void Component::Invoke(const std::string& key, std::function<void()> call, double delay) {
    // The interval of -1 marks a one-shot, which is erased before it runs. A negative delay counts
    // as 0.
    GetWorld().ScheduleCall({Ref<Component>(this), key, std::move(call), GetWorld().GameTime() + std::max(0.0, delay), -1, 0, 0});
}

void Component::InvokeRepeating(const std::string& key, std::function<void()> call, double delay, double interval) {
    GetWorld().ScheduleCall({Ref<Component>(this), key, std::move(call), GetWorld().GameTime() + std::max(0.0, delay),
                             std::max(0.0, interval), 0, 0});
}

void Component::CancelInvoke(const std::string& key) {
    // Calls that are due in the running timers phase can be cancelled too, since each is looked up
    // again just before its turn.
    std::erase_if(GetWorld().delayedCalls, [&](const World::DelayedCall& c) { return c.host.Get() == this && c.key == key; });
}

void Component::CancelInvokes() {
    std::erase_if(GetWorld().delayedCalls, [&](const World::DelayedCall& c) { return c.host.Get() == this; });
}

bool Component::IsInvoking(const std::string& key) const {
    for (const auto& c : GetWorld().delayedCalls)
        if (c.host.Get() == this && c.key == key) return true;
    return false;
}

bool Component::IsInvoking() const {
    for (const auto& c : GetWorld().delayedCalls)
        if (c.host.Get() == this) return true;
    return false;
}

void Component::DropCallback(int which) {
    // Clearing the bit keeps ListAdd from listing the component here again, also after it is
    // disabled and enabled. Without an owner there is no list to leave.
    callbacks = static_cast<uint8_t>(callbacks & ~(1u << which));
    if (owner) owner->GetWorld().ListRemove(*this, which);
}

RoutineHandle Component::StartRoutine(Routine routine) { return GetWorld().StartRoutine(*this, std::move(routine)); }

void Component::StopRoutine(RoutineHandle& handle) {
    GetWorld().StopRoutine(handle.state.lock());
    // Emptied, so the caller's handle no longer refers to the routine, even when a routine
    // stopping itself runs on to its next wait.
    handle = {};
}

void Component::StopAllRoutines() { GetWorld().StopRoutines(*this); }

}  // namespace platform
