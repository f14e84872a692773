// One stack of a status effect on a character: its start time and private
// copies of the effect's three action lists.
//
// The copies live on a child object of the character ("stef:<uniqueName>"),
// so they stop with it. After OnEnd the stack's object stays until its end
// actions and any while-active run in progress have finished, then goes.
#pragma once

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/framework/action_list.h"
#include "stats/records.h"

namespace Korvane::Stats {

class StatusEffect::Runtime {
public:
    // Creates the copies under `character`; `time` is the game time the stack started.
    Runtime(const StatusEffect& definition, platform::SceneObject& character, double time);
    ~Runtime();  // discards the copies unless the stack has ended
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    double time;  // game time (s) at which the stack started

    void OnStart(platform::SceneObject* invoker);
    // Runs the while-active copy unless that copy is still running.
    void OnUpdate(platform::SceneObject* invoker);
    // Runs the end copy; the while-active copy is let go once it finishes.
    void OnEnd(platform::SceneObject* invoker);
    bool HasEnded() const { return ended; }
    // Drops the copies without running the end actions (no-op once ended).
    void Discard();

    platform::ActionList* onStart() const { return start.Get(); }
    platform::ActionList* whileActive() const { return active.Get(); }
    platform::ActionList* onEnd() const { return end.Get(); }

private:
    void ReleaseWhenIdle();

    platform::Ref<platform::SceneObject> holder;
    platform::Ref<platform::ActionList> start, active, end;
    bool ended = false;
};

}  // namespace Korvane::Stats
