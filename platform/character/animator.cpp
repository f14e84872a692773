/*
 * Tracks which state each layer holds and which gesture is playing, and logs the changes as timed
 * records; no pose is computed here. Nothing ticks: elapsed times and the end of a gesture follow
 * from comparing stored times with the world's game time. Layers and the gesture remember their
 * record by a running number, which stays valid while the bounded ring drops old entries, so a
 * later call can still set its end. The class also maps humanoid bones to scene objects and can
 * build a simple rig for them.
 */
#include "platform/character/animator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace platform {

namespace {

// Indexed by the numeric value of HumanBone, so the order must match that enum; UpperChest
// therefore stands last, not beside Chest. BuildHumanoidSkeleton names its objects from this
// table.
const char* const kBoneNames[kHumanBoneCount] = {
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine",
    "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
    "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw",
    "LeftThumbProximal", "LeftThumbIntermediate", "LeftThumbDistal", "LeftIndexProximal", "LeftIndexIntermediate",
    "LeftIndexDistal", "LeftMiddleProximal", "LeftMiddleIntermediate", "LeftMiddleDistal", "LeftRingProximal",
    "LeftRingIntermediate", "LeftRingDistal", "LeftLittleProximal", "LeftLittleIntermediate", "LeftLittleDistal",
    "RightThumbProximal", "RightThumbIntermediate", "RightThumbDistal", "RightIndexProximal",
    "RightIndexIntermediate", "RightIndexDistal", "RightMiddleProximal", "RightMiddleIntermediate",
    "RightMiddleDistal", "RightRingProximal", "RightRingIntermediate", "RightRingDistal", "RightLittleProximal",
    "RightLittleIntermediate", "RightLittleDistal", "UpperChest"};

// Negative, infinite and NaN inputs all become 0, so times computed from the result stay ordered
// and comparable.
float NonNegative(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

}  // namespace

const char* HumanBoneName(int bone) { return bone >= 0 && bone < kHumanBoneCount ? kBoneNames[bone] : ""; }

double CharacterAnimator::Now() const { return GetWorld().GameTime(); }

// For the calls that change a layer: they must return when this is false. The getters check the
// range themselves and give a neutral result without a warning.
bool CharacterAnimator::ValidLayer(int layer, const char* operation) const {
    if (layer >= 0 && layer < kLayerCount) return true;
    Log::Warning(std::string("CharacterAnimator.") + operation + ": layer " + std::to_string(layer) +
                 " is out of range (0.." + std::to_string(kLayerCount - 1) + "); ignored");
    return false;
}

int CharacterAnimator::Append(AnimationRecord record) {
    // The oldest goes before the newest comes, so the ring never holds more
    // than the limit; it gets all its room at once, so a character in a long
    // fight does not allocate again as its record fills.
    if (records.size() >= kRecordLimit) {
        records.pop_front();
        ++dropped;
    }
    records.reserve(kRecordLimit);
    records.push_back(std::move(record));
    // The running number of the new record, counting dropped ones: with 5 dropped and 100 held it
    // is 104. Subtracting dropped gives the position in the ring.
    return dropped + static_cast<int>(records.size()) - 1;
}

// Only ever shortens a record. A negative end means still open and becomes now, as does an end in
// the future; a record that ended at 2 and is closed at 3 keeps 2. Numbers whose record has left
// the ring are ignored.
void CharacterAnimator::Close(int recordIndex) {
    const int at = recordIndex - dropped;
    if (recordIndex < 0 || at < 0 || at >= static_cast<int>(records.size())) return;
    const double now = Now();
    if (records[at].endTime < 0.0 || records[at].endTime > now) records[at].endTime = now;
}

void CharacterAnimator::SetState(std::shared_ptr<const CharacterState> state, std::shared_ptr<const AvatarMask> mask,
                                 int layer, float weight, float transition, float speed) {
    if (!ValidLayer(layer, "SetState")) return;
    if (!state) {
        ResetState(layer, transition);
        return;
    }
    Layer& l = layers[layer];
    // The old state's record ends at the game time at which the new one starts, so the layer's
    // records do not overlap.
    Close(l.record);
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::State;
    r.layer = layer;
    r.name = state->name;
    r.mask = mask ? mask->name : "";
    // A weight of 1.5 becomes 1; NaN or infinity becomes 0, since clamp alone would let NaN
    // through.
    r.weight = std::isfinite(weight) ? std::clamp(weight, 0.0f, 1.0f) : 0.0f;
    r.transition = NonNegative(transition);
    r.speed = NonNegative(speed);
    r.startTime = Now();
    l.state = std::move(state);
    l.mask = std::move(mask);
    l.weight = r.weight;
    l.since = r.startTime;
    // Must come last: the lines above still read the weight and start time from r. The number is
    // kept so that the next SetState or ResetState can close this record.
    l.record = Append(std::move(r));
}

void CharacterAnimator::ResetState(int layer, float transition) {
    if (!ValidLayer(layer, "ResetState")) return;
    Layer& l = layers[layer];
    Close(l.record);
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::ResetLayer;
    r.layer = layer;
    r.transition = NonNegative(transition);
    r.startTime = Now();
    // A reset is a moment, not a span, so it starts and ends at once and its number need not be
    // kept.
    r.endTime = r.startTime;
    Append(std::move(r));
    // Cleared only after Close has used the layer's record number.
    l = Layer{};
}

std::shared_ptr<const CharacterState> CharacterAnimator::GetState(int layer) const {
    return layer >= 0 && layer < kLayerCount ? layers[layer].state : nullptr;
}

std::shared_ptr<const AvatarMask> CharacterAnimator::GetStateMask(int layer) const {
    return layer >= 0 && layer < kLayerCount ? layers[layer].mask : nullptr;
}

float CharacterAnimator::GetStateWeight(int layer) const {
    return layer >= 0 && layer < kLayerCount && layers[layer].state ? layers[layer].weight : 0.0f;
}

// Game time since SetState, not scaled by the state's speed: set at 2 and asked at 3.5, it gives
// 1.5 even at double speed.
double CharacterAnimator::GetStateElapsed(int layer) const {
    if (layer < 0 || layer >= kLayerCount || !layers[layer].state) return 0.0;
    return Now() - layers[layer].since;
}

void CharacterAnimator::CrossFadeGesture(std::shared_ptr<const AnimationClip> clip, float speed,
                                         std::shared_ptr<const AvatarMask> mask, float transitionIn,
                                         float transitionOut) {
    if (!clip) {
        Log::Warning("CharacterAnimator.CrossFadeGesture: no clip given; ignored");
        return;
    }
    // A gesture that has run out already carries its own end, so only one still playing is cut off
    // here.
    if (IsPlayingGesture()) Close(gestureRecord);
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::Gesture;
    r.name = clip->name;
    r.mask = mask ? mask->name : "";
    r.transition = NonNegative(transitionIn);
    r.transitionOut = NonNegative(transitionOut);
    r.speed = NonNegative(speed);
    r.startTime = Now();
    const double length = NonNegative(clip->length);
    // A clip of 0.6 s at speed 1.5 ends after 0.4 s. At speed 0 it has no end of its own and its
    // record stays open until StopGesture or another gesture. The fade-out time is recorded but
    // does not extend the end.
    if (r.speed > 0.0f)
        gestureEnd = r.startTime + length / r.speed;
    else
        gestureEnd = std::numeric_limits<double>::infinity();
    // A gesture that ends by itself has its end known now.
    if (std::isfinite(gestureEnd)) r.endTime = gestureEnd;
    // Moved only now, since the name and length were read from the clip above.
    gesture = std::move(clip);
    gestureRecord = Append(std::move(r));
}

void CharacterAnimator::StopGesture(float fadeTime) {
    if (!IsPlayingGesture()) return;
    const double now = Now();
    const double end = now + NonNegative(fadeTime);
    // A stop can bring the end forward but not delay it: with 0.1 s left, a fade of 0.25 s leaves
    // the gesture's end alone, though the stop's own record still spans 0.25 s. Until the end
    // passes, the gesture counts as playing.
    if (end < gestureEnd) {
        gestureEnd = end;
        // The gesture's record may have left the ring while it played, so its position is checked
        // before use.
        const int at = gestureRecord - dropped;
        if (at >= 0 && at < static_cast<int>(records.size())) records[at].endTime = end;
    }
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::StopGesture;
    r.transition = NonNegative(fadeTime);
    r.startTime = now;
    r.endTime = end;
    Append(std::move(r));
}

// The clip pointer is not cleared when a gesture runs out, so other methods ask here instead of
// testing it. The end itself is excluded, so a clip of zero length never counts as playing.
bool CharacterAnimator::IsPlayingGesture() const { return gesture && Now() < gestureEnd; }

std::shared_ptr<const AnimationClip> CharacterAnimator::CurrentGesture() const {
    return IsPlayingGesture() ? gesture : nullptr;
}

// Gives -1 when nothing plays and infinity for a gesture at speed 0.
double CharacterAnimator::GestureEndTime() const { return IsPlayingGesture() ? gestureEnd : -1.0; }

void CharacterAnimator::SetBone(HumanBone bone, SceneObject* transform) {
    const int index = static_cast<int>(bone);
    if (index < 0 || index >= kHumanBoneCount) {
        Log::Warning("CharacterAnimator.SetBone: bone " + std::to_string(index) + " is not a humanoid bone; ignored");
        return;
    }
    bones[index] = transform;
    // One assigned bone is enough to open GetBoneTransform; bones without an object still give
    // null there.
    isHumanoid = true;
}

SceneObject* CharacterAnimator::GetBoneTransform(int bone) const {
    if (!isHumanoid || bone < 0 || bone >= kHumanBoneCount) return nullptr;
    return bones[bone].Get();
}

void CharacterAnimator::BuildHumanoidSkeleton() {
    struct Placement {
        HumanBone bone;
        HumanBone parent;  // Hips for the root itself
        glm::vec3 position;  // in the animator object's space
    };
    using B = HumanBone;
    // Parents stand before their children, because the loop looks each parent up among the bones
    // already placed. Fingers have no entry.
    static const Placement kRig[] = {
        {B::Hips, B::Hips, {0.0f, 1.0f, 0.0f}},
        {B::LeftUpperLeg, B::Hips, {-0.1f, 0.95f, 0.0f}},  {B::RightUpperLeg, B::Hips, {0.1f, 0.95f, 0.0f}},
        {B::LeftLowerLeg, B::LeftUpperLeg, {-0.1f, 0.5f, 0.0f}},
        {B::RightLowerLeg, B::RightUpperLeg, {0.1f, 0.5f, 0.0f}},
        {B::LeftFoot, B::LeftLowerLeg, {-0.1f, 0.08f, 0.0f}}, {B::RightFoot, B::RightLowerLeg, {0.1f, 0.08f, 0.0f}},
        {B::LeftToes, B::LeftFoot, {-0.1f, 0.02f, 0.12f}},     {B::RightToes, B::RightFoot, {0.1f, 0.02f, 0.12f}},
        {B::Spine, B::Hips, {0.0f, 1.12f, 0.0f}},          {B::Chest, B::Spine, {0.0f, 1.3f, 0.0f}},
        {B::UpperChest, B::Chest, {0.0f, 1.4f, 0.0f}},     {B::Neck, B::UpperChest, {0.0f, 1.52f, 0.0f}},
        {B::Head, B::Neck, {0.0f, 1.65f, 0.0f}},           {B::Jaw, B::Head, {0.0f, 1.6f, 0.08f}},
        {B::LeftEye, B::Head, {-0.03f, 1.7f, 0.08f}},      {B::RightEye, B::Head, {0.03f, 1.7f, 0.08f}},
        {B::LeftShoulder, B::UpperChest, {-0.08f, 1.45f, 0.0f}},
        {B::RightShoulder, B::UpperChest, {0.08f, 1.45f, 0.0f}},
        {B::LeftUpperArm, B::LeftShoulder, {-0.18f, 1.45f, 0.0f}},
        {B::RightUpperArm, B::RightShoulder, {0.18f, 1.45f, 0.0f}},
        {B::LeftLowerArm, B::LeftUpperArm, {-0.22f, 1.18f, 0.0f}},
        {B::RightLowerArm, B::RightUpperArm, {0.22f, 1.18f, 0.0f}},
        {B::LeftHand, B::LeftLowerArm, {-0.24f, 0.95f, 0.0f}},
        {B::RightHand, B::RightLowerArm, {0.24f, 0.95f, 0.0f}},
    };
    SceneObject& self = Owner();
    for (const Placement& p : kRig) {
        const int index = static_cast<int>(p.bone);
        // Bones set earlier are kept and new children attach to them, so a second call does not
        // duplicate the rig.
        if (bones[index]) continue;
        SceneObject* parent = p.bone == B::Hips ? &self : bones[static_cast<int>(p.parent)].Get();
        if (!parent) parent = &self;
        SceneObject& bone = GetWorld().CreateObject(kBoneNames[index], parent);
        // Table positions are relative to the animator's object, not to the parent bone, hence the
        // conversion to world space: for an unrotated, unscaled owner at x = 4, Hips lands at (4,
        // 1, 0).
        bone.SetPosition(self.TransformPoint(p.position));
        bone.SetRotation(self.Rotation());
        bones[index] = &bone;
    }
    isHumanoid = true;
}

}  // namespace platform
