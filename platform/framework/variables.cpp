/*
 * Stores named values in two places: one process-wide table for global variables, and a map in
 * each LocalVariables component for local ones. A VariableReference ties them together: it checks
 * its name, then goes straight to the table or first resolves a context object and searches from
 * there. Failure travels as an empty optional, false or a null object, so a missing hook or
 * invoker needs no check of its own on the way. Both kinds of Set store the value first and raise
 * their event afterwards.
 */
#include "platform/framework/variables.h"

#include <unordered_map>

#include "platform/framework/hooks.h"

namespace platform {

const char* VariableTypeName(VariableType type) {
    switch (type) {
        case VariableType::Null: return "null";
        case VariableType::Number: return "number";
        case VariableType::Bool: return "bool";
        case VariableType::String: return "string";
        case VariableType::Object: return "object";
        case VariableType::Vector3: return "vector3";
    }
    // Reached just for a number cast to VariableType that matches no enumerator.
    return "unknown";
}

std::optional<double> VariableValue::AsNumber() const {
    // get_if matches the exact alternative and converts nothing, so a Bool true does not read as
    // the number 1. The other readers follow the same rule.
    if (const double* d = std::get_if<double>(&data)) return *d;
    return std::nullopt;
}
std::optional<bool> VariableValue::AsBool() const {
    if (const bool* b = std::get_if<bool>(&data)) return *b;
    return std::nullopt;
}
std::optional<std::string> VariableValue::AsString() const {
    if (const std::string* s = std::get_if<std::string>(&data)) return *s;
    return std::nullopt;
}
std::optional<glm::vec3> VariableValue::AsVector3() const {
    if (const glm::vec3* v = std::get_if<glm::vec3>(&data)) return *v;
    return std::nullopt;
}
SceneObject* VariableValue::AsObject() const {
    if (const Ref<SceneObject>* r = std::get_if<Ref<SceneObject>>(&data)) return r->Get();
    return nullptr;
}

namespace GlobalVariables {
namespace {
std::unordered_map<std::string, VariableValue>& Table() {
    // Built on first use, so it can be reached even while other static objects are still being
    // initialised.
    static std::unordered_map<std::string, VariableValue> table;
    return table;
}
}  // namespace

Event<const std::string&>& Changed() {
    static Event<const std::string&> changed;
    return changed;
}

void Set(const std::string& name, const VariableValue& value) {
    Table()[name] = value;
    // Raised after the store, so a listener that reads the name sees the new value. Setting an
    // equal value raises it too.
    Changed().Raise(name);
}
std::optional<VariableValue> Get(const std::string& name) {
    auto it = Table().find(name);
    if (it == Table().end()) return std::nullopt;
    return it->second;
}
bool Exists(const std::string& name) { return Table().count(name) != 0; }
VariableType TypeOf(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? VariableType::Null : it->second.Type();
}
// Neither Remove nor Clear raises Changed, so a listener that caches values is not told when they
// vanish.
bool Remove(const std::string& name) { return Table().erase(name) != 0; }
void Clear() { Table().clear(); }

std::optional<double> GetNumber(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? std::nullopt : it->second.AsNumber();
}
std::optional<std::string> GetString(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? std::nullopt : it->second.AsString();
}
std::optional<bool> GetBool(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? std::nullopt : it->second.AsBool();
}
SceneObject* GetObject(const std::string& name) {
    auto it = Table().find(name);
    return it == Table().end() ? nullptr : it->second.AsObject();
}
}  // namespace GlobalVariables

std::optional<VariableValue> LocalVariables::GetOwn(const std::string& name) const {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
}

void LocalVariables::SetOwn(const std::string& name, const VariableValue& value) {
    variables[name] = value;
    EventChanged.Raise(name);
}

LocalVariables* LocalVariables::Find(SceneObject& object, const std::string& name) {
    LocalVariables* found = nullptr;
    // Returning false ends the walk at the first holder, so a value on the object itself hides one
    // of the same name further down.
    object.Visit(true, [&](SceneObject& o) {
        for (LocalVariables* locals : o.GetComponents<LocalVariables>()) {
            if (locals->Has(name)) {
                found = locals;
                return false;
            }
        }
        return true;
    });
    return found;
}

std::optional<VariableValue> LocalVariables::Get(SceneObject* object, const std::string& name) {
    if (!object) return std::nullopt;
    LocalVariables* locals = Find(*object, name);
    return locals ? locals->GetOwn(name) : std::nullopt;
}

VariableType LocalVariables::TypeOf(SceneObject* object, const std::string& name) {
    auto value = Get(object, name);
    return value ? value->Type() : VariableType::Null;
}

bool LocalVariables::Set(SceneObject* object, const std::string& name, const VariableValue& value) {
    if (!object) return false;
    LocalVariables* locals = Find(*object, name);
    // Nobody holds the name, so it is created on the object itself, in the component it already
    // has or else in a new one. An object that merely lacks the name therefore does not get a
    // second LocalVariables.
    if (!locals) locals = object->GetComponent<LocalVariables>();
    if (!locals) locals = &object->AddComponent<LocalVariables>();
    locals->SetOwn(name, value);
    return true;
}

// A null result for a local reference covers a missing invoker, hook or object alike;
// LocalVariables::Get and Set turn it into nothing or false.
SceneObject* VariableReference::ContextObject(SceneObject* invoker) const {
    if (scope == Scope::Global) return nullptr;
    switch (context) {
        case LocalContext::Invoker: return invoker;
        case LocalContext::Player: return PlayerHook::Object();
        case LocalContext::Camera: return CameraHook::Object();
        case LocalContext::Object: return object.Get();
    }
    return nullptr;
}

std::optional<VariableValue> VariableReference::Get(SceneObject* invoker) const {
    // Without this check an empty name would be looked up, and in Set created, as a real variable
    // called "".
    if (!IsSet()) return std::nullopt;
    if (scope == Scope::Global) return GlobalVariables::Get(name);
    return LocalVariables::Get(ContextObject(invoker), name);
}

VariableType VariableReference::TypeOf(SceneObject* invoker) const {
    auto value = Get(invoker);
    return value ? value->Type() : VariableType::Null;
}

bool VariableReference::Set(const VariableValue& value, SceneObject* invoker) const {
    if (!IsSet()) return false;
    if (scope == Scope::Global) {
        GlobalVariables::Set(name, value);
        return true;
    }
    return LocalVariables::Set(ContextObject(invoker), name, value);
}

}  // namespace platform
