// Reading authored assets (JSON): a cursor over one JSON value that knows
// which file it came from and where it is inside it, so every error names the
// file, the path inside it (a JSON pointer such as /actions/2/amount) and what
// was expected there.
//
// Readers never throw. A field that is missing keeps its default; a field of
// the wrong shape is an error and keeps its default; fields nobody reads are
// errors (typos in authored data should not pass silently). Errors collect in
// the shared ContentErrors; a load succeeds when it collected none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/framework/localization.h"
#include "platform/framework/properties.h"
#include "platform/framework/selectors.h"
#include "platform/framework/variables.h"

namespace platform {

class Action;
class Condition;
class ActionList;
class ConditionList;

struct ContentError {
    std::string file;
    std::string path;   // JSON pointer inside the file; "" is the whole document
    std::string message;
    std::string Text() const;  // "file: path: message"
};

class ContentErrors {
public:
    void Add(ContentError error);
    const std::vector<ContentError>& All() const { return errors; }
    bool Empty() const { return errors.empty(); }
    void LogAll() const;  // every error at error level

private:
    std::vector<ContentError> errors;
};

// Names for the values of an enumeration, as authored content writes them.
template <class E>
struct EnumNames {
    std::vector<std::pair<const char*, E>> names;
};

class ContentReader {
public:
    ContentReader(const nlohmann::json& value, std::string file, ContentErrors& errors, std::string path = "");
    ~ContentReader();  // reports unread fields of an object value
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    const nlohmann::json& Value() const { return value; }
    const std::string& File() const { return file; }
    const std::string& Path() const { return path; }
    ContentErrors& Errors() const { return errors; }
    void Error(const std::string& message) const;
    // Marks the whole value as read (for readers that take it apart themselves).
    void ConsumeAll() { consumedAll = true; }

    bool IsObject() const { return value.is_object(); }
    bool Has(const char* key) const;
    // A reader for a member or an element; the member counts as read.
    ContentReader Child(const char* key);
    ContentReader Element(size_t index);
    size_t Size() const { return value.is_array() ? value.size() : 0; }

    // Reads `key` into `out` when present; false (and an error) for a wrong shape.
    template <class T>
    bool Field(const char* key, T& out) {
        if (!Has(key)) return true;
        ContentReader child = Child(key);
        return child.Read(out);
    }
    // Like Field, but a missing member is an error too.
    template <class T>
    bool Required(const char* key, T& out) {
        if (!Has(key)) {
            Error(std::string("expected a member \"") + key + "\"");
            return false;
        }
        return Field(key, out);
    }
    template <class E>
    bool Field(const char* key, E& out, const EnumNames<E>& names) {
        if (!Has(key)) return true;
        ContentReader child = Child(key);
        return child.ReadEnum(out, names);
    }

    // Reads this value.
    bool Read(bool& out);
    bool Read(int& out);
    bool Read(int64_t& out);
    bool Read(float& out);
    bool Read(double& out);
    bool Read(std::string& out);
    bool Read(glm::vec2& out);  // [x, y]
    bool Read(glm::vec3& out);  // [x, y, z]
    bool Read(glm::vec4& out);  // a colour: [r, g, b] (alpha 1) or [r, g, b, a]
    bool Read(LocalizedText& out);  // one text for both languages, or {"turkish": ..., "english": ...}
    bool Read(VariableValue& out);       // a number, bool, string, [x, y, z] or null
    bool Read(VariableReference& out);   // {"global": name} or {"local": name, "context": ...}
    bool Read(NumberProperty& out);      // a number, or a variable reference
    bool Read(Vector2Property& out);     // [x, y] of number properties
    bool Read(ObjectProperty& out);      // {"object": name} or a variable reference
    bool Read(ObjectSelector& out);      // "player", "camera", "invoker", {"object": name}, {"variable": ...}
    bool Read(CharacterSelector& out);   // "player", "invoker", {"character": name}
    bool Read(PositionSelector& out);    // like ObjectSelector, or {"point": [x, y, z]}, with "offset"
    bool Read(std::unique_ptr<Action>& out);     // {"type": registered name, fields...}
    bool Read(std::unique_ptr<Condition>& out);  // {"type": registered name, fields...}
    bool Read(std::vector<std::unique_ptr<Action>>& out);  // an array of actions
    bool Read(ConditionList& out);                          // an array of conditions
    template <class T>
    bool Read(std::vector<T>& out) {
        if (!value.is_array()) return Expected("an array");
        std::vector<T> items(value.size());
        bool ok = true;
        for (size_t i = 0; i < value.size(); ++i) {
            ContentReader element = Element(i);
            ok = element.Read(items[i]) && ok;
        }
        out = std::move(items);
        return ok;
    }
    template <class E>
    bool ReadEnum(E& out, const EnumNames<E>& names) {
        if (value.is_string()) {
            for (const auto& [name, e] : names.names)
                if (value.get_ref<const std::string&>() == name) {
                    out = e;
                    return true;
                }
        } else if (value.is_number_integer()) {
            const auto n = value.get<int64_t>();
            for (const auto& [name, e] : names.names)
                if (static_cast<int64_t>(e) == n) {
                    out = e;
                    return true;
                }
        }
        std::string expected = "one of";
        for (const auto& entry : names.names) expected += std::string(" \"") + entry.first + "\"";
        return Expected(expected);
    }

    // An object found by name in the current world (World::Find, inactive too).
    bool ReadObjectName(Ref<SceneObject>& out);

    bool Expected(const std::string& what) const;  // logs "expected <what>, got <kind>"; returns false

private:
    const nlohmann::json& value;
    std::string file;
    ContentErrors& errors;
    std::string path;
    std::set<std::string> consumed;
    bool consumedAll = false;
};

namespace Content {
// Parses a JSON file with a size cap; nothing (and an error naming the file
// and the place of the fault) when it is missing, too large or not JSON.
std::optional<nlohmann::json> ParseFile(const std::filesystem::path& file, ContentErrors& errors,
                                        size_t maxBytes = 16u << 20);
// Parses JSON text; `name` is used in errors in place of a file name.
std::optional<nlohmann::json> ParseText(const std::string& text, const std::string& name, ContentErrors& errors);
// Appends "/key" to a JSON pointer, escaping ~ and /.
std::string PathAppend(const std::string& path, const std::string& key);
}  // namespace Content

}  // namespace platform
