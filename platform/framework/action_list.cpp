/*
 * Runs a list's actions in order inside one coroutine hosted by the list, and lets a trigger start
 * that run once its conditions pass. A list holds one run at a time; starting it again meanwhile
 * runs a temporary clone on a new object, which discards itself when done. Stopping or disabling
 * bumps runCounter, and a run whose number no longer matches ends without reporting that it
 * finished.
 */
#include "platform/framework/action_list.h"

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/trigger.h"

namespace platform {

Routine Action::Execute(Ref<SceneObject> target) {
    (void)target;
    // Makes this function a coroutine, so that it has a Routine to return.
    co_return;
}

void ActionList::CopyActionsFrom(const ActionList& from) {
    // Clearing first would empty the source too if a list were copied onto itself.
    if (&from == this) return;
    actions.clear();
    actions.reserve(from.actions.size());
    for (const auto& action : from.actions) actions.push_back(action ? action->Clone() : nullptr);
}

// True means the run was started, not that it has ended. On false, onFinished is never called.
bool ActionList::Execute(SceneObject* target, std::function<void()> onFinished) {
    if (running) return ExecuteCopy(target, std::move(onFinished)) != nullptr;
    if (!Owner().ActiveInHierarchy() || Owner().IsBeingDestroyed()) {
        Log::Warning("the action list on " + Owner().Name() + " cannot run: its object is inactive");
        return false;
    }
    running = true;
    inRoutineForm = false;
    current = 0;
    // If run 1 is stopped the counter becomes 2 and a restart takes 3, so leftover code of run 1
    // sees 1 != 3 and quits.
    const uint64_t run = ++runCounter;
    onFinishedCallback = std::move(onFinished);
    RoutineHandle started = StartRoutine(Run(Ref<SceneObject>(target), run));
    // Instant actions can end the run, or a callback start another, before StartRoutine returns;
    // the handle is then stale and must not be stored.
    if (run == runCounter && running) routine = started;
    return true;
}

ActionList* ActionList::ExecuteCopy(SceneObject* target, std::function<void()> onFinished) {
    World& world = GetWorld();
    SceneObject& object = world.CreateObject(Owner().Name() + " (copy)");
    object.SetPositionAndRotation(Owner().Position(), Owner().Rotation());
    ActionList& copy = object.AddComponent<ActionList>();
    copy.CopyActionsFrom(*this);
    copy.isCopy = true;
    // A copy's run counts as a run of this list for EventFinished.
    auto finished = [original = Ref<ActionList>(this), callback = std::move(onFinished)] {
        if (callback) callback();
        if (ActionList* list = original.Get()) list->EventFinished.Raise();
    };
    if (!copy.Execute(target, std::move(finished))) {
        world.Destroy(object);
        return nullptr;
    }
    return &copy;
}

Routine ActionList::Run(Ref<SceneObject> target, uint64_t run) {
    for (size_t i = 0; i < actions.size(); ++i) {
        current = i;
        Action* action = actions[i].get();
        if (!action) continue;
        if (!action->InstantExecute(target.Get())) {
            if (run != runCounter) co_return;  // stopped inside the instant step
            inRoutineForm = true;
            co_await action->Execute(target);
            inRoutineForm = false;
        }
        if (run != runCounter) co_return;  // stopped meanwhile
    }
    current = actions.size();
    Finished();
}

void ActionList::Finished() {
    // State is cleared before the callback, so the callback can restart this same list instead of
    // getting a copy. It may also destroy the list, hence the checks on self.
    running = false;
    routine = {};
    auto callback = std::move(onFinishedCallback);
    onFinishedCallback = nullptr;
    Ref<ActionList> self(this);
    if (callback) callback();
    if (!self) return;
    EventFinished.Raise();
    // A copy restarted by the callback or a handler stays until that run ends.
    if (self && isCopy && !running) Discard();
}

void ActionList::Interrupt() {
    running = false;
    ++runCounter;
    onFinishedCallback = nullptr;
    // Only an action awaiting its routine form is told to stop; one interrupted inside
    // InstantExecute is not.
    if (inRoutineForm && current < actions.size() && actions[current]) actions[current]->Stop();
    inRoutineForm = false;
}

void ActionList::Stop() {
    if (!running) return;
    Interrupt();
    // The run's routine and any routine form it awaits are hosted here.
    StopAllRoutines();
    routine = {};
    if (isCopy) Discard();
}

void ActionList::OnDisable() {
    // The engine ends this component's routines with it.
    if (running) Interrupt();
    routine = {};
}

void ActionList::Discard() {
    SceneObject& object = Owner();
    if (object.IsBeingDestroyed()) return;
    World& world = GetWorld();
    if (world.InStep()) {
        world.Destroy(object);  // deferred to the end of the frame
    } else {
        // Outside a frame a destroy is immediate, and this may be running
        // inside the copy's own routine: leave it to the next frame.
        Invoke([ref = Ref<SceneObject>(&object)] {
            if (SceneObject* o = ref.Get()) o->GetWorld().Destroy(*o);
        }, 0.0);
    }
}

// Also returns true when the event fired but there is no list to run.
bool Trigger::Execute(SceneObject* invoker) {
    if (!conditions.Check(invoker)) return false;
    Ref<Trigger> self(this);
    EventFired.Raise(invoker);
    if (!self) return false;
    ActionList* list = actions.IsSet() ? actions.Get() : Owner().GetComponent<ActionList>();
    if (!list) return true;
    return list->Execute(invoker);
}

ConditionList::ConditionList(const ConditionList& other) { *this = other; }

ConditionList& ConditionList::operator=(const ConditionList& other) {
    if (this == &other) return *this;
    conditions.clear();
    conditions.reserve(other.conditions.size());
    for (const auto& c : other.conditions) conditions.push_back(c ? c->Clone() : nullptr);
    return *this;
}

// Every condition must pass; the first failure ends the check. Null entries are skipped, and an
// empty list passes.
bool ConditionList::Check(SceneObject* target) const {
    for (const auto& c : conditions)
        if (c && !c->Check(target)) return false;
    return true;
}

}  // namespace platform
