// The weapon trail: a ribbon mesh that follows a blade's two ends and fades
// after the strike. Owned by its blade; its "Trail" object (at the world
// origin, no shadows) carries the mesh and the renderer and is destroyed with
// the trail.
//
// Samples are kept newest first: in steady state one extrapolated sample,
// then the real samples from newest to oldest. The mesh joins the samples
// with uniform Catmull-Rom pieces; a trail of fewer than four samples has no
// vertices. The samples are kept every tick; the mesh is made from them only
// when something reads it (a renderer drawing it), so a trail nobody draws
// costs no mesh.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object_storage.h"
#include "platform/engine/object.h"
#include "platform/engine/ring.h"
#include "platform/engine/scene_object.h"

namespace platform {
class Mesh;
class MeshRenderer;
struct Material;
}  // namespace platform

namespace Korvane::Melee {

// A trail material of the given name and colour (each channel 0..1).
std::shared_ptr<platform::Material> MakeTrailMaterial(const std::string& name, const glm::vec4& color);

class WeaponTrail final : public platform::object_storage::Pooled {
public:
    struct Data {
        glm::vec3 pointA{0.0f}, pointB{0.0f};
        bool visible = false;
        double time = 0.0;  // game time of the sample
    };

    WeaponTrail() = default;
    ~WeaponTrail();  // destroys the "Trail" object
    WeaponTrail(const WeaponTrail&) = delete;
    WeaponTrail& operator=(const WeaponTrail&) = delete;

    void Initialize(std::shared_ptr<platform::Material> material, int granularity, float duration);
    void Activate();  // the existing samples become invisible, so a new trail does not join the old
    void Deactivate() { Deactivate(0.0f); }
    void Deactivate(float fade);
    // World points of the blade ends, once per frame.
    void Tick(const glm::vec3& a, const glm::vec3& b);
    // Editor overlay; nothing headless.
    void DrawGizmos() const {}

    bool IsActive() const { return isActive; }
    const platform::Ring<Data>& Points() const { return points; }
    const platform::Mesh* GetMesh() const { return mesh.get(); }
    platform::SceneObject* TrailObject() const { return trail.Get(); }
    platform::MeshRenderer* Renderer() const;
    // Alpha of the renderer's colour after the last tick.
    float Alpha() const { return alpha; }

    glm::vec3 pointA{0.0f}, pointB{0.0f};  // the blade ends of the latest tick

    // The uniform Catmull-Rom point at t from p1 (t = 0) to p2 (t = 1).
    static glm::vec3 CatmullRom(float t, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                                const glm::vec3& p3);

private:
    void Gather(const glm::vec3& a, const glm::vec3& b, double now);
    void Trim(double now);
    void Fade(double now);
    void BuildMesh();
    void EmitPiece(size_t i, float trailLength);

    // What a tick reads comes first, after the blade ends above: the samples,
    // the fade, the colour last written and the mesh's marking.
    platform::Ring<Data> points;
    bool isActive = false;
    bool meshMarked = false;    // the mesh is marked out of date and has not been built since
    bool colorWritten = false;  // writtenColor is on the renderer's material
    float fadeDuration = 0.0f;
    double deactiveTime = -100.0;
    float duration = 0.5f;
    float alpha = 1.0f;
    glm::vec4 writtenColor{0.0f};
    std::shared_ptr<platform::Mesh> mesh;
    std::shared_ptr<platform::Material> material;
    platform::Ref<platform::MeshRenderer> render;
    platform::Ref<platform::SceneObject> trail;
    int granularity = 60;
    std::vector<glm::vec3> vertexScratch;
};

}  // namespace Korvane::Melee
