// Triggers ("igniters"): components that start an action list for an invoker
// when something happens. Each kind of trigger derives from Trigger, watches
// for its own event and calls Execute(invoker) when it fires.
//
// Execute checks `conditions` for the invoker, raises EventFired and runs the
// list with the invoker as the list's target. The list is `actions` when set,
// else the ActionList on the trigger's own object; with neither, firing is
// still reported (EventFired) but runs nothing.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/framework/action_list.h"
#include "platform/framework/condition.h"

namespace platform {

class Trigger : public Component {
public:
    // Designer fields.
    Ref<ActionList> actions;   // unset: the ActionList on this object
    ConditionList conditions;  // all must hold for the invoker

    // Fires for `invoker` (may be null). False when the conditions do not
    // hold or the list could not run.
    bool Execute(SceneObject* invoker);

    Event<SceneObject*> EventFired;  // raised with the invoker, before the list runs
};

}  // namespace platform
