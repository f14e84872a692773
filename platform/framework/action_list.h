// Action lists: a component that holds ordered actions (action.h) and runs
// them for a target.
//
// A run goes through the actions in order. Instant actions run inside the
// call that started the run; the first action that needs time suspends the
// run, which then goes on in the routines phase of later frames (world.h).
// A list made only of instant actions has finished when Execute returns.
//
// The run's routine is hosted by the list component itself, so it ends (without
// its completion callback) when the list's object is destroyed or deactivated.
//
// Running a list while a run of it is in progress runs a private copy of it
// (ExecuteCopy): the actions are copied onto a new object beside the list,
// which is destroyed once that run finishes, so two runs never share an
// action's state.
//
// Completion: the callback given to Execute and then EventFinished are called
// when the run has gone through every action; a stopped run calls neither.
// Callbacks must not destroy the list's object outside a World::Step (inside
// a Step destroys are deferred, which is safe).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/routine.h"
#include "platform/framework/action.h"

namespace platform {

class ActionList : public Component {
public:
    // Designer fields: the steps, in order; an unset entry is skipped.
    std::vector<std::unique_ptr<Action>> actions;

    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *owned;
        actions.push_back(std::move(owned));
        return added;
    }
    void Add(std::unique_ptr<Action> action) { actions.push_back(std::move(action)); }
    // Replaces the steps with copies of `from`'s.
    void CopyActionsFrom(const ActionList& from);

    // Runs the list for `target` (may be null). While this list is running, a
    // private copy runs instead. False (logged) when the list cannot run
    // because its object is inactive or being destroyed; the callback is then
    // not called.
    bool Execute(SceneObject* target, std::function<void()> onFinished = {});
    // Runs a private copy of the list, on a new root object placed where this
    // one is; the copy is destroyed when its run finishes or is stopped.
    // Returns the copy's list (null when it could not run).
    ActionList* ExecuteCopy(SceneObject* target, std::function<void()> onFinished = {});

    // Stops the current run; the action in progress gets Stop(). No callbacks.
    void Stop();
    bool IsRunning() const { return running; }
    // Index of the action in progress (or last run); actions.size() when none ran.
    size_t CurrentIndex() const { return current; }

    Event<> EventFinished;  // after the run's own callback, each time a run finishes

protected:
    void OnDisable() override;

private:
    Routine Run(Ref<SceneObject> target, uint64_t run);
    void Finished();
    void Interrupt();
    void Discard();

    bool running = false;
    bool inRoutineForm = false;
    bool isCopy = false;
    size_t current = 0;
    uint64_t runCounter = 0;
    std::function<void()> onFinishedCallback;
    RoutineHandle routine;
};

}  // namespace platform
