/*
 * Works out renderers' world boxes, gives a renderer its private material and ties skinned meshes
 * to bone objects. The base WorldBounds calls the virtual LocalBounds, so MeshRenderer only has to
 * supply its mesh's box, while the skinned renderer places localBounds by its root bone. Bones and
 * their names are parallel lists joined by index.
 */
#include "platform/presentation/render.h"

#include <string>

#include "platform/engine/log.h"

namespace platform {

Bounds Renderer::WorldBounds() const { return LocalBounds().Transformed(Owner().LocalToWorldMatrix()); }

Material& Renderer::GetMaterial() {
    if (!instance) {
        instance = std::make_shared<Material>(sharedMaterials.empty() || !sharedMaterials.front()
                                                  ? Material{}
                                                  : *sharedMaterials.front());
        // The copy takes the first slot, so SharedMaterial() returns it too; the other slots stay
        // shared.
        if (sharedMaterials.empty())
            sharedMaterials.push_back(instance);
        else
            sharedMaterials.front() = instance;
    }
    return *instance;
}

Bounds MeshRenderer::LocalBounds() const {
    const MeshFilter* filter = Owner().GetComponent<MeshFilter>();
    // GetBounds counts as a read, so asking for the bounds runs a pending mesh build.
    if (filter && filter->mesh) return filter->mesh->GetBounds();
    return localBounds;
}

BoneMap MapBones(SceneObject& root) {
    BoneMap map;
    root.Visit(true, [&map](SceneObject& o) {
        map[o.Name()] = Ref<SceneObject>(&o);
        return true;
    });
    return map;
}

void SkinnedMeshRenderer::SetBones(const std::vector<SceneObject*>& objects) {
    bones.clear();
    boneNames.clear();
    for (SceneObject* o : objects) {
        bones.emplace_back(o);
        // A null object still takes a slot, with an empty name, so later bones keep their
        // positions.
        boneNames.push_back(o ? o->Name() : std::string());
    }
}

int SkinnedMeshRenderer::BindBones(const BoneMap& map) {
    bones.assign(boneNames.size(), Ref<SceneObject>());
    int bound = 0;
    std::string missing;
    for (size_t i = 0; i < boneNames.size(); ++i) {
        auto it = map.find(boneNames[i]);
        // The map may be older than the scene, so a found reference is also tested for a live
        // object.
        if (it != map.end() && it->second) {
            bones[i] = it->second;
            ++bound;
        } else {
            missing += (missing.empty() ? "\"" : ", \"") + boneNames[i] + "\"";
        }
    }
    if (!missing.empty())
        Log::Warning("skinned mesh on " + Owner().Name() + ": no bone named " + missing + "; left unbound");
    return bound;
}

Bounds SkinnedMeshRenderer::WorldBounds() const {
    const SceneObject* root = rootBone.Get();
    return localBounds.Transformed((root ? *root : Owner()).LocalToWorldMatrix());
}

}  // namespace platform
