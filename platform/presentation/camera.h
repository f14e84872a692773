// Cameras: perspective projection from a scene object's pose, screen and
// viewport rays, world-to-screen points and view-frustum tests.
//
// The camera sits at its object's position and looks along its Forward()
// (X right, Y up, Z forward); the object's scale is ignored. Screen pixels run
// from (0, 0) at the lower-left corner to (Screen::Width(), Screen::Height());
// viewport points from (0, 0) to (1, 1). Main thread only.
#pragma once

#include <array>
#include <glm/glm.hpp>

#include "platform/engine/component.h"
#include "platform/engine/geometry.h"

namespace platform {

class Camera : public Component {
public:
    float fieldOfView = 60.0f;      // degrees, vertical; used clamped to 0.01..179
    float nearClipPlane = 0.3f;     // m, in front of the camera; used at least 0.0001
    float farClipPlane = 1000.0f;   // m; used at least a little beyond the near plane

    // The first live camera of the current world whose object is tagged "MainCamera"; nullptr when none.
    static Camera* Main();

    float Aspect() const;                                   // Screen::Width() / Screen::Height()
    // The ray from the near plane through `pixel`; the same through a viewport point.
    Ray ScreenPointToRay(const glm::vec2& pixel) const;
    Ray ViewportPointToRay(const glm::vec2& viewport) const;
    // x, y in pixels; z the distance in front of the camera along its forward (m, negative behind).
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    // The point `viewport.z` metres in front of the camera under the viewport point (x, y).
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;

    // The view volume's planes, as GeometryUtility::CalculateFrustumPlanes gives them.
    std::array<Plane, 6> FrustumPlanes() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Lens {
        float tanHalfHeight, tanHalfWidth, nearPlane, farPlane;
    };
    Lens Sanitised() const;  // logs once when a designer value had to be clamped
    mutable bool warned = false;
};

namespace GeometryUtility {
// The six planes of the camera's view volume, normals pointing inwards, in the
// order left, right, bottom, top, near, far.
std::array<Plane, 6> CalculateFrustumPlanes(const Camera& camera);
// False only when the box lies wholly on the outer side of one plane (a box
// near a frustum corner may pass though it is outside: a cheap, safe test).
bool TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& bounds);
}  // namespace GeometryUtility

}  // namespace platform
