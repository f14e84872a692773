#include "melee/blade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "melee/character_melee.h"
#include "platform/character/interpolation.h"
#include "platform/engine/world.h"

namespace Korvane::Melee {

namespace {

constexpr float kPhaseFade = 0.2f;

template <class T>
bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void AddUnique(std::vector<platform::SceneObject*>& out, platform::SceneObject* object) {
    if (std::find(out.begin(), out.end(), object) == out.end()) out.push_back(object);
}

}  // namespace

void BladeComponent::Start() {
    // Made at the first run rather than at creation, so fields set after AddComponent count.
    if (enableWeaponTrail && !weaponTrail) {
        weaponTrail = std::make_unique<WeaponTrail>();
        weaponTrail->pointA = pointA;
        weaponTrail->pointB = pointB;
        weaponTrail->Initialize(trailMaterial, trailGranularity, trailDuration);
    }
}

void BladeComponent::OnDestroy() { weaponTrail.reset(); }

void BladeComponent::Update() {
    CharacterMelee* wielder = melee.Get();
    if (!wielder) return;
    const int phase = wielder->GetCurrentPhase();
    if (phase != prevPhase) {
        WeaponTrail* trail = weaponTrail.get();
        switch (phase) {
            case 0:
                EventAttackStart.Raise();
                if (trail) trail->Deactivate(kPhaseFade);
                break;
            case 1:
                if (trail) trail->Activate();
                EventAttackActivation.Raise();
                break;
            case 2:
                if (trail) trail->Deactivate(kPhaseFade);
                EventAttackRecovery.Raise();
                break;
            case -1:
                if (trail) trail->Deactivate(kPhaseFade);
                EventAttackEnd.Raise();
                break;
            default: break;
        }
    }
    prevPhase = phase;
}

void BladeComponent::LateUpdate() {
    if (!weaponTrail) return;
    const auto [a, b] = WorldEnds();
    weaponTrail->Tick(a, b);
}

glm::vec3 BladeComponent::GetImpactPosition() const {
    const auto [a, b] = WorldEnds();
    return (a + b) * 0.5f;
}

// World values are kept with the object's world stamp and the local values
// they came from: while neither changed, they are the same bit for bit, and
// the walk up the hierarchy is spared.
std::pair<glm::vec3, glm::vec3> BladeComponent::WorldEnds() const {
    // The stamp read in place equal to the kept one: nothing moved since, so
    // WorldStamp() would give it too.
    if (!ends.kept || *ends.counter != ends.stamp || !Same(ends.localA, pointA) || !Same(ends.localB, pointB)) {
        const platform::SceneObject& self = Owner();
        const uint32_t stamp = self.WorldStamp();
        const glm::mat4 m = self.LocalToWorldMatrix();
        ends = KeptEnds{true, stamp, &self.WorldStampCounter(), pointA, pointB, glm::vec3(m * glm::vec4(pointA, 1.0f)),
                        glm::vec3(m * glm::vec4(pointB, 1.0f))};
    }
    return {ends.worldA, ends.worldB};
}

void BladeComponent::BoxPose(glm::vec3& center, glm::quat& rotation) {
    if (!pose.kept || *pose.counter != pose.stamp || !Same(pose.local, boxCenter)) {
        const platform::SceneObject& self = Owner();
        const uint32_t stamp = self.WorldStamp();
        pose = KeptPose{true, stamp, &self.WorldStampCounter(), boxCenter, self.TransformPoint(boxCenter),
                        self.Rotation()};
    }
    center = pose.center;
    rotation = pose.rotation;
}

int BladeComponent::BoxCandidates(const glm::vec3& halfExtents) {
    glm::vec3 lo(INFINITY), hi(-INFINITY);
    // As the query will see the box: half-extents at least 1e-4, a unit rotation; a little more around it
    // for rounding (a larger region only finds more candidates).
    const glm::vec3 half = glm::max(glm::abs(halfExtents), glm::vec3(1e-4f));
    for (const BoxData& entry : boxInterframeCaptures) {
        if (!entry.active) continue;
        const float length = glm::length(entry.rotation);
        const glm::quat unit = length > 1e-12f && std::isfinite(length) ? entry.rotation / length : glm::quat(1, 0, 0, 0);
        const glm::mat3 basis = glm::mat3_cast(unit);
        const glm::vec3 reach = glm::abs(basis[0]) * half.x + glm::abs(basis[1]) * half.y + glm::abs(basis[2]) * half.z;
        const glm::vec3 slack = glm::vec3(1e-3f) + (glm::abs(entry.center) + reach) * 1e-5f;
        lo = glm::min(lo, entry.center - reach - slack);
        hi = glm::max(hi, entry.center + reach + slack);
    }
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return -1;  // no active box, or not finite
    const int n = platform::Physics::OverlapBoundsNonAlloc(lo, hi, bufferColliders, layerMask,
                                                           platform::QueryTriggerInteraction::Ignore);
    if (n > BUFFER_SIZE) return -1;  // not all known: every box is tested
    int owners = 0;
    for (int i = 0; i < n; ++i) {
        platform::SceneObject* o = &bufferColliders[i]->Owner();
        if (std::find(candidateOwners.begin(), candidateOwners.begin() + owners, o) == candidateOwners.begin() + owners)
            candidateOwners[owners++] = o;
    }
    return owners;
}

int BladeComponent::Predictions() const { return std::clamp(boxInterframePredictions, 0, BUFFER_SIZE); }

const std::vector<platform::SceneObject*>& BladeComponent::CaptureHits() {
    const auto frame = static_cast<int64_t>(platform::Time::FrameCount());
    const bool newRun = prevCaptureFrame + 1 < frame;
    std::vector<platform::SceneObject*>& out = hits;
    out.clear();
    switch (captureHits) {
        case CaptureHitModes::Segment: CaptureSegment(out, newRun); break;
        case CaptureHitModes::Sphere: CaptureSphere(out); break;
        case CaptureHitModes::Box: CaptureBox(out, newRun); break;
    }
    prevCaptureFrame = frame;
    return out;
}

void BladeComponent::CaptureSegment(std::vector<platform::SceneObject*>& out, bool newRun) {
    const auto [curA, curB] = WorldEnds();
    const glm::vec3 prevA = newRun ? curA : prevPositionA;
    const glm::vec3 prevB = newRun ? curB : prevPositionB;
    const float moved = std::max(glm::length(curA - prevA), glm::length(curB - prevB));
    // A resolution of zero (or less) would ask for endless casts; it casts once instead.
    const int steps = segmentResolution > 0.0f && std::isfinite(moved / segmentResolution)
                          ? static_cast<int>(std::floor(moved / segmentResolution))
                          : 0;
    lastSegmentCasts = 0;
    for (int i = 0; i <= steps; ++i) {
        const float t = steps == 0 ? 0.0f : std::clamp(static_cast<float>(i) / static_cast<float>(steps), 0.0f, 1.0f);
        const glm::vec3 a = prevA + (curA - prevA) * t;
        const glm::vec3 b = prevB + (curB - prevB) * t;
        const float length = glm::length(b - a);
        const glm::vec3 direction = length > 0.00001f ? (b - a) / length : glm::vec3(0.0f);
        ++lastSegmentCasts;
        const int n = platform::Physics::RaycastNonAlloc(a, direction, bufferRaycastHits, length, layerMask,
                                                         platform::QueryTriggerInteraction::Ignore);
        for (int h = 0; h < n; ++h)
            if (bufferRaycastHits[h].collider) AddUnique(out, &bufferRaycastHits[h].collider->Owner());
    }
    prevPositionA = curA;
    prevPositionB = curB;
}

void BladeComponent::CaptureSphere(std::vector<platform::SceneObject*>& out) {
    const glm::vec3 center = Owner().TransformPoint(offset);
    const int n = platform::Physics::OverlapSphereNonAlloc(center, radius, bufferColliders, layerMask,
                                                           platform::QueryTriggerInteraction::Ignore);
    for (int i = 0; i < n; ++i) out.push_back(&bufferColliders[i]->Owner());
}

void BladeComponent::CaptureBox(std::vector<platform::SceneObject*>& out, bool newRun) {
    glm::vec3 center;
    glm::quat rotation;
    BoxPose(center, rotation);
    boxInterframeCaptures[0] = BoxData{true, center, rotation};
    const int n = Predictions();
    if (newRun) {
        for (BoxData& entry : boxInterframeCaptures) entry.active = false;
    } else {
        for (int i = 0; i < n; ++i) {
            const float f = static_cast<float>(i + 1) / static_cast<float>(n);
            boxInterframeCaptures[i] = BoxData{true, center + (prevBoxBounds.center - center) * f,
                                               platform::Slerp(rotation, prevBoxBounds.rotation, f)};
        }
        // Entries past the predictions stay out, also when the count was lowered meanwhile.
        for (int i = std::max(n, 1); i < BUFFER_SIZE; ++i) boxInterframeCaptures[i].active = false;
    }
    prevBoxBounds = BoxData{true, center, rotation};
    const glm::vec3 halfExtents = boxSize * 0.5f;
    // What the boxes could find at all, from bounds alone: once every object
    // among those candidates is in the result, the boxes left can add nothing
    // to it (and none is removed or reordered), so they are not tested.
    const int candidates = BoxCandidates(halfExtents);
    for (const BoxData& entry : boxInterframeCaptures) {
        if (!entry.active) continue;
        if (candidates >= 0 && std::all_of(candidateOwners.begin(), candidateOwners.begin() + candidates,
                                           [&](platform::SceneObject* o) {
                                               return std::find(out.begin(), out.end(), o) != out.end();
                                           }))
            break;
        const int found = platform::Physics::OverlapBoxNonAlloc(entry.center, halfExtents, bufferColliders,
                                                                entry.rotation, layerMask,
                                                                platform::QueryTriggerInteraction::Ignore);
        for (int i = 0; i < found; ++i) AddUnique(out, &bufferColliders[i]->Owner());
    }
}

}  // namespace Korvane::Melee
