// Authored JSON content: text that is not JSON, or JSON of the wrong shape,
// is an error with a place in the file, never a crash. The input is read as
// an asset whose fields cover every reader, with nested assets and actions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/framework/action.h"
#include "platform/framework/content.h"
#include "platform/framework/registry.h"

namespace {

struct FuzzStep final : platform::ActionBase<FuzzStep> {
    int amount = 0;
    std::string label;
    platform::NumberProperty scale{1.0};
};

void ReadAsset(platform::ContentReader& r, int depth) {
    bool flag = false;
    int whole = 0;
    int64_t big = 0;
    float single = 0;
    double precise = 0;
    std::string text;
    glm::vec2 point2{};
    glm::vec3 point3{};
    platform::VariableValue variable;
    platform::VariableReference reference;
    platform::NumberProperty number;
    platform::Vector2Property number2;
    std::vector<int> list;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<platform::Action>> actions;
    std::unique_ptr<platform::Action> action;
    r.Field("flag", flag);
    r.Field("whole", whole);
    r.Required("big", big);
    r.Field("single", single);
    r.Field("precise", precise);
    r.Field("text", text);
    r.Field("point2", point2);
    r.Field("point3", point3);
    r.Field("variable", variable);
    r.Field("reference", reference);
    r.Field("number", number);
    r.Field("number2", number2);
    r.Field("list", list);
    r.Field("names", names);
    r.Field("actions", actions);
    r.Field("action", action);
    if (depth < 8 && r.Has("children")) {
        platform::ContentReader children = r.Child("children");
        for (size_t i = 0; i < children.Size(); ++i) {
            platform::ContentReader child = children.Element(i);
            ReadAsset(child, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = platform::Registry::Actions().Register<FuzzStep>(
        "FuzzStep", [](FuzzStep& a, platform::ContentReader& r) {
            r.Field("amount", a.amount);
            r.Field("label", a.label);
            r.Field("scale", a.scale);
        });
    (void)registered;

    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ContentErrors errors;
    std::optional<nlohmann::json> document = platform::Content::ParseText(text, "fuzz.json", errors);
    if (!document) {
        FUZZ_CHECK(!errors.Empty());
        return 0;
    }
    {
        platform::ContentReader reader(*document, "fuzz.json", errors);
        ReadAsset(reader, 0);
    }
    for (const platform::ContentError& e : errors.All()) {
        FUZZ_CHECK(e.file == "fuzz.json");
        FUZZ_CHECK(e.path.empty() || e.path[0] == '/');
        FUZZ_CHECK(!e.message.empty());
        (void)e.Text();
    }
    // A whole number the reader cannot hold is refused, not wrapped.
    if (document->is_object() && document->contains("big") && (*document)["big"].is_number_unsigned() &&
        (*document)["big"].get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        bool refused = false;
        for (const platform::ContentError& e : errors.All()) refused = refused || e.path == "/big";
        FUZZ_CHECK(refused);
    }
    // Keys of the document, escaped as JSON pointers, lead back to their members.
    if (document->is_object()) {
        for (auto it = document->begin(); it != document->end(); ++it) {
            const std::string pointer = platform::Content::PathAppend("", it.key());
            FUZZ_CHECK(document->at(nlohmann::json::json_pointer(pointer)) == it.value());
        }
    }
    return 0;
}
