// Renderers: what a scene object shows, with its materials and its box in
// the world. Nothing is drawn headless; visibility tests and front ends read
// the world bounds and material colours.
//
//   MeshRenderer         draws the mesh of the MeshFilter on its object
//   SkinnedMeshRenderer  draws a shared mesh deformed by bones found by name
//
// Materials are shared assets (shared_ptr); GetMaterial() gives a renderer its
// own copy on first use, so changing its colour changes no other renderer.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/geometry.h"
#include "platform/presentation/color.h"
#include "platform/presentation/mesh.h"

namespace platform {

struct Material {
    std::string name;             // the asset's name
    Color color = Colors::White;  // main colour, each channel 0..1
};

class Renderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;  // the materials, in sub-mesh order; may be empty
    Bounds localBounds{{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};  // m, in the object's space, when no mesh gives one
    bool castShadows = true;
    bool receiveShadows = true;

    // The box around the local bounds after the object's transform (position, rotation, scale).
    virtual Bounds WorldBounds() const;
    // The local box the world bounds come from (the mesh's, or localBounds).
    virtual Bounds LocalBounds() const { return localBounds; }

    // This renderer's own copy of its first material, made on first call (a
    // plain white one when it has none); later calls return the same copy.
    Material& GetMaterial();
    // The first shared material, or nullptr.
    Material* SharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials.front().get(); }

private:
    std::shared_ptr<Material> instance;  // the copy GetMaterial made
};

// Holds the mesh a MeshRenderer on the same object draws.
class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> mesh;   // may be shared with other filters; none by default
};

class MeshRenderer : public Renderer {
public:
    // The bounds of the filter's mesh (RecalculateBounds), or localBounds without one.
    Bounds LocalBounds() const override;
};

// Bone objects by name: every object under (and including) a root, parents
// before children; a later object with a name replaces an earlier one.
using BoneMap = std::unordered_map<std::string, Ref<SceneObject>>;
BoneMap MapBones(SceneObject& root);

class SkinnedMeshRenderer : public Renderer {
public:
    std::shared_ptr<const Mesh> sharedMesh;  // shared with every renderer of the same asset; may be none
    std::vector<std::string> boneNames;      // the bones the mesh is weighted to, by position
    Ref<SceneObject> rootBone;               // the object the bounds follow; this object when none

    // The bound bone objects, one per bone name (an empty reference for a bone not found).
    const std::vector<Ref<SceneObject>>& Bones() const { return bones; }
    // Sets the bones and takes their names as the bone names.
    void SetBones(const std::vector<SceneObject*>& objects);
    // Binds every bone name to the object of that name in `map`, by position;
    // a name the map lacks stays unbound and is logged. Returns how many were bound.
    int BindBones(const BoneMap& map);
    int BindBones(SceneObject& root) { return BindBones(MapBones(root)); }

    // localBounds after the root bone's transform (this object's without a live root bone).
    Bounds WorldBounds() const override;

private:
    std::vector<Ref<SceneObject>> bones;
};

}  // namespace platform
