// The blade: sits on a weapon's model (or below it), knows the blade's
// geometry in the model's frame, finds the scene objects it touches while an
// attack is in its strike phase, gives the point where a blow lands, raises
// the phase events and drives the weapon trail.
//
// Frame order: Update raises the phase events (phase read from the wielding
// character's combo system); the wielder's LateUpdate calls CaptureHits in the
// strike phase; this component's LateUpdate ticks the trail.
//
// A capture run is a sequence of captures in consecutive frames; the first
// capture of a run has no previous pose (segment mode casts along the current
// blade line, box mode finds nothing).
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "melee/melee_types.h"
#include "melee/weapon_trail.h"
#include "platform/engine/component.h"
#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/physics/physics.h"

namespace Korvane::Melee {

class BladeComponent : public platform::Component {
private:
    // Kept world values. Each holds where its object's stamp is read
    // (SceneObject::WorldStampCounter), so that a blade that did not move
    // reads neither its object nor its hierarchy.
    struct KeptEnds {
        bool kept = false;
        uint32_t stamp = 0;
        const uint32_t* counter = nullptr;
        glm::vec3 localA{0.0f}, localB{0.0f}, worldA{0.0f}, worldB{0.0f};
    };
    struct KeptPose {
        bool kept = false;
        uint32_t stamp = 0;
        const uint32_t* counter = nullptr;
        glm::vec3 local{0.0f}, center{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    // What every frame reads comes first, side by side, and then the designer
    // fields, pointA and pointB first (the kept ends are compared with them);
    // the query buffers last.
    platform::Ref<CharacterMelee> melee;
    int prevPhase = -1;
    std::unique_ptr<WeaponTrail> weaponTrail;
    mutable KeptEnds ends;

public:
    enum class CaptureHitModes { Segment = 0, Sphere = 1, Box = 2 };
    static constexpr int BUFFER_SIZE = 20;

    struct BoxData {
        bool active = false;
        glm::vec3 center{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    // Designer fields.
    glm::vec3 pointA{0.0f, 0.0f, 0.0f};           // local: the blade's base
    glm::vec3 pointB{0.0f, 0.0f, 1.0f};           // local: the blade's tip

private:
    // What a capture reads beside the fields above.
    int lastSegmentCasts = 0;
    int64_t prevCaptureFrame = -100;
    KeptPose pose;

public:
    CaptureHitModes captureHits = CaptureHitModes::Box;
    int layerMask = platform::Physics::AllLayers;
    float segmentResolution = 0.05f;              // world units between two segment casts
    float radius = 0.5f;                          // sphere mode
    glm::vec3 offset{0.0f};                       // local centre of the sphere mode
    int boxInterframePredictions = 5;             // boxes per frame, at most 20 (more are clamped)
    glm::vec3 boxCenter{0.0f, 0.0f, 0.75f};       // local
    glm::vec3 boxSize{0.3f, 0.3f, 1.5f};          // full size, not scaled by the model
    bool debugMode = false;
    platform::Event<> EventAttackStart, EventAttackActivation, EventAttackRecovery, EventAttackEnd;
    bool enableWeaponTrail = true;
    std::shared_ptr<platform::Material> trailMaterial;
    int trailGranularity = 60;
    float trailDuration = 0.5f;

    // The wielder; set by the draw.
    CharacterMelee* Melee() const { return melee.Get(); }
    void SetMelee(CharacterMelee* value) { melee = value; }
    void Setup(CharacterMelee* value) { melee = value; }

    // The objects the blade touches now (no repeats in segment and box mode),
    // in a buffer the blade keeps: valid until its next capture.
    const std::vector<platform::SceneObject*>& CaptureHits();
    // The midpoint of the two blade ends in world space.
    glm::vec3 GetImpactPosition() const;

    WeaponTrail* Trail() const { return weaponTrail.get(); }
    int PrevPhase() const { return prevPhase; }
    // The boxes of the last box capture (entries past the active ones are stale).
    const std::array<BoxData, BUFFER_SIZE>& BoxInterframeCaptures() const { return boxInterframeCaptures; }
    // Number of rays the last segment capture cast.
    int LastSegmentCasts() const { return lastSegmentCasts; }

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void CaptureSegment(std::vector<platform::SceneObject*>& out, bool newRun);
    void CaptureSphere(std::vector<platform::SceneObject*>& out);
    void CaptureBox(std::vector<platform::SceneObject*>& out, bool newRun);
    int Predictions() const;
    std::pair<glm::vec3, glm::vec3> WorldEnds() const;  // world pointA, pointB
    void BoxPose(glm::vec3& center, glm::quat& rotation);  // world boxCenter and rotation
    // The objects the active boxes could find, into candidateOwners; -1 when not all are known.
    int BoxCandidates(const glm::vec3& halfExtents);

    BoxData prevBoxBounds;
    glm::vec3 prevPositionA{0.0f}, prevPositionB{0.0f};
    std::vector<platform::SceneObject*> hits;  // the last capture
    std::array<platform::SceneObject*, BUFFER_SIZE> candidateOwners{};
    std::array<platform::Collider*, BUFFER_SIZE> bufferColliders{};
    std::array<BoxData, BUFFER_SIZE> boxInterframeCaptures{};
    std::array<platform::RaycastHit, BUFFER_SIZE> bufferRaycastHits{};
};

}  // namespace Korvane::Melee
