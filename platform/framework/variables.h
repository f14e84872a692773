// Named variables: global ones for the whole run, and local ones that live
// in a LocalVariables component on a scene object.
//
// A variable has a name, a type and a value. Numbers are doubles, so a number
// set from an integer reads back as exactly that integer (up to 2^53).
// Reading a variable that does not exist yields nothing (std::nullopt);
// reading it as another type than it holds yields nothing too.
//
// Local variables of an object are looked up on the object and then on its
// descendants, depth first, active or not: the first LocalVariables that
// holds the name answers. Main thread only.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

namespace platform {

enum class VariableType { Null = 0, Number = 1, Bool = 2, String = 3, Object = 4, Vector3 = 5 };

const char* VariableTypeName(VariableType type);

class VariableValue {
public:
    VariableValue() = default;  // null
    VariableValue(double number) : data(number) {}  // NOLINT: implicit on purpose
    VariableValue(float number) : data(static_cast<double>(number)) {}
    VariableValue(int number) : data(static_cast<double>(number)) {}
    VariableValue(int64_t number) : data(static_cast<double>(number)) {}
    VariableValue(bool flag) : data(flag) {}
    VariableValue(std::string text) : data(std::move(text)) {}
    VariableValue(const char* text) : data(std::string(text)) {}
    VariableValue(SceneObject* object) : data(Ref<SceneObject>(object)) {}
    VariableValue(Ref<SceneObject> object) : data(object) {}
    VariableValue(const glm::vec3& vector) : data(vector) {}

    VariableType Type() const { return static_cast<VariableType>(data.index()); }
    bool IsNull() const { return data.index() == 0; }

    // Each yields nothing when the value holds another type.
    std::optional<double> AsNumber() const;
    std::optional<bool> AsBool() const;
    std::optional<std::string> AsString() const;
    std::optional<glm::vec3> AsVector3() const;
    // The object, or null for another type or an object since destroyed.
    SceneObject* AsObject() const;

    friend bool operator==(const VariableValue& a, const VariableValue& b) { return a.data == b.data; }

private:
    std::variant<std::monostate, double, bool, std::string, Ref<SceneObject>, glm::vec3> data;
};

// The run's global variables. Setting creates the variable when it is missing
// and replaces both type and value.
namespace GlobalVariables {
void Set(const std::string& name, const VariableValue& value);
std::optional<VariableValue> Get(const std::string& name);
bool Exists(const std::string& name);
VariableType TypeOf(const std::string& name);  // Null when missing
bool Remove(const std::string& name);
void Clear();  // forgets every variable (tests, new game)
// Convenience readers: nothing when missing or of another type.
std::optional<double> GetNumber(const std::string& name);
std::optional<std::string> GetString(const std::string& name);
std::optional<bool> GetBool(const std::string& name);
SceneObject* GetObject(const std::string& name);
// Raised with the name after every Set.
Event<const std::string&>& Changed();
}  // namespace GlobalVariables

// The local variables of one scene object.
class LocalVariables : public Component {
public:
    // Designer fields: the declared variables with their initial values.
    std::map<std::string, VariableValue> variables;

    bool Has(const std::string& name) const { return variables.count(name) != 0; }
    std::optional<VariableValue> GetOwn(const std::string& name) const;
    void SetOwn(const std::string& name, const VariableValue& value);

    // The first LocalVariables on `object` or below that holds `name`, or null.
    static LocalVariables* Find(SceneObject& object, const std::string& name);
    static std::optional<VariableValue> Get(SceneObject* object, const std::string& name);
    static VariableType TypeOf(SceneObject* object, const std::string& name);  // Null when missing
    // Sets the variable where Find finds it; when nobody holds it, creates it
    // on the object's own LocalVariables (added when missing). False for no object.
    static bool Set(SceneObject* object, const std::string& name, const VariableValue& value);

    Event<const std::string&> EventChanged;  // raised with the name after every set
};

// Where a variable reference finds the object whose local variables it uses.
enum class LocalContext { Invoker = 0, Player = 1, Camera = 2, Object = 3 };

// A reference to a global variable, or to a local one of a context object.
struct VariableReference {
    enum class Scope { Global = 0, Local = 1 };

    Scope scope = Scope::Global;
    std::string name;                               // empty: unset
    LocalContext context = LocalContext::Invoker;   // local only
    Ref<SceneObject> object;                        // context Object only

    static VariableReference Global(std::string name) { return {Scope::Global, std::move(name), {}, {}}; }
    static VariableReference Local(std::string name, LocalContext context = LocalContext::Invoker,
                                   SceneObject* object = nullptr) {
        return {Scope::Local, std::move(name), context, Ref<SceneObject>(object)};
    }

    bool IsSet() const { return !name.empty(); }
    // The object whose local variables are used, for `invoker`; null for globals.
    SceneObject* ContextObject(SceneObject* invoker) const;
    // Nothing when unset, missing or without a context object.
    std::optional<VariableValue> Get(SceneObject* invoker) const;
    VariableType TypeOf(SceneObject* invoker) const;
    // False (nothing changes) when unset or a local one has no context object.
    bool Set(const VariableValue& value, SceneObject* invoker) const;
};

}  // namespace platform
