/*
 * Converts points and rays between world, viewport and pixel space, and builds the view frustum,
 * for a camera looking along its local +z axis. The projections start from Sanitised, which turns
 * the public lens fields into usable numbers, and read the owner's pose afresh on each call. The
 * pixel versions scale the viewport ones by the screen size. Enabled cameras stand in a shared
 * list, which Main searches.
 */
#include "platform/presentation/camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"
#include "platform/presentation/screen.h"

namespace platform {
namespace {

constexpr float kRadiansPerDegree = 0.017453292519943295f;

// Holds plain pointers in the order of enabling; OnDisable has to take a camera out before it goes
// away.
std::vector<Camera*>& LiveCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}

// Keeps a divisor away from zero with its sign.
float AwayFromZero(float v) {
    constexpr float tiny = 1e-6f;
    if (std::fabs(v) >= tiny) return v;
    return v < 0 ? -tiny : tiny;
}

}  // namespace

void Camera::OnEnable() { LiveCameras().push_back(this); }
void Camera::OnDisable() { std::erase(LiveCameras(), this); }

// The list can hold cameras of several worlds, hence the comparison. Among matching cameras the
// one enabled first wins, and without a current world the result is nullptr.
Camera* Camera::Main() {
    World* world = World::CurrentOrNull();
    for (Camera* camera : LiveCameras())
        if (&camera->GetWorld() == world && camera->Owner().CompareTag("MainCamera")) return camera;
    return nullptr;
}

float Camera::Aspect() const { return static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height()); }

Camera::Lens Camera::Sanitised() const {
    float fov = std::isnan(fieldOfView) ? 60.0f : std::clamp(fieldOfView, 0.01f, 179.0f);
    float nearPlane = std::isnan(nearClipPlane) ? 0.3f : std::max(nearClipPlane, 0.0001f);
    // The lower bound uses the corrected near plane, so far stays beyond near: near 1 gives a far
    // of at least 1.002.
    float farPlane = std::isnan(farClipPlane) ? 1000.0f : std::max(farClipPlane, nearPlane * 1.001f + 0.001f);
    // A NaN field differs from its replacement too, so it also triggers the warning. The public
    // fields themselves are left as they were set.
    if (!warned && (fov != fieldOfView || nearPlane != nearClipPlane || farPlane != farClipPlane)) {
        warned = true;
        Log::Warning("camera on " + Owner().Name() + ": field of view " + std::to_string(fieldOfView) +
                     ", near " + std::to_string(nearClipPlane) + ", far " + std::to_string(farClipPlane) +
                     " are out of range; using " + std::to_string(fov) + ", " + std::to_string(nearPlane) + ", " +
                     std::to_string(farPlane));
    }
    // Half the view height at depth 1: a field of view of 60 degrees gives tan(30) = 0.577. The
    // angle is vertical, and the width follows from the aspect ratio.
    const float tanHalfHeight = std::tan(fov * 0.5f * kRadiansPerDegree);
    return {tanHalfHeight, tanHalfHeight * Aspect(), nearPlane, farPlane};
}

Ray Camera::ViewportPointToRay(const glm::vec2& viewport) const {
    const Lens lens = Sanitised();
    // Direction in camera space with z = 1, so the near-plane point is direction * near.
    const glm::vec3 local{(viewport.x * 2.0f - 1.0f) * lens.tanHalfWidth, (viewport.y * 2.0f - 1.0f) * lens.tanHalfHeight,
                          1.0f};
    const SceneObject& o = Owner();
    const glm::quat rotation = o.Rotation();
    return {o.Position() + rotation * (local * lens.nearPlane), glm::normalize(rotation * local)};
}

Ray Camera::ScreenPointToRay(const glm::vec2& pixel) const {
    return ViewportPointToRay(
        {pixel.x / static_cast<float>(Screen::Width()), pixel.y / static_cast<float>(Screen::Height())});
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const Lens lens = Sanitised();
    const SceneObject& o = Owner();
    const glm::vec3 local = glm::inverse(o.Rotation()) * (world - o.Position());
    const float z = AwayFromZero(local.z);
    // The division uses the adjusted z, but the true depth is returned, so a negative z tells the
    // caller that the point is behind the camera, where x and y come out mirrored.
    return {(local.x / (z * lens.tanHalfWidth) + 1.0f) * 0.5f, (local.y / (z * lens.tanHalfHeight) + 1.0f) * 0.5f,
            local.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    const glm::vec3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(Screen::Width()), v.y * static_cast<float>(Screen::Height()), v.z};
}

// Undoes WorldToViewportPoint. The z given is depth along the view axis, not distance from the
// camera, so 0 yields the camera's own position.
glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    const Lens lens = Sanitised();
    const glm::vec3 local{(viewport.x * 2.0f - 1.0f) * lens.tanHalfWidth * viewport.z,
                          (viewport.y * 2.0f - 1.0f) * lens.tanHalfHeight * viewport.z, viewport.z};
    const SceneObject& o = Owner();
    return o.Position() + o.Rotation() * local;
}

std::array<Plane, 6> Camera::FrustumPlanes() const {
    const Lens lens = Sanitised();
    // Inward normals in camera space: a point (x, y, z) is inside the left
    // plane when x >= -tanHalfWidth * z, and so on.
    const float tanH = lens.tanHalfWidth, tanV = lens.tanHalfHeight;
    // In order: left, right, bottom, top, near, far. The side normals are not unit length yet.
    const Plane local[6] = {
        {{1.0f, 0.0f, tanH}, 0.0f},  {{-1.0f, 0.0f, tanH}, 0.0f},       {{0.0f, 1.0f, tanV}, 0.0f},
        {{0.0f, -1.0f, tanV}, 0.0f}, {{0.0f, 0.0f, 1.0f}, -lens.nearPlane}, {{0.0f, 0.0f, -1.0f}, lens.farPlane},
    };
    const SceneObject& o = Owner();
    const glm::quat rotation = o.Rotation();
    const glm::vec3 position = o.Position();
    std::array<Plane, 6> planes;
    for (size_t i = 0; i < planes.size(); ++i) {
        const float length = glm::length(local[i].normal);
        const glm::vec3 n = rotation * (local[i].normal / length);
        // Dividing distance by the same length keeps the plane in place, and the dot product moves
        // it to the camera's position. An unrotated camera at z = 10 with near 0.3 gets -0.3 - 10
        // = -10.3, which is zero at z = 10.3.
        planes[i] = {n, local[i].distance / length - glm::dot(n, position)};
    }
    return planes;
}

namespace GeometryUtility {

std::array<Plane, 6> CalculateFrustumPlanes(const Camera& camera) { return camera.FrustumPlanes(); }

bool TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& bounds) {
    for (const Plane& p : planes) {
        // How far the box extends along the normal from its centre. With normal (1, 0, 0), extents
        // of 1 and a centre at distance -1.5, the nearest corner is still at -0.5, so the box is
        // outside. A box near a frustum edge can pass although it is not visible, because planes
        // are tested one at a time.
        const float reach = glm::dot(glm::abs(p.normal), bounds.extents);
        if (p.GetDistanceToPoint(bounds.center) + reach < 0.0f) return false;
    }
    return true;
}

}  // namespace GeometryUtility

}  // namespace platform
