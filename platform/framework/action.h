// Actions: the steps of an action list (action_list.h).
//
// The runner calls InstantExecute first. An action that has finished its work
// returns true and the list goes on in the same call. An action that needs
// time returns false, and only then does the runner await its routine form,
// Execute, on the list's host; the list continues when that routine ends.
// So an action whose InstantExecute returns true never has its Execute run.
//
// Every action runs for a target: the scene object the list was started for
// (its invoker). It may be null (nothing given, or destroyed meanwhile); an
// action must then do nothing and finish. Actions run on the main thread.
//
// Actions are values: each concrete action derives from ActionBase<Self>,
// which copies it for private runs of a list. Designer fields are public.
#pragma once

#include <memory>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"

namespace platform {

class Action {
public:
    virtual ~Action() = default;

    // The instant step. True: done, the list goes on. False: the runner
    // awaits Execute(target). Default: not instant.
    virtual bool InstantExecute(SceneObject* target) {
        (void)target;
        return false;
    }
    // The routine form; runs only when InstantExecute returned false. It
    // runs on the list's host, so it ends when the list's object goes.
    // Default: finishes at once.
    virtual Routine Execute(Ref<SceneObject> target);
    // The list was stopped while this action's routine form was running.
    virtual void Stop() {}

    // A copy with the same designer fields (for private runs of a list).
    virtual std::unique_ptr<Action> Clone() const = 0;

protected:
    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;
};

// Base of concrete actions: supplies Clone from the copy constructor.
template <class Self>
class ActionBase : public Action {
public:
    std::unique_ptr<Action> Clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
};

}  // namespace platform
