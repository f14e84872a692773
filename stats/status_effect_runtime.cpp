/*
 * Gives each stack its own copies of an effect's start, while-active and end actions, held on one
 * scene object, and decides when that object is destroyed. The constructor builds the copies, and
 * OnStart, OnUpdate and OnEnd run them. There are two ways out: Discard destroys the object at
 * once, while OnEnd lets running lists finish first. Whichever comes first sets the ended flag,
 * and the other then does nothing.
 */
#include "stats/status_effect_runtime.h"

#include "platform/engine/world.h"

namespace Korvane::Stats {

namespace {

platform::ActionList& CopyOf(platform::SceneObject& holder, const ActionSteps& steps) {
    platform::ActionList& list = holder.AddComponent<platform::ActionList>();
    // Null steps are dropped and the others cloned, so a stack runs its own step objects and not
    // the definition's.
    for (const auto& step : steps)
        if (step) list.Add(step->Clone());
    return list;
}

// A list that no longer exists counts as not running, so it cannot hold up the release of the
// object.
bool Running(const platform::Ref<platform::ActionList>& list) {
    platform::ActionList* l = list.Get();
    return l && l->IsRunning();
}

}  // namespace

StatusEffect::Runtime::Runtime(const StatusEffect& definition, platform::SceneObject& character, double startTime)
    : time(startTime) {
    platform::SceneObject& object = character.GetWorld().CreateObject("stef:" + definition.uniqueName, &character);
    holder = &object;
    start = &CopyOf(object, definition.actionsOnStart);
    active = &CopyOf(object, definition.actionsWhileActive);
    end = &CopyOf(object, definition.actionsOnEnd);
}

StatusEffect::Runtime::~Runtime() { Discard(); }

void StatusEffect::Runtime::Discard() {
    if (ended) return;
    ended = true;
    if (platform::SceneObject* object = holder.Get()) {
        if (!object->IsBeingDestroyed()) object->GetWorld().Destroy(*object);
    }
}

void StatusEffect::Runtime::OnStart(platform::SceneObject* invoker) {
    if (platform::ActionList* list = start.Get()) list->Execute(invoker);
}

void StatusEffect::Runtime::OnUpdate(platform::SceneObject* invoker) {
    if (ended) return;
    // An empty list has nothing to run; most effects only start and end.
    platform::ActionList* list = active.Get();
    if (list && !list->actions.empty() && !list->IsRunning()) list->Execute(invoker);
}

void StatusEffect::Runtime::OnEnd(platform::SceneObject* invoker) {
    if (ended) return;
    // Set before the end actions run, so one that removes this same stack again finds it ended and
    // cannot start them twice.
    ended = true;
    // Runs inside a list's own completion, so the object goes at the next
    // chance rather than at once.
    auto releaseLater = [h = holder, s = start, a = active, e = end] {
        // Checked as each list finishes; the object goes once none of the three is running. The
        // lambda holds refs and not the Runtime itself, which may be destroyed while its lists
        // still run.
        if (Running(s) || Running(a) || Running(e)) return;
        if (platform::SceneObject* object = h.Get())
            if (!object->IsBeingDestroyed()) object->GetWorld().Destroy(*object, 1e-9);
    };
    if (platform::ActionList* list = start.Get()) list->EventFinished.Add(releaseLater);
    if (platform::ActionList* list = active.Get()) list->EventFinished.Add(releaseLater);
    if (platform::ActionList* list = end.Get()) list->Execute(invoker, releaseLater);
    // Covers the case where nothing is running any more, so no later completion would release the
    // object.
    ReleaseWhenIdle();
}

void StatusEffect::Runtime::ReleaseWhenIdle() {
    if (Running(start) || Running(active) || Running(end)) return;
    platform::SceneObject* object = holder.Get();
    if (!object || object->IsBeingDestroyed()) return;
    object->GetWorld().Destroy(*object);
}

}  // namespace Korvane::Stats
