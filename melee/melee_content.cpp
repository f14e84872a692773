/*
 * Turns JSON documents into clips, shields and weapons that refer to each other by shared pointer.
 * Small readers handle curves, masks, states, sounds, texts and templates; the asset readers
 * combine them, and each section's finished assets go into a map by name. Names are resolved while
 * reading, so templates must be registered before a load, and clips are read before shields, and
 * shields before weapons. Loading works on a staged copy that replaces the live assets only if the
 * error list has not grown, so a failed load changes nothing.
 */
#include "melee/melee_content.h"

#include "melee/blade.h"
#include "melee/melee_clip.h"
#include "melee/melee_weapon.h"
#include "melee/names.h"
#include "platform/framework/object_asset.h"

namespace Korvane::Melee {

using platform::ContentReader;

namespace {

// Resolves names against the assets being loaded (which start as a copy of the shared ones).
struct Loading {
    // Refers to the staged copy, so a lookup finds assets from earlier loads as well as those
    // already read from the current document.
    MeleeAssets& into;
};

// Accepts pairs and key objects mixed in one array: [[0, 0], {"time": 1, "value": 2}] gives two
// keys. A bad element clears ok but the loop goes on, so one pass reports the errors of all
// elements. The output curve is replaced only when every key was read; an empty array gives a
// curve without keys.
bool ReadCurve(ContentReader& reader, platform::AnimationCurve& out) {
    if (!reader.Value().is_array()) return reader.Expected("a curve: an array of [time, value] or key objects");
    std::vector<platform::Keyframe> keys;
    bool ok = true;
    for (size_t i = 0; i < reader.Size(); ++i) {
        ContentReader element = reader.Element(i);
        platform::Keyframe key;
        if (element.Value().is_array()) {
            glm::vec2 pair{0.0f};
            if (!element.Read(pair)) {
                ok = false;
                continue;
            }
            key.time = pair.x;
            key.value = pair.y;
        } else if (element.IsObject()) {
            // Time and value must be present, while a tangent left out keeps the default of
            // Keyframe, as both tangents do for a plain pair.
            ok = element.Required("time", key.time) && ok;
            ok = element.Required("value", key.value) && ok;
            ok = element.Field("inTangent", key.inTangent) && ok;
            ok = element.Field("outTangent", key.outTangent) && ok;
        } else {
            ok = element.Expected("[time, value] or {\"time\", \"value\", \"inTangent\", \"outTangent\"}");
            continue;
        }
        keys.push_back(key);
    }
    if (ok) out = platform::AnimationCurve(std::move(keys));
    return ok;
}

// Null is a valid value meaning no animation, and it clears a clip set before. Otherwise a new
// clip is built aside and handed over only when name and length are both good, so a failure leaves
// the previous pointer in place.
bool ReadAnimationClip(ContentReader& reader, std::shared_ptr<const platform::AnimationClip>& out) {
    if (reader.Value().is_null()) {
        out = nullptr;
        return true;
    }
    if (!reader.IsObject()) return reader.Expected("{\"name\": text, \"length\": seconds} or null");
    auto clip = std::make_shared<platform::AnimationClip>();
    float length = 0.0f;
    bool ok = reader.Required("name", clip->name);
    ok = reader.Required("length", length) && ok;
    clip->length = length;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // refused along with negative lengths. A length of 0 passes.
    if (ok && !(clip->length >= 0.0f)) {
        reader.Error("the length of an animation must not be negative");
        ok = false;
    }
    if (ok) out = std::move(clip);
    return ok;
}

// A mask is given by its name alone, and each call makes a new mask object, so two clips naming
// the same mask do not share a pointer. Null removes the mask.
bool ReadMask(ContentReader& reader, std::shared_ptr<const platform::AvatarMask>& out) {
    if (reader.Value().is_null()) {
        out = nullptr;
        return true;
    }
    std::string name;
    if (!reader.Read(name)) return false;
    out = std::make_shared<platform::AvatarMask>(platform::AvatarMask{name});
    return true;
}

// Only the name is required. The enter and exit clips are optional, and each may also be an
// explicit null, which ReadAnimationClip takes as no clip. Both are read even after an earlier
// failure, so that their errors show up in the same pass.
bool ReadState(ContentReader& reader, std::shared_ptr<const platform::CharacterState>& out) {
    if (reader.Value().is_null()) {
        out = nullptr;
        return true;
    }
    if (!reader.IsObject()) return reader.Expected("{\"name\", \"enterClip\", \"exitClip\"} or null");
    auto state = std::make_shared<platform::CharacterState>();
    bool ok = reader.Required("name", state->name);
    if (reader.Has("enterClip")) {
        ContentReader c = reader.Child("enterClip");
        ok = ReadAnimationClip(c, state->enterClip) && ok;
    }
    if (reader.Has("exitClip")) {
        ContentReader c = reader.Child("exitClip");
        ok = ReadAnimationClip(c, state->exitClip) && ok;
    }
    if (ok) out = std::move(state);
    return ok;
}

// Null resets the whole sound to its default, while a string sets just the name. The name is not
// looked up here, so a misspelt sound raises no error at load time.
bool ReadAudio(ContentReader& reader, SoundClip& out) {
    if (reader.Value().is_null()) {
        out = {};
        return true;
    }
    if (reader.Value().is_string()) return reader.Read(out.name);
    return reader.Expected("a sound name or null");
}

// A plain string serves both languages: "Katana" becomes {"Katana", "Katana"}. The object form
// must give both "tr" and "en"; one language alone is an error, not a fallback to the other.
bool ReadText(ContentReader& reader, platform::LocalizedText& out) {
    if (reader.Value().is_string()) {
        std::string both;
        if (!reader.Read(both)) return false;
        out = {both, both};
        return true;
    }
    if (!reader.IsObject()) return reader.Expected("a text or {\"tr\": text, \"en\": text}");
    bool ok = reader.Required("tr", out.turkish);
    return reader.Required("en", out.english) && ok;
}

// The blade fields of a weapon model, copied into each instance's blade.
struct BladeSettings {
    // These initial values are what a model gets for every blade field its JSON leaves out.
    BladeComponent::CaptureHitModes captureHits = BladeComponent::CaptureHitModes::Box;
    int layerMask = platform::Physics::AllLayers;
    float segmentResolution = 0.05f;
    glm::vec3 pointA{0.0f, 0.0f, 0.0f}, pointB{0.0f, 0.0f, 1.0f};
    float radius = 0.5f;
    glm::vec3 offset{0.0f};
    int boxInterframePredictions = 5;
    glm::vec3 boxCenter{0.0f, 0.0f, 0.75f};
    glm::vec3 boxSize{0.3f, 0.3f, 1.5f};
    bool enableWeaponTrail = true;
    std::shared_ptr<platform::Material> trailMaterial;
    int trailGranularity = 60;
    float trailDuration = 0.5f;

    // Runs once per instantiated object, on the blade just added to it. The trail material is
    // passed on as a pointer, so instances of one model share a single material object. A field
    // added to this struct must be copied here and read in ReadBlade, or it has no effect.
    void Apply(BladeComponent& blade) const {
        blade.captureHits = captureHits;
        blade.layerMask = layerMask;
        blade.segmentResolution = segmentResolution;
        blade.pointA = pointA;
        blade.pointB = pointB;
        blade.radius = radius;
        blade.offset = offset;
        blade.boxInterframePredictions = boxInterframePredictions;
        blade.boxCenter = boxCenter;
        blade.boxSize = boxSize;
        blade.enableWeaponTrail = enableWeaponTrail;
        blade.trailMaterial = trailMaterial;
        blade.trailGranularity = trailGranularity;
        blade.trailDuration = trailDuration;
    }
};

// Fields are written straight into the settings, so after a failure they may hold a mix of new and
// default values. The caller must then discard them, as ReadTemplate does.
bool ReadBlade(ContentReader& reader, BladeSettings& out) {
    if (!reader.IsObject()) return reader.Expected("an object of blade fields");
    bool ok = reader.Field("captureHits", out.captureHits, kCaptureHitModeNames);
    ok = reader.Field("layerMask", out.layerMask) && ok;
    ok = reader.Field("segmentResolution", out.segmentResolution) && ok;
    ok = reader.Field("pointA", out.pointA) && ok;
    ok = reader.Field("pointB", out.pointB) && ok;
    ok = reader.Field("radius", out.radius) && ok;
    ok = reader.Field("offset", out.offset) && ok;
    ok = reader.Field("boxInterframePredictions", out.boxInterframePredictions) && ok;
    ok = reader.Field("boxCenter", out.boxCenter) && ok;
    ok = reader.Field("boxSize", out.boxSize) && ok;
    ok = reader.Field("enableWeaponTrail", out.enableWeaponTrail) && ok;
    ok = reader.Field("trailGranularity", out.trailGranularity) && ok;
    ok = reader.Field("trailDuration", out.trailDuration) && ok;
    if (reader.Has("trailMaterial")) {
        ContentReader m = reader.Child("trailMaterial");
        std::string name;
        glm::vec3 rgb{1.0f};
        float alpha = 1.0f;
        // The material has its own flag, so an error in another blade field does not hide errors
        // here, and no material is made from bad fields. The name is required; colour and alpha
        // default to opaque white. A color of [1, 0, 0] with alpha 0.5 becomes (1, 0, 0, 0.5).
        bool mok = m.Required("name", name);
        mok = m.Field("color", rgb) && mok;
        mok = m.Field("alpha", alpha) && mok;
        if (mok) out.trailMaterial = MakeTrailMaterial(name, glm::vec4(rgb, alpha));
        ok = mok && ok;
    }
    // This is a log line and not a content error, so the load still succeeds, and the setting
    // keeps the number that was written.
    if (out.boxInterframePredictions > BladeComponent::BUFFER_SIZE)
        platform::Log::Info("boxInterframePredictions above 20 at " + reader.Path() + " is used as 20");
    return ok;
}

// The JSON shape picks the source: null gives an empty template, a string names a registered one,
// an object with a "blade" member describes a weapon model, and any other object is read as a
// general object asset. The output is assigned only on success.
bool ReadTemplate(ContentReader& reader, Loading& loading, platform::Template& out) {
    const nlohmann::json& value = reader.Value();
    if (value.is_null()) {
        out = {};
        return true;
    }
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        auto it = loading.into.templates.find(name);
        // Templates come from code through RegisterTemplate and not from the document, so the
        // order of sections cannot help here: the name must be registered before the load starts.
        if (it == loading.into.templates.end()) {
            reader.Error("unknown template \"" + name + "\" (register it with RegisterTemplate first)");
            return false;
        }
        out = it->second;
        return true;
    }
    if (!value.is_object()) return reader.Expected("a template name, a model {\"name\", \"blade\"} or an object");
    // The presence of "blade" alone decides for the model form. An object meant as a general asset
    // must therefore not carry a top-level member of that name.
    if (reader.Has("blade")) {
        std::string name = "Model";
        glm::vec3 scale{1.0f};
        BladeSettings blade;
        bool ok = reader.Field("name", name);
        ok = reader.Field("scale", scale) && ok;
        ContentReader b = reader.Child("blade");
        ok = ReadBlade(b, blade) && ok;
        if (!ok) return false;
        // Name, scale and settings are captured by value because the template runs long after this
        // call, whenever an object is instantiated. A capture by reference would point at locals
        // that are gone.
        out = platform::Template{name, [name, scale, blade](platform::SceneObject& object) {
                                     object.SetName(name);
                                     object.SetLocalScale(scale);
                                     blade.Apply(object.AddComponent<BladeComponent>());
                                 }};
        return true;
    }
    // The raw value goes to another parser, so this reader never sees which members were used.
    // Marking them all as consumed keeps it from reporting each one as unknown when it goes.
    reader.ConsumeAll();
    // The error list is shared by the whole load and may already hold entries, so success is
    // judged by growth: with 3 errors before and 4 after, this object is refused even if an asset
    // came back.
    const size_t before = reader.Errors().All().size();
    auto asset = platform::ObjectAsset::Read(value, reader.File(), reader.Errors());
    if (!asset || reader.Errors().All().size() != before) return false;
    out = asset->ToTemplate();
    return true;
}

// Looks a name up in the given map and hands out the shared pointer found there. Null is valid and
// clears the reference; an unknown name is an error that mentions the kind, such as unknown clip
// "Slash1". The map must already hold the target, so forward references within a section depend on
// the order in which its entries are visited.
template <class Ref, class Map>
bool ReadNamed(ContentReader& reader, const Map& map, const char* kind, Ref& out) {
    if (reader.Value().is_null()) {
        out = nullptr;
        return true;
    }
    std::string name;
    if (!reader.Read(name)) return false;
    auto it = map.find(name);
    if (it == map.end()) {
        reader.Error(std::string("unknown ") + kind + " \"" + name + "\"");
        return false;
    }
    out = it->second;
    return true;
}

// Builds the list aside and replaces the old one as a whole, so the names given do not add to a
// previous list. A null element counts as read and stays in the list as an empty reference. Failed
// elements are pushed too, but then the whole list is dropped.
template <class Ref, class Map>
bool ReadNamedList(ContentReader& reader, const Map& map, const char* kind, std::vector<Ref>& out) {
    if (!reader.Value().is_array()) return reader.Expected(std::string("an array of ") + kind + " names");
    std::vector<Ref> items;
    bool ok = true;
    for (size_t i = 0; i < reader.Size(); ++i) {
        ContentReader element = reader.Element(i);
        Ref item;
        ok = ReadNamed(element, map, kind, item) && ok;
        items.push_back(item);
    }
    if (ok) out = std::move(items);
    return ok;
}

// Reads `key` with `read(child)` when present.
template <class Fn>
bool Member(ContentReader& reader, const char* key, Fn&& read) {
    // An absent key counts as success and leaves the field at its current value, which makes every
    // field read through here optional. A key holding null is present and reaches the reader.
    if (!reader.Has(key)) return true;
    ContentReader child = reader.Child(key);
    return read(child);
}

// In each line the read stands to the left of && ok, so it runs even after an earlier failure.
// With the operands swapped, short-circuiting would skip every field after the first bad one, and
// its errors would surface only on the next load. A failed clip may be half filled; ReadSection
// then drops it.
bool ReadClip(ContentReader& r, Loading& loading, MeleeClip& clip) {
    if (!r.IsObject()) return r.Expected("an object of clip fields");
    bool ok = Member(r, "animationClip", [&](ContentReader& c) { return ReadAnimationClip(c, clip.animationClip); });
    ok = Member(r, "avatarMask", [&](ContentReader& c) { return ReadMask(c, clip.avatarMask); }) && ok;
    ok = r.Field("transitionIn", clip.transitionIn) && ok;
    ok = r.Field("transitionOut", clip.transitionOut) && ok;
    ok = Member(r, "movementForward", [&](ContentReader& c) { return ReadCurve(c, clip.movementForward); }) && ok;
    ok = Member(r, "movementSides", [&](ContentReader& c) { return ReadCurve(c, clip.movementSides); }) && ok;
    ok = Member(r, "movementVertical", [&](ContentReader& c) { return ReadCurve(c, clip.movementVertical); }) && ok;
    ok = r.Field("gravityInfluence", clip.gravityInfluence) && ok;
    ok = r.Field("movementMultiplier", clip.movementMultiplier) && ok;
    ok = Member(r, "soundEffect", [&](ContentReader& c) { return ReadAudio(c, clip.soundEffect); }) && ok;
    ok = r.Field("hitPause", clip.hitPause) && ok;
    ok = r.Field("hitPauseAmount", clip.hitPauseAmount) && ok;
    ok = r.Field("hitPauseDuration", clip.hitPauseDuration) && ok;
    ok = r.Field("isAttack", clip.isAttack) && ok;
    ok = r.Field("isBlockable", clip.isBlockable) && ok;
    ok = r.Field("pushForce", clip.pushForce) && ok;
    ok = r.Field("poiseDamage", clip.poiseDamage) && ok;
    ok = r.Field("defenseDamage", clip.defenseDamage) && ok;
    ok = r.Field("interruptible", clip.interruptible, kInterruptNames) && ok;
    ok = r.Field("vulnerability", clip.vulnerability, kVulnerableNames) && ok;
    ok = r.Field("posture", clip.posture, kPostureNames) && ok;
    ok = Member(r, "attackPhase", [&](ContentReader& c) { return ReadCurve(c, clip.attackPhase); }) && ok;
    ok = Member(r, "actionsOnExecute", [&](ContentReader& c) { return ReadTemplate(c, loading, clip.actionsOnExecute); }) && ok;
    ok = Member(r, "actionsOnHit", [&](ContentReader& c) { return ReadTemplate(c, loading, clip.actionsOnHit); }) && ok;
    return ok;
}

// Clip names are resolved at once against the clips loaded so far, which is why the clip section
// has to be read before this runs. Templates, states and masks may be written inline, but clips
// can only be named.
bool ReadShield(ContentReader& r, Loading& loading, MeleeShield& shield) {
    if (!r.IsObject()) return r.Expected("an object of shield fields");
    const auto& clips = loading.into.clips;
    bool ok = Member(r, "shieldName", [&](ContentReader& c) { return ReadText(c, shield.shieldName); });
    ok = Member(r, "shieldDescription", [&](ContentReader& c) { return ReadText(c, shield.shieldDescription); }) && ok;
    ok = Member(r, "modelTemplate", [&](ContentReader& c) { return ReadTemplate(c, loading, shield.modelTemplate); }) && ok;
    ok = r.Field("attachment", shield.attachment, kWeaponBoneNames) && ok;
    ok = r.Field("positionOffset", shield.positionOffset) && ok;
    ok = r.Field("rotationOffset", shield.rotationOffset) && ok;
    ok = Member(r, "perfectBlockClip", [&](ContentReader& c) { return ReadNamed(c, clips, "clip", shield.perfectBlockClip); }) && ok;
    ok = Member(r, "blockingHitReaction",
                [&](ContentReader& c) { return ReadNamedList(c, clips, "clip", shield.blockingHitReaction); }) && ok;
    ok = Member(r, "groundPerfectBlockReaction",
                [&](ContentReader& c) { return ReadNamed(c, clips, "clip", shield.groundPerfectBlockReaction); }) && ok;
    ok = Member(r, "airbornPerfectBlockReaction",
                [&](ContentReader& c) { return ReadNamed(c, clips, "clip", shield.airbornPerfectBlockReaction); }) && ok;
    ok = Member(r, "defendState", [&](ContentReader& c) { return ReadState(c, shield.defendState); }) && ok;
    ok = Member(r, "defendMask", [&](ContentReader& c) { return ReadMask(c, shield.defendMask); }) && ok;
    ok = r.Field("lowerBodyRotation", shield.lowerBodyRotation) && ok;
    ok = r.Field("defenseAngle", shield.defenseAngle) && ok;
    ok = r.Field("defenseRecoveryRate", shield.defenseRecoveryRate) && ok;
    ok = r.Field("maxDefense", shield.maxDefense) && ok;
    ok = r.Field("delayDefense", shield.delayDefense) && ok;
    ok = r.Field("perfectBlockWindow", shield.perfectBlockWindow) && ok;
    ok = Member(r, "audioBlock", [&](ContentReader& c) { return ReadAudio(c, shield.audioBlock); }) && ok;
    ok = Member(r, "audioPerfectBlock", [&](ContentReader& c) { return ReadAudio(c, shield.audioPerfectBlock); }) && ok;
    ok = Member(r, "effectImpactBlock", [&](ContentReader& c) { return ReadTemplate(c, loading, shield.effectImpactBlock); }) && ok;
    ok = Member(r, "effectImpactPerfectBlock",
                [&](ContentReader& c) { return ReadTemplate(c, loading, shield.effectImpactPerfectBlock); }) && ok;
    return ok;
}

// Fields left out keep the defaults of Combo, including the key sequence. The clip is looked up by
// name and must already be loaded.
bool ReadCombo(ContentReader& r, Loading& loading, Combo& combo) {
    if (!r.IsObject()) return r.Expected("a combo {\"combo\": [keys], \"condition\", \"meleeClip\", \"isEnabled\"}");
    bool ok = Member(r, "combo", [&](ContentReader& c) {
        if (!c.Value().is_array()) return c.Expected("an array of keys \"A\" .. \"F\"");
        // Keys are collected aside, so one bad key leaves the combo's sequence untouched while the
        // loop still checks the rest. The order in the array is the order kept.
        std::vector<ActionKey> keys;
        bool kok = true;
        for (size_t i = 0; i < c.Size(); ++i) {
            ContentReader element = c.Element(i);
            ActionKey key = ActionKey::A;
            kok = element.ReadEnum(key, kActionKeyNames) && kok;
            keys.push_back(key);
        }
        if (kok) combo.combo = std::move(keys);
        return kok;
    });
    ok = r.Field("condition", combo.condition, kComboConditionNames) && ok;
    ok = Member(r, "meleeClip", [&](ContentReader& c) { return ReadNamed(c, loading.into.clips, "clip", combo.meleeClip); }) && ok;
    ok = r.Field("isEnabled", combo.isEnabled) && ok;
    return ok;
}

// Read last of the three kinds, because a weapon names both clips and a default shield. As with
// clips, every field is tried regardless of earlier failures, and a weapon that fails is never put
// in the map.
bool ReadWeapon(ContentReader& r, Loading& loading, MeleeWeapon& weapon) {
    if (!r.IsObject()) return r.Expected("an object of weapon fields");
    const auto& clips = loading.into.clips;
    // Shared by the five reaction lists; it captures the reader and the clip map by reference and
    // is used only within this call.
    auto clipList = [&](const char* key, std::vector<MeleeClipRef>& list) {
        return Member(r, key, [&](ContentReader& c) { return ReadNamedList(c, clips, "clip", list); });
    };
    bool ok = Member(r, "weaponName", [&](ContentReader& c) { return ReadText(c, weapon.weaponName); });
    ok = Member(r, "weaponDescription", [&](ContentReader& c) { return ReadText(c, weapon.weaponDescription); }) && ok;
    ok = Member(r, "defaultShield",
                [&](ContentReader& c) { return ReadNamed(c, loading.into.shields, "shield", weapon.defaultShield); }) && ok;
    ok = Member(r, "characterState", [&](ContentReader& c) { return ReadState(c, weapon.characterState); }) && ok;
    ok = Member(r, "characterMask", [&](ContentReader& c) { return ReadMask(c, weapon.characterMask); }) && ok;
    ok = Member(r, "modelTemplate", [&](ContentReader& c) { return ReadTemplate(c, loading, weapon.modelTemplate); }) && ok;
    ok = r.Field("attachment", weapon.attachment, kWeaponBoneNames) && ok;
    ok = r.Field("positionOffset", weapon.positionOffset) && ok;
    ok = r.Field("rotationOffset", weapon.rotationOffset) && ok;
    ok = Member(r, "audioSheathe", [&](ContentReader& c) { return ReadAudio(c, weapon.audioSheathe); }) && ok;
    ok = Member(r, "audioDraw", [&](ContentReader& c) { return ReadAudio(c, weapon.audioDraw); }) && ok;
    ok = Member(r, "audioImpactNormal", [&](ContentReader& c) { return ReadAudio(c, weapon.audioImpactNormal); }) && ok;
    ok = Member(r, "audioImpactKnockback", [&](ContentReader& c) { return ReadAudio(c, weapon.audioImpactKnockback); }) && ok;
    ok = clipList("groundHitReactionsFront", weapon.groundHitReactionsFront) && ok;
    ok = clipList("groundHitReactionsBehind", weapon.groundHitReactionsBehind) && ok;
    ok = clipList("airborneHitReactionsFront", weapon.airborneHitReactionsFront) && ok;
    ok = clipList("airborneHitReactionsBehind", weapon.airborneHitReactionsBehind) && ok;
    ok = clipList("knockbackReaction", weapon.knockbackReaction) && ok;
    ok = Member(r, "combos", [&](ContentReader& c) {
        if (!c.Value().is_array()) return c.Expected("an array of combos");
        // Sized up front so that each combo is read in place, starting from its defaults. The
        // weapon's list is replaced only when all of them succeed, and their order in the array is
        // kept.
        std::vector<Combo> combos(c.Size());
        bool cok = true;
        for (size_t i = 0; i < c.Size(); ++i) {
            ContentReader element = c.Element(i);
            cok = ReadCombo(element, loading, combos[i]) && cok;
        }
        if (cok) weapon.combos = std::move(combos);
        return cok;
    }) && ok;
    ok = Member(r, "effectImpactNormal", [&](ContentReader& c) { return ReadTemplate(c, loading, weapon.effectImpactNormal); }) && ok;
    ok = Member(r, "effectImpactKnockback",
                [&](ContentReader& c) { return ReadTemplate(c, loading, weapon.effectImpactKnockback); }) && ok;
    return ok;
}

// Reads every member of the section `key` as an asset of type T into `map`.
template <class T, class Map, class ReadFn>
bool ReadSection(ContentReader& reader, const char* key, Loading& loading, Map& map, ReadFn read) {
    // A missing section is fine, so a document may hold clips alone.
    if (!reader.Has(key)) return true;
    ContentReader section = reader.Child(key);
    if (!section.IsObject()) return section.Expected(std::string("an object of ") + key + " by name");
    bool ok = true;
    for (const auto& [name, value] : section.Value().items()) {
        (void)value;
        ContentReader entry = section.Child(name.c_str());
        auto asset = std::make_shared<T>();
        // The member's key is the asset's name, so the name is set here and does not belong among
        // the fields.
        asset->name = name;
        // Only a complete asset enters the map, replacing one of the same name. Assets that
        // resolved the old one earlier keep their pointer to it. After a failure the loop goes on,
        // and later assets naming the failed one may add unknown-name errors of their own.
        if (read(entry, loading, *asset)) map[name] = asset;
        else ok = false;
    }
    return ok;
}

}  // namespace

// The set is created on the first call and lives until the program ends. ReadWeaponName and
// ReadShieldName look names up here, so assets loaded into another instance are not visible to
// them.
MeleeAssets& MeleeAssets::Shared() {
    static MeleeAssets shared;
    return shared;
}

// An unknown name gives null and no error, so the caller has to check. Using find keeps the lookup
// from adding an entry.
MeleeClipRef MeleeAssets::Clip(const std::string& name) const {
    auto it = clips.find(name);
    return it == clips.end() ? nullptr : it->second;
}

MeleeShieldRef MeleeAssets::Shield(const std::string& name) const {
    auto it = shields.find(name);
    return it == shields.end() ? nullptr : it->second;
}

MeleeWeaponRef MeleeAssets::Weapon(const std::string& name) const {
    auto it = weapons.find(name);
    return it == weapons.end() ? nullptr : it->second;
}

// A template without a name of its own takes the registered one; a name already set is kept, even
// if it differs from the key. Registering a key again replaces its entry for later loads.
void MeleeAssets::RegisterTemplate(const std::string& name, platform::Template value) {
    if (value.name.empty()) value.name = name;
    templates[name] = std::move(value);
}

// Drops the registered templates as well, so they must be registered again before loading content
// that names them. Assets still referenced elsewhere live on through their shared pointers.
void MeleeAssets::Clear() {
    clips.clear();
    shields.clear();
    weapons.clear();
    templates.clear();
}

bool MeleeAssets::Read(ContentReader& reader) {
    if (!reader.IsObject()) return reader.Expected("an object with \"clips\", \"shields\" and \"weapons\"");
    const size_t before = reader.Errors().All().size();
    // The copy duplicates the maps but shares the assets they point to. New assets are added to
    // the copy only, so returning early below discards them all together.
    MeleeAssets staged = *this;
    Loading loading{staged};
    // The order matters: shields look up clips, and weapons look up clips and shields, each in the
    // maps filled by the lines before. The results are not needed, since the error count below
    // covers every section.
    ReadSection<MeleeClip>(reader, "clips", loading, staged.clips, ReadClip);
    ReadSection<MeleeShield>(reader, "shields", loading, staged.shields, ReadShield);
    ReadSection<MeleeWeapon>(reader, "weapons", loading, staged.weapons, ReadWeapon);
    // One error anywhere rejects the whole document, including the assets that were read without
    // trouble.
    if (reader.Errors().All().size() != before) return false;
    *this = std::move(staged);
    return true;
}

namespace {
// Reads a parsed document into a copy of `assets`, committing it only when no
// error came up (unknown members are reported when the reader goes).
bool LoadJson(MeleeAssets& assets, const nlohmann::json& json, const std::string& name,
              platform::ContentErrors& errors) {
    const size_t before = errors.All().size();
    MeleeAssets staged = assets;
    {
        // The inner scope ends the reader before the errors are counted. Its end is when unknown
        // top-level members are reported, after Read has already returned and committed to its own
        // target; that is why a second staged copy is kept here.
        ContentReader reader(json, name, errors);
        staged.Read(reader);
    }
    // Counts from the start of this document, so errors left in the list by earlier files do not
    // make this one fail.
    if (errors.All().size() != before) return false;
    assets = std::move(staged);
    return true;
}
}  // namespace

// A file that cannot be parsed stops here with the assets unchanged. The path is passed on as the
// document's name for the reader.
bool MeleeAssets::LoadFile(const std::filesystem::path& file, platform::ContentErrors& errors) {
    auto json = platform::Content::ParseFile(file, errors);
    return json && LoadJson(*this, *json, file.string(), errors);
}

// Same path as LoadFile for text already in memory; the caller supplies the name that stands in
// for the file path.
bool MeleeAssets::LoadText(const std::string& text, const std::string& name, platform::ContentErrors& errors) {
    auto json = platform::Content::ParseText(text, name, errors);
    return json && LoadJson(*this, *json, name, errors);
}

bool ReadActionKey(ContentReader& reader, ActionKey& out) { return reader.ReadEnum(out, kActionKeyNames); }

// Resolves against the shared assets at the moment of the call, so the weapons must be loaded
// before any content that names them. Null gives an empty reference; an unknown name is an error.
bool ReadWeaponName(ContentReader& reader, MeleeWeaponRef& out) {
    return ReadNamed(reader, MeleeAssets::Shared().weapons, "weapon", out);
}

bool ReadShieldName(ContentReader& reader, MeleeShieldRef& out) {
    return ReadNamed(reader, MeleeAssets::Shared().shields, "shield", out);
}

}  // namespace Korvane::Melee
