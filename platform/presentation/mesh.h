// Meshes: vertices, texture coordinates, triangles and normals that code
// builds and rebuilds at run time (trails, ribbons), or that an asset shares.
//
// Triangles are index triples; a triangle's front is the side from which
// its corners run clockwise, and its normal is cross(b - a, c - a) (X right,
// Y up, Z forward). Main thread only.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "platform/engine/geometry.h"

namespace platform {

class Mesh {
public:
    std::string name;  // for logs and front ends

    // Every read first runs a pending build (see SetBuilder).
    const std::vector<glm::vec3>& Vertices() const { return Read().vertices; }  // m, local
    const std::vector<glm::vec3>& Normals() const { return Read().normals; }    // unit, or zero for loose vertices
    const std::vector<glm::vec2>& UVs() const { return Read().uvs; }
    const std::vector<int>& Triangles() const { return Read().triangles; }
    const Bounds& GetBounds() const { return Read().bounds; }                   // local, from RecalculateBounds

    // Replaces the vertices. Triangles that would point past the new count are
    // logged and removed; normals and UVs of another count are dropped.
    void SetVertices(std::vector<glm::vec3> values);
    // One per vertex; another count is logged and the UVs stay as they were.
    void SetUVs(std::vector<glm::vec2> values);
    // A multiple of 3 indices, each naming a vertex; anything else is logged and the triangles stay as they were.
    bool SetTriangles(std::vector<int> values);
    // One per vertex; another count is logged and the normals stay as they were.
    void SetNormals(std::vector<glm::vec3> values);

    // Each vertex's normal from the triangles that use it, weighted by their
    // areas (a vertex no triangle uses gets zero).
    void RecalculateNormals();
    // The smallest box around the vertices (an empty box at the origin for none).
    void RecalculateBounds();
    // Removes every vertex, UV, normal and triangle; the bounds become empty.
    void Clear();

    // A hint that the mesh changes often; it changes nothing headless.
    void MarkDynamic() { dynamic = true; }
    bool IsDynamic() const { return dynamic; }

    // Contents made on demand, for a mesh that changes every frame but is not
    // always drawn: Invalidate marks the contents out of date, and the next
    // read (a renderer drawing the mesh, a front end, a test) runs `builder`
    // first, which fills the mesh through the setters above. A mesh that
    // nothing reads is never built.
    void SetBuilder(std::function<void(Mesh&)> builder);
    void Invalidate() { pending = static_cast<bool>(builder); }
    bool IsPending() const { return pending; }
    // Whether anything has read the contents since the builder was set.
    bool HasBeenRead() const { return read; }
    // Runs a pending build now.
    void Build();

private:
    const Mesh& Read() const {
        read = true;
        // A mesh with a builder is never made const: its owner changes it every frame.
        if (pending) const_cast<Mesh*>(this)->Build();
        return *this;
    }

    std::function<void(Mesh&)> builder;
    bool pending = false;
    mutable bool read = false;
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<int> triangles;
    Bounds bounds;
    bool dynamic = false;
};

}  // namespace platform
