/*
 * Keeps a mesh's arrays consistent while code fills them: stored triangle indices name existing
 * vertices, and normals and UVs are either empty or one per vertex. Vertices therefore go in
 * first, since the other setters check against their count, and the recalculations follow the data
 * they read. With a builder set, Invalidate only marks the contents stale, and the next read fills
 * them through Build.
 */
#include "platform/presentation/mesh.h"

#include <string>

#include "platform/engine/log.h"

namespace platform {
namespace {

std::string Named(const Mesh& mesh) { return mesh.name.empty() ? std::string("mesh") : "mesh \"" + mesh.name + "\""; }

}  // namespace

void Mesh::SetVertices(std::vector<glm::vec3> values) {
    vertices = std::move(values);
    const int count = static_cast<int>(vertices.size());
    // Negative indices need no test because SetTriangles refuses them. One index past the end
    // drops the whole list: with triangles 0 1 2 and 2 1 3, going from 4 vertices to 3 removes
    // both. The loop must break after clear(), which invalidates its iterators.
    for (int index : triangles)
        if (index >= count) {
            Log::Error(Named(*this) + ": " + std::to_string(vertices.size()) +
                       " vertices are fewer than the triangles use; the triangles were removed");
            triangles.clear();
            break;
        }
    // Arrays of matching size stay as they are, so moved vertices keep their old normals until
    // those are set or recalculated.
    if (normals.size() != vertices.size()) normals.clear();
    if (uvs.size() != vertices.size()) uvs.clear();
}

void Mesh::SetUVs(std::vector<glm::vec2> values) {
    if (values.size() != vertices.size()) {
        Log::Error(Named(*this) + ": " + std::to_string(values.size()) + " UVs for " + std::to_string(vertices.size()) +
                   " vertices; the UVs were not changed");
        return;
    }
    uvs = std::move(values);
}

void Mesh::SetNormals(std::vector<glm::vec3> values) {
    if (values.size() != vertices.size()) {
        Log::Error(Named(*this) + ": " + std::to_string(values.size()) + " normals for " +
                   std::to_string(vertices.size()) + " vertices; the normals were not changed");
        return;
    }
    normals = std::move(values);
}

bool Mesh::SetTriangles(std::vector<int> values) {
    if (values.size() % 3 != 0) {
        Log::Error(Named(*this) + ": " + std::to_string(values.size()) +
                   " triangle indices are not a multiple of 3; the triangles were not changed");
        return false;
    }
    const int count = static_cast<int>(vertices.size());
    for (int index : values)
        if (index < 0 || index >= count) {
            Log::Error(Named(*this) + ": triangle index " + std::to_string(index) + " is outside the " +
                       std::to_string(vertices.size()) + " vertices; the triangles were not changed");
            return false;
        }
    triangles = std::move(values);
    return true;
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), glm::vec3(0.0f));
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const size_t a = static_cast<size_t>(triangles[t]), b = static_cast<size_t>(triangles[t + 1]),
                     c = static_cast<size_t>(triangles[t + 2]);
        // The cross product's length is twice the area: summing it unnormalised weights by area.
        const glm::vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    // A vertex without triangles, or with only zero-area ones, sums to zero; dividing by that
    // length would give NaN.
    for (glm::vec3& n : normals) {
        const float length = glm::length(n);
        n = length > 0.0f ? n / length : glm::vec3(0.0f);
    }
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = Bounds{};
        return;
    }
    glm::vec3 min = vertices.front(), max = vertices.front();
    for (const glm::vec3& v : vertices) {
        min = glm::min(min, v);
        max = glm::max(max, v);
    }
    bounds = Bounds::FromMinMax(min, max);
}

void Mesh::SetBuilder(std::function<void(Mesh&)> value) {
    builder = std::move(value);
    pending = false;
    read = false;
}

void Mesh::Build() {
    if (!pending) return;
    // Cleared before the call because the builder may read the mesh, and Read would otherwise
    // enter Build again without end.
    pending = false;
    builder(*this);
}

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    uvs.clear();
    triangles.clear();
    bounds = Bounds{};
}

}  // namespace platform
