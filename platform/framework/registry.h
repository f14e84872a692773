// The registry of action, condition and trigger types by name, so authored
// content can name them ({"type": "ActionMeleeAttack", "key": "B", ...}).
//
// Each type registers once with a function that reads its designer fields
// from a ContentReader (content.h); fields not read by it are reported as
// errors. Registering a name twice keeps the first and logs an error.
//
//   platform::Registry::Actions().Register<ActionMeleeAttack>("ActionMeleeAttack",
//       [](ActionMeleeAttack& a, platform::ContentReader& r) {
//           r.Field("character", a.character);
//           r.Field("key", a.key, kActionKeyNames);
//       });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/scene_object.h"
#include "platform/framework/action.h"
#include "platform/framework/condition.h"
#include "platform/framework/content.h"
#include "platform/framework/trigger.h"

namespace platform {

// Types deriving from Base (Action or Condition), created as values.
template <class Base>
class TypeRegistry {
public:
    template <class T>
    bool Register(const std::string& name, std::function<void(T&, ContentReader&)> read = {}) {
        static_assert(std::is_base_of_v<Base, T>);
        Entry entry;
        entry.create = [read](ContentReader* reader) -> std::unique_ptr<Base> {
            auto made = std::make_unique<T>();
            if (reader && read) read(*made, *reader);
            return made;
        };
        return Add(name, std::move(entry));
    }
    bool Has(const std::string& name) const { return entries.count(name) != 0; }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& [name, entry] : entries) out.push_back(name);
        return out;
    }
    // A new instance with default fields; null for an unknown name.
    std::unique_ptr<Base> Create(const std::string& name) const {
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second.create(nullptr);
    }
    // A new instance with its fields read from `reader` (the "type" member
    // names it); null with an error for an unknown or missing type.
    std::unique_ptr<Base> Read(ContentReader& reader, const char* kind) const;

private:
    struct Entry {
        std::function<std::unique_ptr<Base>(ContentReader*)> create;
    };
    bool Add(const std::string& name, Entry entry);
    std::map<std::string, Entry> entries;
};

// Trigger types: components added to a scene object.
class TriggerRegistry {
public:
    template <class T>
    bool Register(const std::string& name, std::function<void(T&, ContentReader&)> read = {}) {
        static_assert(std::is_base_of_v<Trigger, T>);
        return Add(name, [read](SceneObject& object, ContentReader* reader) -> Trigger* {
            T& added = object.AddComponent<T>();
            if (reader && read) read(added, *reader);
            return &added;
        });
    }
    bool Has(const std::string& name) const { return entries.count(name) != 0; }
    std::vector<std::string> Names() const;
    // Adds the named trigger to `object`; null for an unknown name.
    Trigger* Add(const std::string& name, SceneObject& object) const;
    // Adds the trigger that `reader` describes ({"type": ..., fields,
    // "conditions": [...]}); null with an error for an unknown or missing type.
    // The trigger's list is the ActionList on `object`.
    Trigger* Read(ContentReader& reader, SceneObject& object) const;

private:
    using Adder = std::function<Trigger*(SceneObject&, ContentReader*)>;
    bool Add(const std::string& name, Adder adder);
    std::map<std::string, Adder> entries;
};

namespace Registry {
TypeRegistry<Action>& Actions();
TypeRegistry<Condition>& Conditions();
TriggerRegistry& Triggers();
}  // namespace Registry

}  // namespace platform
