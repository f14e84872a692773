/*
 * Turns two moving points into a fading ribbon, with light work each tick and mesh work on demand.
 * Tick stores a sample, drops old ones, sets the renderer's alpha and marks the mesh out of date;
 * a read of the mesh then calls back into BuildMesh, which makes vertices from the samples of that
 * moment. The two halves share the sample ring and one flag, which Tick sets and BuildMesh clears.
 * Initialize comes before the first Tick, since it makes the mesh and renderer.
 */
#include "melee/weapon_trail.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/world.h"
#include "platform/presentation/mesh.h"
#include "platform/presentation/render.h"

namespace Korvane::Melee {

std::shared_ptr<platform::Material> MakeTrailMaterial(const std::string& name, const glm::vec4& color) {
    auto material = std::make_shared<platform::Material>();
    material->name = name;
    material->color = color;
    return material;
}

// The mesh filter shares the mesh and can outlive the trail, while the builder holds a raw pointer
// to the trail, so it is detached here.
WeaponTrail::~WeaponTrail() {
    if (mesh) {
        // The mesh may be drawn once more before its object goes: it gets the last samples.
        if (mesh->HasBeenRead()) mesh->Build();
        mesh->SetBuilder(nullptr);
    }
    platform::SceneObject* object = trail.Get();
    if (object && !object->IsBeingDestroyed()) object->GetWorld().Destroy(*object);
}

void WeaponTrail::Initialize(std::shared_ptr<platform::Material> materialValue, int granularityValue,
                             float durationValue) {
    material = std::move(materialValue);
    granularity = granularityValue;
    duration = durationValue;
    points.clear();
    // The old filter may still hold the old mesh; a late read of it would otherwise run BuildMesh
    // on the new one.
    if (mesh) mesh->SetBuilder(nullptr);
    mesh = std::make_shared<platform::Mesh>();
    mesh->name = "Trail";
    mesh->MarkDynamic();
    mesh->SetBuilder([this](platform::Mesh&) { BuildMesh(); });
    meshMarked = false;
    colorWritten = false;

    if (platform::SceneObject* old = trail.Get()) old->GetWorld().Destroy(*old);
    platform::SceneObject& object = platform::World::Current().CreateObject("Trail");
    // Samples are world points, so any other placement would move the ribbon a second time.
    object.SetPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    object.AddComponent<platform::MeshFilter>().mesh = mesh;
    platform::MeshRenderer& renderer = object.AddComponent<platform::MeshRenderer>();
    if (material) renderer.sharedMaterials = {material};
    renderer.castShadows = false;
    renderer.receiveShadows = false;
    trail = &object;
    render = &renderer;
}

platform::MeshRenderer* WeaponTrail::Renderer() const { return render.Get(); }

void WeaponTrail::Activate() {
    if (isActive) return;
    isActive = true;
    // A mesh that is drawn shows the samples of the last tick until the next.
    if (mesh && mesh->HasBeenRead()) mesh->Build();
    for (Data& sample : points) sample.visible = false;
}

// Only records when the fade began; later ticks derive visibility and alpha from that time. A call
// while inactive is ignored, so it cannot restart the fade.
void WeaponTrail::Deactivate(float fade) {
    if (!isActive) return;
    isActive = false;
    fadeDuration = fade;
    deactiveTime = platform::Time::GameTime();
}

void WeaponTrail::Tick(const glm::vec3& a, const glm::vec3& b) {
    pointA = a;
    pointB = b;
    const double now = platform::Time::GameTime();
    Gather(a, b, now);
    Trim(now);
    Fade(now);
    // Built when something draws it. Once marked, it stays so until its build
    // runs, so it is marked only when that has happened since.
    if (mesh && !meshMarked) {
        mesh->Invalidate();
        meshMarked = true;
    }
}

void WeaponTrail::Gather(const glm::vec3& a, const glm::vec3& b, double now) {
    const bool visible = isActive || now <= deactiveTime + fadeDuration;
    const Data sample{a, b, visible, now};
    if (points.size() > 1) {
        // Entry 0 is last tick's extrapolation: the real sample takes its place.
        points[0] = sample;
        // Continues the last move: ends at 2 and then 3 give a guess at 4. The guess is the newer
        // neighbour that EmitPiece needs for the newest real sample.
        const Data& previous = points[1];
        points.push_front(Data{a + (a - previous.pointA), b + (b - previous.pointB), visible, now});
    } else {
        points.push_front(sample);
    }
}

// During a fade nothing is removed, so the ribbon loses colour, not length. Otherwise, with a
// duration of 0.5 and now at 10, a sample from 9.5 stays and one from 9.4 goes.
void WeaponTrail::Trim(double now) {
    const bool fadeOver = isActive || now >= deactiveTime + fadeDuration;
    if (!fadeOver) return;  // before any look at the oldest sample
    while (!points.empty() && points.back().time + duration < now) points.pop_back();
}

void WeaponTrail::Fade(double now) {
    float progress = 0.0f;
    // A 0.2 s fade that began 0.05 s ago gives alpha 0.75. A zero fade counts as finished, which
    // also avoids the division.
    if (!isActive) progress = fadeDuration > 0.0f ? static_cast<float>((now - deactiveTime) / fadeDuration) : 1.0f;
    alpha = std::clamp(1.0f - progress, 0.0f, 1.0f);
    const platform::Color base = material ? material->color : platform::Colors::White;
    const platform::Color color(base.r, base.g, base.b, alpha);
    // Nothing but the trail writes its renderer's colour, so the colour it
    // wrote last is still there: unchanged (most ticks), it is left alone.
    if (colorWritten && color == writtenColor) return;
    if (platform::MeshRenderer* renderer = render.Get()) {
        renderer->GetMaterial().color = color;
        writtenColor = color;
        colorWritten = true;
    }
}

glm::vec3 WeaponTrail::CatmullRom(float t, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                                  const glm::vec3& p3) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    // At t = 0 all but p1 cancels and at t = 1 all but p2, so neighbouring pieces meet.
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

void WeaponTrail::BuildMesh() {
    // Cleared before any early return, so the next tick marks the mesh again even if this build
    // leaves it empty.
    meshMarked = false;
    if (!mesh) return;
    mesh->Clear();
    if (points.empty()) return;

    float trailLength = 0.0f;
    glm::vec3 previous = points[0].pointA;
    for (const Data& sample : points) {
        const glm::vec3 mid = (sample.pointA + sample.pointB) * 0.5f;
        trailLength += glm::length(previous - mid);
        previous = mid;
    }
    vertexScratch.clear();
    if (trailLength > 0.0f) {
        const size_t count = points.size();
        // A piece needs one newer and two older samples, so four samples give only i = 1. Adding
        // to i, not subtracting from count, keeps the unsigned arithmetic from wrapping on short
        // trails.
        for (size_t i = 1; i + 3 <= count; ++i)
            if (points[i].visible) EmitPiece(i, trailLength);
    }
    if (vertexScratch.empty()) return;

    const size_t v = vertexScratch.size();
    std::vector<glm::vec2> uvs(v);
    for (size_t j = 0; 2 * j < v; ++j) {
        const float u = static_cast<float>(2 * j) / static_cast<float>(v);
        uvs[2 * j] = {u, 1.0f};
        if (2 * j + 1 < v) uvs[2 * j + 1] = {u, 0.0f};
    }
    std::vector<int> triangles;
    triangles.reserve(v * 3);
    // Joins each pair to the next, so the order of EmitPiece's pushes shapes the ribbon: eight
    // vertices give three quads and 18 indices.
    for (size_t j = 0; j + 2 < v; j += 2) {
        const int k = static_cast<int>(j);
        triangles.insert(triangles.end(), {k, k + 1, k + 3, k, k + 3, k + 2});
    }
    mesh->SetVertices(vertexScratch);
    mesh->SetUVs(std::move(uvs));
    mesh->SetTriangles(std::move(triangles));
    mesh->RecalculateNormals();
}

void WeaponTrail::EmitPiece(size_t i, float trailLength) {
    const Data& p0 = points[i - 1];
    const Data& p1 = points[i];
    const Data& p2 = points[i + 1];
    const Data& p3 = points[i + 2];
    vertexScratch.push_back(p1.pointA);
    vertexScratch.push_back(p1.pointB);
    const float length = glm::length(p0.pointA - p1.pointA) + glm::length(p1.pointA - p2.pointA) +
                         glm::length(p2.pointA - p3.pointA);
    if (length == 0.0f) return;
    // A length of 3 in a trail of 10 with granularity 60 gives e = 18, so t steps by 1/18 up to 1.
    // With e = 2.5 it stops at 0.8; below 1 only the start pair remains.
    const float e = length / trailLength * static_cast<float>(granularity);
    const int pieces = static_cast<int>(std::floor(e));
    for (int k = 1; k <= pieces; ++k) {
        const float t = static_cast<float>(k) / e;
        vertexScratch.push_back(CatmullRom(t, p0.pointA, p1.pointA, p2.pointA, p3.pointA));
        vertexScratch.push_back(CatmullRom(t, p0.pointB, p1.pointB, p2.pointB, p3.pointB));
    }
}

}  // namespace Korvane::Melee
