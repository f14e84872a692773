// Small geometric value types shared by physics, cameras and renderers:
// axis-aligned boxes, rays and planes.
#pragma once

#include <glm/glm.hpp>

namespace platform {

// An axis-aligned box in world or local space, kept as a centre and half sizes.
struct Bounds {
    glm::vec3 center{0.0f};   // m
    glm::vec3 extents{0.0f};  // half the size on each axis, m, never negative

    static Bounds FromMinMax(const glm::vec3& min, const glm::vec3& max) {
        return {(min + max) * 0.5f, glm::abs(max - min) * 0.5f};
    }
    glm::vec3 Min() const { return center - extents; }
    glm::vec3 Max() const { return center + extents; }
    glm::vec3 Size() const { return extents * 2.0f; }
    // Inclusive of the faces.
    bool Contains(const glm::vec3& point) const {
        const glm::vec3 d = glm::abs(point - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
    // True when the boxes overlap or touch.
    bool Intersects(const Bounds& other) const {
        const glm::vec3 d = glm::abs(other.center - center);
        const glm::vec3 r = extents + other.extents;
        return d.x <= r.x && d.y <= r.y && d.z <= r.z;
    }
    // Grows the box so that it holds `point`.
    void Encapsulate(const glm::vec3& point) { *this = FromMinMax(glm::min(Min(), point), glm::max(Max(), point)); }
    // The box around this one after `matrix` (rotation and scale may be any; the result stays axis aligned).
    Bounds Transformed(const glm::mat4& matrix) const {
        const glm::vec3 c = glm::vec3(matrix * glm::vec4(center, 1.0f));
        glm::vec3 e{0.0f};
        for (int column = 0; column < 3; ++column) e += glm::abs(glm::vec3(matrix[column])) * extents[column];
        return {c, e};
    }
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// The points p with dot(normal, p) + distance == 0; the normal's side is the positive one.
struct Plane {
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit length
    float distance = 0.0f;
    float GetDistanceToPoint(const glm::vec3& point) const { return glm::dot(normal, point) + distance; }
};

}  // namespace platform
