// The character's animation part: states per layer, gestures and the
// humanoid skeleton.
//
// Headless, nothing is posed: the animator records what was set, when, and
// for how long (game time), so rules and tests can read it back. A porting
// team drives its engine's animation system from the same calls.
//
// Layers are numbered from 0 (the first layer) to kLayerCount - 1. A state on
// a layer stays until it is replaced or the layer is reset. A gesture is one
// clip played over the states; it ends by itself after its length (divided by
// its speed), or earlier when it is stopped or replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/animation_clip.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ring.h"
#include "platform/engine/scene_object.h"

namespace platform {

// An animation: a name and a length. Shared, read-only asset.
// A body mask: which parts an animation drives. Shared, read-only asset.
struct AvatarMask {
    std::string name;
};

// A character state: a looping pose (stance, guard) with optional clips
// played on entering and on leaving it. Shared, read-only asset.
struct CharacterState {
    std::string name;
    std::shared_ptr<const AnimationClip> enterClip;  // none: enters by blending only
    std::shared_ptr<const AnimationClip> exitClip;   // none: leaves by blending only

    bool HasEnterClip() const { return enterClip != nullptr; }
    bool HasExitClip() const { return exitClip != nullptr; }
    float EnterLength() const { return enterClip ? enterClip->length : 0.0f; }  // seconds, 0 without a clip
    float ExitLength() const { return exitClip ? exitClip->length : 0.0f; }     // seconds, 0 without a clip
};

// Bones of the humanoid skeleton, in the usual humanoid numbering.
enum class HumanBone : int {
    Hips = 0, LeftUpperLeg = 1, RightUpperLeg = 2, LeftLowerLeg = 3, RightLowerLeg = 4,
    LeftFoot = 5, RightFoot = 6, Spine = 7, Chest = 8, Neck = 9, Head = 10,
    LeftShoulder = 11, RightShoulder = 12, LeftUpperArm = 13, RightUpperArm = 14,
    LeftLowerArm = 15, RightLowerArm = 16, LeftHand = 17, RightHand = 18,
    LeftToes = 19, RightToes = 20, LeftEye = 21, RightEye = 22, Jaw = 23,
    LeftThumbProximal = 24, LeftThumbIntermediate = 25, LeftThumbDistal = 26,
    LeftIndexProximal = 27, LeftIndexIntermediate = 28, LeftIndexDistal = 29,
    LeftMiddleProximal = 30, LeftMiddleIntermediate = 31, LeftMiddleDistal = 32,
    LeftRingProximal = 33, LeftRingIntermediate = 34, LeftRingDistal = 35,
    LeftLittleProximal = 36, LeftLittleIntermediate = 37, LeftLittleDistal = 38,
    RightThumbProximal = 39, RightThumbIntermediate = 40, RightThumbDistal = 41,
    RightIndexProximal = 42, RightIndexIntermediate = 43, RightIndexDistal = 44,
    RightMiddleProximal = 45, RightMiddleIntermediate = 46, RightMiddleDistal = 47,
    RightRingProximal = 48, RightRingIntermediate = 49, RightRingDistal = 50,
    RightLittleProximal = 51, RightLittleIntermediate = 52, RightLittleDistal = 53,
    UpperChest = 54,
};
inline constexpr int kHumanBoneCount = 55;
const char* HumanBoneName(int bone);  // "Hips", ...; "" out of range

// One entry of the animator's record.
struct AnimationRecord {
    enum class Kind { State = 0, ResetLayer = 1, Gesture = 2, StopGesture = 3 };
    Kind kind = Kind::State;
    int layer = -1;               // state and reset entries; -1 for gestures
    std::string name;             // the state's or clip's name; "" for resets and stops
    std::string mask;             // the mask's name; "" without one
    float weight = 0.0f;          // state entries
    float transition = 0.0f;      // blend time (s): state transition, reset transition,
                                  // gesture blend-in, stop fade
    float transitionOut = 0.0f;   // gesture blend-out (s)
    float speed = 1.0f;
    double startTime = 0.0;       // game time it was set
    double endTime = -1.0;        // game time it was replaced or ended; -1 while current
};

class CharacterAnimator : public Component {
public:
    static constexpr int kLayerCount = 8;
    static constexpr size_t kRecordLimit = 256;  // oldest entries are dropped beyond this

    // States. An out-of-range layer is logged and ignored.
    // Sets `state` on `layer` with `mask`, weight (0..1, clamped), transition
    // (s, at least 0) and speed (at least 0). A null state resets the layer.
    void SetState(std::shared_ptr<const CharacterState> state, std::shared_ptr<const AvatarMask> mask, int layer,
                  float weight, float transition, float speed);
    // Clears `layer`, blending out over `transition` seconds.
    void ResetState(int layer, float transition);
    // The state on `layer`, or null (none set, reset, or layer out of range).
    std::shared_ptr<const CharacterState> GetState(int layer) const;
    std::shared_ptr<const AvatarMask> GetStateMask(int layer) const;
    float GetStateWeight(int layer) const;   // 0 without a state
    // Game seconds since the state on `layer` was set; 0 without one.
    double GetStateElapsed(int layer) const;

    // Gestures.
    // Plays `clip` over the states at `speed` (at least 0; 0 holds it until
    // stopped) with `mask`, blending in over `transitionIn` and out over
    // `transitionOut`; replaces a gesture in progress. A null clip is logged
    // and ignored.
    void CrossFadeGesture(std::shared_ptr<const AnimationClip> clip, float speed, std::shared_ptr<const AvatarMask> mask,
                          float transitionIn, float transitionOut);
    // Ends the gesture in progress, fading out over `fadeTime` seconds (the
    // gesture counts as playing until the fade has passed). No gesture: nothing.
    void StopGesture(float fadeTime);
    bool IsPlayingGesture() const;                               // inside its length or its fade
    std::shared_ptr<const AnimationClip> CurrentGesture() const;  // null when none is playing
    // Game time the playing gesture ends (its length ÷ speed, or its stop fade); -1 when none.
    double GestureEndTime() const;

    // Humanoid skeleton.
    bool isHumanoid = false;  // set by SetBone and BuildHumanoidSkeleton; clear it for a generic rig
    // Maps `bone` (0..kHumanBoneCount-1) to `transform` (null clears it) and marks the rig humanoid.
    void SetBone(HumanBone bone, SceneObject* transform);
    // The bone's scene object; null when the rig is not humanoid, the bone is
    // out of range, unmapped or destroyed.
    SceneObject* GetBoneTransform(int bone) const;
    SceneObject* GetBoneTransform(HumanBone bone) const { return GetBoneTransform(static_cast<int>(bone)); }
    // Makes a simple humanoid rig of child objects under this animator's object
    // (hips 1 m up, chest 1.3 m, head 1.65 m, hands at 0.95 m, feet on the
    // ground, about 1.7 m tall), one object per bone 0..23 and UpperChest,
    // named after the bones; keeps bones already mapped.
    void BuildHumanoidSkeleton();

    // The record, oldest first (at most kRecordLimit entries).
    const Ring<AnimationRecord>& Records() const { return records; }
    void ClearRecords() { records.clear(); }

private:
    struct Layer {
        std::shared_ptr<const CharacterState> state;
        std::shared_ptr<const AvatarMask> mask;
        float weight = 0.0f;
        double since = 0.0;
        int record = -1;  // index of its entry counted from the first ever written
    };
    bool ValidLayer(int layer, const char* operation) const;
    double Now() const;
    void Close(int recordIndex);  // ends the entry now, unless it ended earlier
    int Append(AnimationRecord record);

    Layer layers[kLayerCount];
    std::shared_ptr<const AnimationClip> gesture;
    double gestureEnd = -1.0;
    int gestureRecord = -1;
    std::vector<Ref<SceneObject>> bones = std::vector<Ref<SceneObject>>(kHumanBoneCount);
    Ring<AnimationRecord> records;
    int dropped = 0;  // records dropped from the front, so record indices stay valid
};

}  // namespace platform
