/*
 * Turns authored JSON into a checked asset and the asset into scene objects. Load parses a file
 * and passes it to Read, which collects errors; ToTemplate wraps a copy of the asset whose builder
 * calls Build. Actions are parsed once and cloned for each object, while triggers stay JSON and
 * are read anew onto each object.
 */
#include "platform/framework/object_asset.h"

#include "platform/engine/log.h"
#include "platform/framework/action_list.h"
#include "platform/framework/registry.h"

namespace platform {

std::optional<ObjectAsset> ObjectAsset::Read(const nlohmann::json& value, const std::string& file,
                                             ContentErrors& errors) {
    // The caller's list may already hold errors from elsewhere, so success means that the count
    // has not grown, not that the list is empty.
    const size_t before = errors.All().size();
    ObjectAsset asset;
    asset.file = file;
    {
        ContentReader reader(value, file, errors);
        if (!reader.IsObject()) {
            reader.Expected("an object asset (an object with \"name\")");
            // Without an object there are no fields to look at; later problems let reading go on,
            // so one pass reports several.
            return std::nullopt;
        }
        reader.Required("name", asset.name);
        if (reader.Has("variables")) {
            ContentReader vars = reader.Child("variables");
            if (!vars.IsObject()) {
                vars.Expected("an object of variable names and values");
            } else {
                for (const auto& [key, member] : vars.Value().items()) {
                    ContentReader one = vars.Child(key.c_str());
                    VariableValue v;
                    if (one.Read(v)) asset.variables[key] = v;
                }
            }
        }
        std::vector<std::unique_ptr<Action>> actions;
        reader.Field("actions", actions);
        for (auto& a : actions) asset.actions.push_back(std::move(a));
        if (reader.Has("triggers")) {
            ContentReader triggers = reader.Child("triggers");
            triggers.ConsumeAll();
            if (!triggers.Value().is_array()) {
                triggers.Expected("an array of triggers");
            } else {
                asset.triggers = triggers.Value();
                // Check the triggers now on a scratch object, so errors show at load.
                if (World* world = World::CurrentOrNull()) {
                    // Reading a trigger needs an object to receive it. This one is deactivated
                    // before the triggers arrive and destroyed afterwards. Without a current world
                    // the check is skipped, and trigger errors appear when an object is built.
                    SceneObject& scratch = world->CreateObject("(checking " + file + ")");
                    scratch.SetActive(false);
                    for (size_t i = 0; i < triggers.Size(); ++i) {
                        ContentReader t = triggers.Element(i);
                        Registry::Triggers().Read(t, scratch);
                    }
                    world->Destroy(scratch);
                }
            }
        }
    }
    if (errors.All().size() != before) return std::nullopt;
    return asset;
}

std::optional<ObjectAsset> ObjectAsset::Load(const std::filesystem::path& file, ContentErrors& errors) {
    auto json = Content::ParseFile(file, errors);
    if (!json) return std::nullopt;
    return Read(*json, file.string(), errors);
}

void ObjectAsset::Build(SceneObject& object) const {
    if (!variables.empty()) {
        auto& locals = object.AddComponent<LocalVariables>();
        locals.variables = variables;
    }
    auto& list = object.AddComponent<ActionList>();
    // Clones keep objects from sharing action state; a null entry stays null, so positions in the
    // list are preserved.
    for (const auto& a : actions) list.actions.push_back(a ? a->Clone() : nullptr);
    ContentErrors errors;
    // The path prefix makes errors point to the same place as in the whole file, although only the
    // triggers part is read here.
    ContentReader reader(triggers, file, errors, "/triggers");
    reader.ConsumeAll();
    for (size_t i = 0; i < reader.Size(); ++i) {
        ContentReader t = reader.Element(i);
        Registry::Triggers().Read(t, object);
    }
    // Errors at this stage are logged, and the object keeps what was built.
    errors.LogAll();
}

Template ObjectAsset::ToTemplate() const {
    // The template owns a copy, so it can outlive this asset.
    auto shared = std::make_shared<const ObjectAsset>(*this);
    return Template{name, [shared](SceneObject& object) { shared->Build(object); }};
}

}  // namespace platform
