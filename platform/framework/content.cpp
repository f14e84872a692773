/*
 * Turns parsed JSON into typed values such as actions, conditions, selectors and variable
 * references. ParseText or ParseFile supplies the document, a ContentReader wraps its root, and
 * composite Read overloads open further readers through Child, Element or Field, so the path grows
 * with the nesting. Readers append to a shared ContentErrors and often go on after a bad part, to
 * report several mistakes in one pass. Members nobody asked for are reported only when a reader is
 * destroyed, so the errors are complete only once the readers are gone. The document and the
 * ContentErrors are held by reference and must outlive the readers.
 */
#include "platform/framework/content.h"

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/framework/registry.h"

namespace platform {

std::string ContentError::Text() const { return file + ": " + (path.empty() ? "/" : path) + ": " + message; }

void ContentErrors::Add(ContentError error) { errors.push_back(std::move(error)); }

void ContentErrors::LogAll() const {
    for (const auto& e : errors) Log::Error(e.Text());
}

namespace Content {

// Escapes character by character, so the ~ that an escaped slash brings in is not escaped again:
// key "a/b~c" under "/actions" gives "/actions/a~1b~0c".
std::string PathAppend(const std::string& path, const std::string& key) {
    std::string out = path + "/";
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::optional<nlohmann::json> ParseText(const std::string& text, const std::string& name, ContentErrors& errors) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // parse errors, and numbers too large for a double
        errors.Add({name, "", std::string("not valid JSON (") + e.what() + ")"});
    }
    return std::nullopt;
}

std::optional<nlohmann::json> ParseFile(const std::filesystem::path& file, ContentErrors& errors, size_t maxBytes) {
    std::error_code ec;
    // The error_code overload keeps a failed query from throwing; it then yields false and is
    // reported like an absent file.
    if (!std::filesystem::exists(file, ec)) {
        errors.Add({file.string(), "", "the file does not exist"});
        return std::nullopt;
    }
    auto text = ReadFile(file, maxBytes);
    if (!text) {
        errors.Add({file.string(), "", "the file cannot be read or is larger than " + std::to_string(maxBytes) + " bytes"});
        return std::nullopt;
    }
    return ParseText(*text, file.string(), errors);
}

}  // namespace Content

namespace {
const char* KindOf(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::object: return "an object";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::boolean: return "a bool";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "an integer";
        case nlohmann::json::value_t::number_float: return "a number";
        default: return "an unsupported value";
    }
}
}  // namespace

// Keeps a reference to the value, not a copy, so a temporary JSON value must not be passed here.
ContentReader::ContentReader(const nlohmann::json& v, std::string f, ContentErrors& e, std::string p)
    : value(v), file(std::move(f)), errors(e), path(std::move(p)) {}

// Only keys requested through Child (which Field uses) count as read. The check runs even after a
// failed Read: {"objct": "door"} read as an ObjectSelector gives one error for the shape and one
// for the unknown field. A Read that returned true can still be followed by errors from here.
ContentReader::~ContentReader() {
    if (consumedAll || !value.is_object()) return;
    for (const auto& [key, member] : value.items()) {
        if (!consumed.count(key))
            errors.Add({file, Content::PathAppend(path, key), "unknown field \"" + key + "\""});
    }
}

void ContentReader::Error(const std::string& message) const { errors.Add({file, path, message}); }

// The constant false lets a reader report and fail in a single return statement.
bool ContentReader::Expected(const std::string& what) const {
    Error("expected " + what + ", got " + KindOf(value));
    return false;
}

bool ContentReader::Has(const char* key) const { return value.is_object() && value.contains(key); }

ContentReader ContentReader::Child(const char* key) {
    // Static because the returned reader keeps a reference to it; a local null would dangle as
    // soon as this returns.
    static const nlohmann::json null;
    consumed.insert(key);
    // A missing member gives a reader on null that still carries the member's path, so a later
    // error points at the right place and says "got null".
    if (!Has(key)) return ContentReader(null, file, errors, Content::PathAppend(path, key));
    return ContentReader(value.at(key), file, errors, Content::PathAppend(path, key));
}

ContentReader ContentReader::Element(size_t index) {
    static const nlohmann::json null;
    const std::string p = path + "/" + std::to_string(index);
    // An index past the end, or a value that is no array, gives a null reader instead of an
    // exception. Elements are not tracked as read, since the destructor looks at object members
    // only.
    if (!value.is_array() || index >= value.size()) return ContentReader(null, file, errors, p);
    return ContentReader(value.at(index), file, errors, p);
}

bool ContentReader::Read(bool& out) {
    if (!value.is_boolean()) return Expected("a bool");
    out = value.get<bool>();
    return true;
}

bool ContentReader::Read(int64_t& out) {
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // values. Without it, a value above INT64_MAX would be converted to a wrong signed number.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return Expected("a whole number in the 64-bit range");
        out = static_cast<int64_t>(value.get<uint64_t>());
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Range first: casting a double outside the 64-bit range is undefined.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return Expected("a whole number in the 64-bit range");
        // Accepts floats without a fraction: 3.0 casts to 3 and compares equal, while 3.5 casts to
        // 3, differs and falls through to the error.
        if (d == static_cast<double>(static_cast<int64_t>(d))) {
            out = static_cast<int64_t>(d);
            return true;
        }
    }
    return Expected("a whole number");
}

// Reads through the 64-bit overload, which reports its own failures, and then narrows. 5000000000
// passes there and is refused here, before the cast could change it.
bool ContentReader::Read(int& out) {
    int64_t wide = 0;
    if (!Read(wide)) return false;
    if (wide < INT32_MIN || wide > INT32_MAX) return Expected("a whole number in the 32-bit range");
    out = static_cast<int>(wide);
    return true;
}

bool ContentReader::Read(double& out) {
    if (!value.is_number()) return Expected("a number");
    out = value.get<double>();
    return true;
}

bool ContentReader::Read(float& out) {
    double d = 0;
    if (!Read(d)) return false;
    out = static_cast<float>(d);
    return true;
}

bool ContentReader::Read(std::string& out) {
    if (!value.is_string()) return Expected("a string");
    out = value.get<std::string>();
    return true;
}

bool ContentReader::Read(glm::vec2& out) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        return Expected("[x, y] (two numbers)");
    out = {value[0].get<float>(), value[1].get<float>()};
    return true;
}

bool ContentReader::Read(glm::vec3& out) {
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number())
        return Expected("[x, y, z] (three numbers)");
    out = {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
    return true;
}

// Numbers are passed on as doubles, so an authored 5 arrives as 5.0. Null is a valid value here
// and gives a default-constructed VariableValue.
bool ContentReader::Read(VariableValue& out) {
    if (value.is_null()) out = VariableValue();
    else if (value.is_boolean()) out = VariableValue(value.get<bool>());
    else if (value.is_number()) out = VariableValue(value.get<double>());
    else if (value.is_string()) out = VariableValue(value.get<std::string>());
    else if (value.is_array()) {
        glm::vec3 v;
        // The vec3 overload works on this same value and has already reported the error when it
        // fails.
        if (!Read(v)) return false;
        out = VariableValue(v);
    } else return Expected("a number, bool, string, [x, y, z] or null");
    return true;
}

bool ContentReader::Read(glm::vec4& out) {
    if (!value.is_array() || (value.size() != 3 && value.size() != 4)) return Expected("[r, g, b] or [r, g, b, a]");
    // Alpha starts at 1 and is overwritten only by a fourth element: [1, 0.5, 0] becomes (1, 0.5,
    // 0, 1). The local copy keeps out unchanged if a later element is not a number.
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) return Expected("numbers in the colour");
        color[static_cast<int>(i)] = value[i].get<float>();
    }
    out = color;
    return true;
}

bool ContentReader::Read(LocalizedText& out) {
    if (value.is_string()) {
        out.turkish = out.english = value.get<std::string>();
        return true;
    }
    if (!value.is_object()) return Expected("a text or {\"turkish\": ..., \"english\": ...}");
    // Writes straight into out: a language that is absent keeps its text, and one can be set
    // although the other fails.
    bool ok = Field("turkish", out.turkish);
    // Field stands before "&& ok" so that the second language is read, and its errors reported,
    // even when the first failed. The same order is used throughout the composite readers below.
    ok = Field("english", out.english) && ok;
    return ok;
}

// Looks the name up now, not at first use, so the scene object must already be in the current
// world when the content is read. Having no current world counts as not found.
bool ContentReader::ReadObjectName(Ref<SceneObject>& out) {
    if (!value.is_string()) return Expected("the name of a scene object");
    World* world = World::CurrentOrNull();
    SceneObject* found = world ? world->Find(value.get<std::string>(), true) : nullptr;
    if (!found) {
        Error("no scene object named \"" + value.get<std::string>() + "\" is loaded");
        return false;
    }
    out = found;
    return true;
}

// ReadEnum also accepts an integer equal to an enumerator's value, so renumbering LocalContext
// would change the meaning of content that uses numbers.
static const EnumNames<LocalContext> kLocalContexts{{{"invoker", LocalContext::Invoker},
                                                     {"player", LocalContext::Player},
                                                     {"camera", LocalContext::Camera},
                                                     {"object", LocalContext::Object}}};

bool ContentReader::Read(VariableReference& out) {
    if (!value.is_object()) return Expected("{\"global\": name} or {\"local\": name}");
    VariableReference ref;
    bool ok = true;
    // "global" takes precedence. When both are present "local" stays unread, and the destructor
    // reports it as an unknown field.
    if (Has("global")) {
        ref.scope = VariableReference::Scope::Global;
        ok = Field("global", ref.name);
    } else if (Has("local")) {
        ref.scope = VariableReference::Scope::Local;
        ok = Field("local", ref.name);
        ok = Field("context", ref.context, kLocalContexts) && ok;
        // "object" is requested only for this context, so with another one it is left over as an
        // unknown field. A missing "context" leaves the default of VariableReference in force.
        if (ref.context == LocalContext::Object) {
            if (!Has("object")) {
                Error("expected a member \"object\" for the context \"object\"");
                ok = false;
            } else {
                ContentReader child = Child("object");
                ok = child.ReadObjectName(ref.object) && ok;
            }
        }
    } else {
        return Expected("{\"global\": name} or {\"local\": name}");
    }
    if (ok) out = std::move(ref);
    return ok;
}

bool ContentReader::Read(NumberProperty& out) {
    if (value.is_number()) {
        out = NumberProperty(value.get<double>());
        return true;
    }
    if (value.is_object()) {
        VariableReference ref;
        // Reads the reference with this same reader, not a child, so the members it takes are
        // marked as read here and the path stays the same.
        if (!Read(ref)) return false;
        out = NumberProperty(std::move(ref));
        return true;
    }
    return Expected("a number or a variable reference");
}

bool ContentReader::Read(Vector2Property& out) {
    if (!value.is_array() || value.size() != 2) return Expected("[x, y] of numbers or variable references");
    Vector2Property v;
    ContentReader x = Element(0);
    ContentReader y = Element(1);
    // Both are read, so that each wrong element is reported.
    const bool xRead = x.Read(v.x);
    const bool yRead = y.Read(v.y);
    const bool ok = xRead && yRead;
    if (ok) out = std::move(v);
    return ok;
}

bool ContentReader::Read(ObjectProperty& out) {
    if (value.is_object() && Has("object")) {
        ObjectProperty p;
        ContentReader child = Child("object");
        // ReadObjectName has reported the missing object; out keeps its former value.
        if (!child.ReadObjectName(p.constant)) return false;
        out = std::move(p);
        return true;
    }
    if (value.is_object()) {
        VariableReference ref;
        if (!Read(ref)) return false;
        out = ObjectProperty(std::move(ref));
        return true;
    }
    return Expected("{\"object\": name} or a variable reference");
}

// The strings stand for objects that need no further data, while the object forms carry a scene
// object or a variable reference. With both members present "object" wins and "variable" is
// reported as unread.
bool ContentReader::Read(ObjectSelector& out) {
    const char* expected = "\"player\", \"camera\", \"invoker\", {\"object\": name} or {\"variable\": reference}";
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "player") out = ObjectSelector(ObjectSelector::Type::Player);
        else if (s == "camera") out = ObjectSelector(ObjectSelector::Type::Camera);
        else if (s == "invoker") out = ObjectSelector(ObjectSelector::Type::Invoker);
        else return Expected(expected);
        return true;
    }
    if (value.is_object() && Has("object")) {
        ObjectSelector s(ObjectSelector::Type::Object);
        ContentReader child = Child("object");
        if (!child.ReadObjectName(s.object)) return false;
        out = std::move(s);
        return true;
    }
    if (value.is_object() && Has("variable")) {
        ObjectSelector s(ObjectSelector::Type::Variable);
        if (!Field("variable", s.variable)) return false;
        out = std::move(s);
        return true;
    }
    return Expected(expected);
}

bool ContentReader::Read(CharacterSelector& out) {
    const char* expected = "\"player\", \"invoker\" or {\"character\": name}";
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "player") out = CharacterSelector(CharacterSelector::Type::Player);
        else if (s == "invoker") out = CharacterSelector(CharacterSelector::Type::Invoker);
        else return Expected(expected);
        return true;
    }
    if (value.is_object() && Has("character")) {
        CharacterSelector s(CharacterSelector::Type::Character);
        ContentReader child = Child("character");
        if (!child.ReadObjectName(s.character)) return false;
        out = std::move(s);
        return true;
    }
    return Expected(expected);
}

bool ContentReader::Read(PositionSelector& out) {
    const char* expected =
        "\"player\", \"camera\", \"invoker\" or an object with one of \"object\", \"point\", \"variable\", "
        "\"player\", \"camera\", \"invoker\" and an optional \"offset\"";
    // Filled step by step and handed over only on success, so out never holds a type without its
    // matching data. The plain string forms keep the default offset.
    PositionSelector s;
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (name == "player") s.type = PositionSelector::Type::Player;
        else if (name == "camera") s.type = PositionSelector::Type::Camera;
        else if (name == "invoker") s.type = PositionSelector::Type::Invoker;
        else return Expected(expected);
        out = s;
        return true;
    }
    if (!value.is_object()) return Expected(expected);
    bool ok = true;
    // The first of "object", "point", "variable" and "of" that is present decides the type; others
    // beside it remain unread and are reported.
    if (Has("object")) {
        s.type = PositionSelector::Type::Object;
        ContentReader child = Child("object");
        ok = child.ReadObjectName(s.object);
    } else if (Has("point")) {
        s.type = PositionSelector::Type::Point;
        ok = Field("point", s.point);
    } else if (Has("variable")) {
        s.type = PositionSelector::Type::Variable;
        ok = Field("variable", s.variable);
    } else if (Has("of")) {
        std::string of;
        ok = Field("of", of);
        if (of == "player") s.type = PositionSelector::Type::Player;
        else if (of == "camera") s.type = PositionSelector::Type::Camera;
        else if (of == "invoker") s.type = PositionSelector::Type::Invoker;
        else {
            // Opens the member a second time only so that the error carries the path ending in /of
            // instead of that of the whole selector.
            ContentReader child = Child("of");
            return child.Expected("\"player\", \"camera\" or \"invoker\"");
        }
    } else {
        return Expected(expected);
    }
    // Read even when the position itself failed, so that a faulty offset is reported in the same
    // pass.
    ok = Field("offset", s.offset) && ok;
    if (ok) out = std::move(s);
    return ok;
}

bool ContentReader::Read(std::unique_ptr<Action>& out) {
    // The registry works on this reader itself, so fields read through it count as read here. A
    // null result means failure, and no error is added at this level.
    auto made = Registry::Actions().Read(*this, "action");
    if (!made) return false;
    out = std::move(made);
    return true;
}

bool ContentReader::Read(std::unique_ptr<Condition>& out) {
    auto made = Registry::Conditions().Read(*this, "condition");
    if (!made) return false;
    out = std::move(made);
    return true;
}

// Overload resolution prefers this to the vector template in the header. Unlike the template, it
// leaves out unchanged when an element fails.
bool ContentReader::Read(std::vector<std::unique_ptr<Action>>& out) {
    if (!value.is_array()) return Expected("an array of actions");
    std::vector<std::unique_ptr<Action>> list;
    bool ok = true;
    for (size_t i = 0; i < value.size(); ++i) {
        ContentReader element = Element(i);
        std::unique_ptr<Action> action;
        ok = element.Read(action) && ok;
        // A failed element adds a null here, but ok is then false and the whole list is dropped,
        // so such nulls do not reach out.
        list.push_back(std::move(action));
    }
    if (ok) out = std::move(list);
    return ok;
}

bool ContentReader::Read(ConditionList& out) {
    if (!value.is_array()) return Expected("an array of conditions");
    ConditionList list;
    bool ok = true;
    for (size_t i = 0; i < value.size(); ++i) {
        ContentReader element = Element(i);
        std::unique_ptr<Condition> condition;
        ok = element.Read(condition) && ok;
        list.conditions.push_back(std::move(condition));
    }
    // A partly read list must not be handed over: its failed entries would be unset, and
    // ConditionList counts unset entries as holding, so a faulty condition would pass.
    if (ok) out = std::move(list);
    return ok;
}

}  // namespace platform
