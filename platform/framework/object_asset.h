// Authored scene objects (JSON) that carry visual scripts: an action list,
// local variables and triggers, read through the type registry.
//
//   {"name": "Reward",
//    "variables": {"count": 3, "label": "gold"},
//    "actions": [{"type": "...", ...}, ...],
//    "triggers": [{"type": "...", ..., "conditions": [...]}]}
//
// Loading checks everything at once and reports each error with the file,
// the path inside it and what was expected; a file with errors yields
// nothing. The asset turns into a Template: each instance gets copies of the
// actions, its own variables and freshly read triggers.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/framework/action.h"
#include "platform/framework/content.h"
#include "platform/framework/variables.h"

namespace platform {

struct ObjectAsset {
    std::string name;
    std::map<std::string, VariableValue> variables;
    std::vector<std::shared_ptr<const Action>> actions;
    std::string file;                 // where it came from, for errors at build time
    nlohmann::json triggers = nlohmann::json::array();

    // Reads an asset from a JSON value; nothing when `errors` gained any.
    static std::optional<ObjectAsset> Read(const nlohmann::json& value, const std::string& file, ContentErrors& errors);
    static std::optional<ObjectAsset> Load(const std::filesystem::path& file, ContentErrors& errors);

    Template ToTemplate() const;
    // Adds the asset's action list, variables and triggers to `object`.
    void Build(SceneObject& object) const;
};

}  // namespace platform
