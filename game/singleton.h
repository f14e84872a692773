// Single-instance managers: one shared instance per manager type T, found in
// the loaded scenes or created on first use and kept across scene loads.
//
//   class DBManager : public Singleton<DBManager> { ... };
//   DBManager* db = DBManager::Instance();   // null once it has been destroyed
//
// The lock and the "quitting" flag are per type T. Once T's instance has been
// destroyed the flag stays set and Instance() answers null with a warning.
#pragma once

#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/engine/component.h"
#include "platform/engine/log.h"
#include "platform/engine/object.h"
#include "platform/engine/world.h"

namespace detail {
std::string ReadableTypeName(const std::type_info& type);
}

template <class T>
class Singleton : public platform::Component {
public:
    static T* Instance() {
        if (Quitting()) {
            platform::Log::Warning("[Singleton] Instance '" + TypeName() +
                                   "' already destroyed on application quit. Won't create again - returning null.");
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(Lock());
        platform::World& world = platform::World::Current();
        T* cached = Cached().Get();
        if (!cached) {
            cached = world.FindObjectOfType<T>(true);
            Cached() = platform::Ref<T>(cached);
            const size_t count = world.FindObjectsOfType<T>(true).size();
            if (count > 1) {
                platform::Log::Error(
                    "[Singleton] Something went really wrong - there should never be more than 1 singleton! "
                    "Reopening the scene might fix it.");
            } else if (!cached) {
                platform::SceneObject& holder = world.CreateObject("(singleton) " + TypeName());
                cached = &holder.AddComponent<T>();
                Cached() = platform::Ref<T>(cached);
                world.KeepAcrossLoads(holder);
            } else {
                platform::Log::Info("[Singleton] Using instance already created: " + cached->Owner().Name());
            }
        }
        return cached;
    }

    static bool Quitting() { return QuittingFlag(); }
    // Tests that start a fresh world forget the previous run's instance and flag.
    static void ResetForTests() {
        Cached().Reset();
        QuittingFlag() = false;
    }

protected:
    void OnDestroy() override {
        if (Cached().Get() == static_cast<T*>(this) || !Cached()) QuittingFlag() = true;
    }

private:
    static std::string TypeName() { return detail::ReadableTypeName(typeid(T)); }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static platform::Ref<T>& Cached() {
        static platform::Ref<T> instance;
        return instance;
    }
    static bool& QuittingFlag() {
        static bool quitting = false;
        return quitting;
    }
};
