/*
 * Builds actions, conditions and triggers from the type names in authored content. Registration
 * stores one factory function per name; reading looks up the name, runs its factory and lets it
 * fill the new object from the same reader. Actions and conditions are returned as owned objects,
 * while a trigger is added to a scene object as a component and returned as a plain pointer.
 */
#include "platform/framework/registry.h"

#include "platform/engine/log.h"

namespace platform {

namespace {
// Reads the "type" member; empty with an error when it is missing or unknown.
template <class Has>
std::string ReadType(ContentReader& reader, const char* kind, Has&& has, const std::vector<std::string>& names) {
    if (!reader.IsObject()) {
        reader.Expected(std::string("an ") + kind + " object with a \"type\"");
        return {};
    }
    std::string type;
    if (!reader.Required("type", type)) return {};
    if (!has(type)) {
        std::string known;
        // The names come from a map, so they are sorted: with A and B registered, an unknown X
        // ends in "(registered: A, B)".
        for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
        ContentReader at = reader.Child("type");
        at.Error("unknown " + std::string(kind) + " type \"" + type + "\" (registered: " +
                 (known.empty() ? std::string("none") : known) + ")");
        return {};
    }
    return type;
}
}  // namespace

template <class Base>
bool TypeRegistry<Base>::Add(const std::string& name, Entry entry) {
    if (entries.count(name)) {
        Log::Error("the type \"" + name + "\" is registered twice; the first registration is kept");
        return false;
    }
    entries.emplace(name, std::move(entry));
    return true;
}

template <class Base>
std::unique_ptr<Base> TypeRegistry<Base>::Read(ContentReader& reader, const char* kind) const {
    const std::string type = ReadType(reader, kind, [&](const std::string& n) { return Has(n); }, Names());
    if (type.empty()) {
        // Counts the remaining members as read, so a bad type does not also produce an error for
        // each unread field.
        reader.ConsumeAll();
        return nullptr;
    }
    return entries.at(type).create(&reader);
}

// Add and Read are defined in this source file, so a further Base needs its own instantiation here
// to link.
template class TypeRegistry<Action>;
template class TypeRegistry<Condition>;

bool TriggerRegistry::Add(const std::string& name, Adder adder) {
    if (entries.count(name)) {
        Log::Error("the trigger type \"" + name + "\" is registered twice; the first registration is kept");
        return false;
    }
    entries.emplace(name, std::move(adder));
    return true;
}

std::vector<std::string> TriggerRegistry::Names() const {
    std::vector<std::string> out;
    for (const auto& [name, adder] : entries) out.push_back(name);
    return out;
}

Trigger* TriggerRegistry::Add(const std::string& name, SceneObject& object) const {
    auto it = entries.find(name);
    // The null reader makes the adder skip field reading, so the trigger keeps its defaults.
    return it == entries.end() ? nullptr : it->second(object, nullptr);
}

Trigger* TriggerRegistry::Read(ContentReader& reader, SceneObject& object) const {
    const std::string type = ReadType(reader, "trigger", [&](const std::string& n) { return Has(n); }, Names());
    if (type.empty()) {
        reader.ConsumeAll();
        return nullptr;
    }
    Trigger* trigger = entries.at(type)(object, &reader);
    // Conditions are common to all trigger types, so they are read here, after the type's own
    // fields.
    if (trigger) reader.Field("conditions", trigger->conditions);
    return trigger;
}

namespace Registry {
TypeRegistry<Action>& Actions() {
    // Built on first use, so a registration made during static initialization still finds a
    // constructed registry.
    static TypeRegistry<Action> registry;
    return registry;
}
TypeRegistry<Condition>& Conditions() {
    static TypeRegistry<Condition> registry;
    return registry;
}
TriggerRegistry& Triggers() {
    static TriggerRegistry registry;
    return registry;
}
}  // namespace Registry

}  // namespace platform
