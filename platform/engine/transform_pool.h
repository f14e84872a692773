// The transforms of a world's scene objects, kept apart from the objects in
// blocks the world owns. An object's node is taken when it is created, so the
// objects made together (a character and its skeleton) lie side by side, and
// a walk up a hierarchy follows node to node without touching the objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

namespace platform {

// One cache-line-aligned node: the matrices on the first two lines, and all
// that a walk up the hierarchy reads on the third.
struct alignas(64) TransformNode {
    glm::mat4 world{1.0f};  // as last made
    glm::mat4 local{1.0f};  // as last made
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    TransformNode* parent = nullptr;
    // A dirty node's descendants are all dirty too (the object marks them),
    // so marking stops at the first one that already is.
    bool worldDirty = true;
    bool localDirty = true;
    uint32_t dirtied = 0;  // how often it went from clean to dirty (see SceneObject::WorldStamp)
};
static_assert(sizeof(TransformNode) == 192, "a node spans three cache lines");

class TransformPool {
public:
    TransformPool() = default;
    TransformPool(const TransformPool&) = delete;
    TransformPool& operator=(const TransformPool&) = delete;

    // A fresh node (identity, no parent); the last one given back is used first.
    TransformNode* Take() {
        TransformNode* node;
        if (!spare.empty()) {
            node = spare.back();
            spare.pop_back();
        } else {
            if (used == kBlockSize || blocks.empty()) {
                blocks.push_back(std::make_unique<TransformNode[]>(kBlockSize));
                used = 0;
            }
            node = &blocks.back()[used++];
        }
        *node = TransformNode{};
        return node;
    }
    void GiveBack(TransformNode* node) { spare.push_back(node); }

private:
    static constexpr size_t kBlockSize = 256;  // 48 KiB
    std::vector<std::unique_ptr<TransformNode[]>> blocks;
    std::vector<TransformNode*> spare;
    size_t used = 0;
};

}  // namespace platform
