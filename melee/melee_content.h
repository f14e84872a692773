// Melee assets from authored content (JSON): clips with their curves,
// shields, and weapons with their combos, kept by name.
//
//   {"clips":   {"Slash": {"animationClip": {"name": "slash", "length": 0.8}, "poiseDamage": 2,
//                          "attackPhase": [[0, 0], [0.25, 1], [0.5, 2], [1, 2]]}, ...},
//    "shields": {"Buckler": {"perfectBlockWindow": 0.2, "blockingHitReaction": ["Parry"], ...}},
//    "weapons": {"Sword": {"defaultShield": "Buckler",
//                          "modelTemplate": {"name": "SwordModel", "blade": {"captureHits": "Box"}},
//                          "combos": [{"combo": ["A", "A"], "meleeClip": "Slash"}], ...}}}
//
// Clips are read first, then shields, then weapons, so each may name the
// ones before it (from this file or from earlier loads). Fields use the
// names the code uses; a curve is [[time, value], ...] with flat tangents or
// [{"time", "value", "inTangent", "outTangent"}, ...]; a template is the name
// of one registered with RegisterTemplate, a weapon model {"name", "scale",
// "blade": {blade fields}}, or an authored object ({"name", "actions",
// "variables", "triggers"}). A file with any error changes nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "melee/melee_types.h"
#include "platform/engine/world.h"
#include "platform/framework/content.h"

namespace Korvane::Melee {

class MeleeAssets {
public:
    // The run's assets, which the registered bindings name in their fields.
    static MeleeAssets& Shared();

    std::map<std::string, MeleeClipRef> clips;
    std::map<std::string, MeleeShieldRef> shields;
    std::map<std::string, MeleeWeaponRef> weapons;
    std::map<std::string, platform::Template> templates;  // models, effects, action-list objects

    MeleeClipRef Clip(const std::string& name) const;
    MeleeShieldRef Shield(const std::string& name) const;
    MeleeWeaponRef Weapon(const std::string& name) const;
    void RegisterTemplate(const std::string& name, platform::Template value);
    void Clear();

    // Reads a document of the shape above into these assets; false (and
    // nothing changed) when `reader` collected errors.
    bool Read(platform::ContentReader& reader);
    bool LoadFile(const std::filesystem::path& file, platform::ContentErrors& errors);
    bool LoadText(const std::string& text, const std::string& name, platform::ContentErrors& errors);
};

// Readers of the melee field types, for the bindings' registry entries.
bool ReadActionKey(platform::ContentReader& reader, ActionKey& out);
bool ReadWeaponName(platform::ContentReader& reader, MeleeWeaponRef& out);  // a name of MeleeAssets::Shared()
bool ReadShieldName(platform::ContentReader& reader, MeleeShieldRef& out);

}  // namespace Korvane::Melee
