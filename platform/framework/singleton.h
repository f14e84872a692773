// The singleton base: one instance of a component type per world, created on
// first use on its own root object, which is kept across scene loads.
//
//   class MerchantManager : public platform::Singleton<MerchantManager> { ... };
//   MerchantManager::Instance().BuyFromMerchant(...);
//
// Creation is guarded by a per-type lock. The instance is created on an
// inactive object and woken only once it is registered, so its Awake may use
// Instance() itself. When the instance (or its object) is destroyed, the next
// use creates a fresh one. A second instance added by hand is not the
// singleton; Instance() keeps answering the first.
#pragma once

#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"

namespace platform {

template <class T>
class Singleton : public Component {
public:
    // The instance in the current world, created when there is none.
    static T& Instance() {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (T* existing = Find()) return *existing;
        World& world = World::Current();
        SceneObject& object = world.CreateObject(std::string("singleton ") + typeid(T).name());
        object.SetActive(false);
        T& made = object.template AddComponent<T>();
        Current() = Ref<T>(&made);
        world.KeepAcrossLoads(object);
        object.SetActive(true);
        return made;
    }
    // The instance if it exists (none is created).
    static T* InstanceOrNull() {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        return Find();
    }
    static bool Exists() { return InstanceOrNull() != nullptr; }

protected:
    Singleton() = default;

private:
    static T* Find() {
        T* current = Current().Get();
        World* world = World::CurrentOrNull();
        if (current && world && &current->GetWorld() == world && !current->Owner().IsBeingDestroyed()) return current;
        return nullptr;
    }
    static Ref<T>& Current() {
        static Ref<T> current;
        return current;
    }
    static std::recursive_mutex& Lock() {
        static std::recursive_mutex lock;
        return lock;
    }
};

// The framework's routine host: routines that belong to no particular
// component (a draw started by an action, a hit pause) run here and survive
// scene loads.
class RoutineHost : public Singleton<RoutineHost> {
public:
    static RoutineHandle Run(Routine routine) { return Instance().StartRoutine(std::move(routine)); }
};

}  // namespace platform
