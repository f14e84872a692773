// The capsule character controller: a vertical capsule collider moved only by
// Move(), which slides along the solid colliders in its way.
//
// Move(motion) sweeps the capsule along `motion` (world units, not per second):
// the upward part first, then the horizontal part, then the downward part; each
// stops `skinWidth` short of what it meets and slides the rest along the
// surface, up to four times. The capsule is kept a skin away from what it touches. It never pushes rigid bodies and ignores triggers
// and the other colliders of its own object. A surface met while moving whose
// normal is within `slopeLimit` of up counts as ground: IsGrounded() is true
// after a Move that touched ground (so move down a little every frame, as
// gravity does, to stay grounded). Stepping up onto ledges (a step offset) is
// not done: a ledge is a wall.
#pragma once

#include <glm/glm.hpp>

#include "platform/physics/collider.h"

namespace platform {

// What the last Move touched (bits).
enum CollisionFlags : int { CollisionNone = 0, CollisionSides = 1, CollisionAbove = 2, CollisionBelow = 4 };

class CharacterController : public Collider {
public:
    // Designer fields.
    float height = 2.0f;         // end to end, object units (scaled by the Y scale)
    float radius = 0.5f;         // scaled by the larger of the X and Z scales
    glm::vec3 center{0.0f};      // object space
    float slopeLimit = 45.0f;    // degrees: steeper surfaces are walls
    float skinWidth = 0.08f;     // gap kept to what the capsule touches, world units
    float minMoveDistance = 0.001f;  // shorter motions are not carried out

    // Moves the owner by `motion` (see above); returns the CollisionFlags bits met.
    int Move(const glm::vec3& motion);
    bool IsGrounded() const { return grounded; }
    int Flags() const { return flags; }
    glm::vec3 Velocity() const { return velocity; }  // of the last Move, per frame time

    ColliderShape Shape() const override { return ColliderShape::Capsule; }
    WorldShape ComputeWorldShape() const override;
    glm::vec3 WorldCenter() const override;

private:
    bool grounded = false;
    int flags = CollisionNone;
    glm::vec3 velocity{0.0f};
};

}  // namespace platform
