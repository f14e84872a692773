// Components: the behaviour attached to scene objects.
//
// Lifecycle, in the order the world calls it (see world.h for the frame):
//   Awake       once, when the object is first active in the hierarchy (after
//               a template's builder has finished, so designer fields are set)
//   OnEnable    each time the component becomes enabled and its object active
//   Start       once, before the component's first Update
//   FixedUpdate each fixed step;  Update each frame;  LateUpdate each frame
//   OnTriggerEnter / Stay / Exit   after each fixed step's physics
//   OnDisable   each time it stops being enabled-and-active (also before destroy)
//   OnDestroy   once, when it or its object is destroyed
// A component that does not override FixedUpdate, Update or LateUpdate costs
// nothing per frame for it after its first call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace platform {

class SceneObject;
class World;
class Collider;

class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& Owner() const { return *owner; }  // the object this is attached to
    World& GetWorld() const;

    bool Enabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsActiveAndEnabled() const { return live; }
    // Destroy was called on it or its object (it goes at the end of the frame).
    bool IsBeingDestroyed() const;

    // Delayed calls, due in the first frame whose game time reaches now + delay.
    // They run even while the component is disabled and are cancelled with it.
    void Invoke(std::function<void()> call, double delay);
    void Invoke(const std::string& key, std::function<void()> call, double delay);
    void InvokeRepeating(const std::string& key, std::function<void()> call, double delay, double interval);
    void CancelInvoke(const std::string& key);
    void CancelInvokes();
    bool IsInvoking(const std::string& key) const;
    bool IsInvoking() const;

    // Routines (routine.h), hosted by this component.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The base versions take the component out of that per-frame list for good:
    // an override must not call them.
    virtual void FixedUpdate() { DropCallback(0); }
    virtual void Update() { DropCallback(1); }
    virtual void LateUpdate() { DropCallback(2); }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

public:
    // Physics messages; the collider is the other party's.
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    virtual void OnTriggerStay(Collider& other) { (void)other; }
    virtual void OnTriggerExit(Collider& other) { (void)other; }

private:
    friend class SceneObject;
    friend class World;
    static constexpr uint8_t kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4;
    void DropCallback(int which);

    SceneObject* owner = nullptr;
    bool enabled = true;
    bool awoken = false;
    bool started = false;
    bool live = false;          // enabled, awake and active in the hierarchy
    bool destroying = false;
    bool queuedForStart = false;
    uint8_t callbacks = kFixedUpdate | kUpdate | kLateUpdate;
    int32_t listIndex[3] = {-1, -1, -1};
};

}  // namespace platform
