// Combos: the key sequences of a weapon, the tree the combo system follows
// as keys are pressed, and the input buffer that keeps a key pressed a little
// early.
//
// Phases of the step in progress: -1 none, 0 anticipation, 1 strike (the only
// phase in which the blade strikes), 2 recovery (the window for the next
// step; any value of 2 or more allows it).
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "melee/melee_types.h"
#include "platform/engine/log.h"
#include "platform/engine/object_storage.h"

namespace Korvane::Melee {

// ---- TreeCombo ------------------------------------------------------------

inline std::string TreeKeyName(ActionKey key) { return KeyName(key); }
template <class K>
    requires std::is_integral_v<K>
std::string TreeKeyName(K key) {
    return std::to_string(key);
}

// A tree node with a key and the data attached to it. A node owns its
// children; a node added elsewhere is moved out of its old parent.
template <class K, class D>
class TreeCombo {
public:
    using Children = std::map<K, std::unique_ptr<TreeCombo>>;

    explicit TreeCombo(K id) : id(id) {}
    TreeCombo(K id, D datum) : id(id) { data.push_back(std::move(datum)); }
    TreeCombo(const TreeCombo&) = delete;
    TreeCombo& operator=(const TreeCombo&) = delete;

    K GetID() const { return id; }
    const std::vector<D>& GetData() const { return data; }
    void SetData(D value) { data.push_back(std::move(value)); }  // appends; earlier entries first
    TreeCombo* Parent() const { return parent; }

    bool HasChild(K key) const { return children.count(key) != 0; }
    // The child under `key`; null (logged) when there is none.
    TreeCombo* GetChild(K key) const {
        auto it = children.find(key);
        if (it == children.end()) {
            platform::Log::Error("TreeCombo: no child with the key " + TreeKeyName(key));
            return nullptr;
        }
        return it->second.get();
    }
    // Adds a new node under its own key; null (logged, nothing changes) when the key is taken.
    TreeCombo* AddChild(std::unique_ptr<TreeCombo> item) {
        if (!item) return nullptr;
        if (HasChild(item->id)) {
            LogTaken(item->id);
            return nullptr;
        }
        item->parent = this;
        TreeCombo* added = item.get();
        children.emplace(added->id, std::move(item));
        return added;
    }
    // Moves `item`, a node of some tree, under this node; null (logged, nothing
    // changes) when the key is taken or when `item` is this node or above it.
    TreeCombo* AddChild(TreeCombo& item) {
        if (HasChild(item.id)) {
            LogTaken(item.id);
            return nullptr;
        }
        for (const TreeCombo* n = this; n; n = n->parent)
            if (n == &item) {
                platform::Log::Error("TreeCombo: a node cannot be moved below itself");
                return nullptr;
            }
        std::unique_ptr<TreeCombo> owned;
        if (item.parent) {
            auto it = item.parent->children.find(item.id);
            owned = std::move(it->second);
            item.parent->children.erase(it);
        } else {
            platform::Log::Error("TreeCombo: only a node that belongs to a tree can be moved; add a new node instead");
            return nullptr;
        }
        return AddChild(std::move(owned));
    }
    const Children& GetChildren() const { return children; }
    auto begin() const { return children.begin(); }
    auto end() const { return children.end(); }

    // An indented outline: each key on its own line, one space per depth level.
    std::string ToString() const { return BuildString(*this); }
    static std::string BuildString(const TreeCombo& node) {
        std::string out;
        BuildString(out, node, 0);
        return out;
    }
    static void BuildString(std::string& builder, const TreeCombo& node, int depth) {
        builder.append(static_cast<size_t>(depth), ' ');
        builder += TreeKeyName(node.id);
        builder += '\n';
        for (const auto& [key, child] : node.children) BuildString(builder, *child, depth + 1);
    }

private:
    void LogTaken(K key) const { platform::Log::Error("TreeCombo: the key " + TreeKeyName(key) + " is taken"); }

    K id;
    TreeCombo* parent = nullptr;
    Children children;
    std::vector<D> data;
};

// ---- Combo ------------------------------------------------------------------

// Extra requirements of a combo step.
enum class ComboCondition {
    None = 0,
    OnAir = 1,
    AfterBlock = 2,
    AfterPerfectBlock = 3,
    RunningForward = 4,
    RunningBackwards = 5,
    InputForward = 6,
    InputBackwards = 7,
    InputLeft = 8,
    InputRight = 9,
};

// One entry of a weapon's combo list.
struct Combo {
    std::vector<ActionKey> combo{ActionKey::A};  // the keys from the start of a chain to this step
    ComboCondition condition = ComboCondition::None;
    MeleeClipRef meleeClip;                      // none: selectable, but starts no attack
    bool isEnabled = true;                       // disabled entries stay in the tree, never selected
};

// ---- InputBuffer --------------------------------------------------------------

// Holds the last attack key for `timeWindow` seconds of game time.
class InputBuffer {
public:
    float timeWindow;
    double inputTime = -100.0;  // game time the key was stored; -100: empty
    ActionKey key = ActionKey::A;

    explicit InputBuffer(float timeWindow) : timeWindow(timeWindow) {}

    void AddInput(ActionKey value);  // stores the key with the current time
    bool HasInput() const;           // stored after time 0 and no older than the window
    ActionKey GetInput() const { return key; }
    void ConsumeInput() { inputTime = -100.0; }
};

// ---- ComboSystem --------------------------------------------------------------

class ComboSystem final : public platform::object_storage::Pooled {
public:
    using Condition = ComboCondition;
    using Node = TreeCombo<ActionKey, Combo>;

    static constexpr float BLOCK_WINDOW = 0.75f;
    static constexpr const char* AXIS_H = "Horizontal";
    static constexpr const char* AXIS_V = "Vertical";
    static constexpr float NO_ANGLE = 1000.0f;

    // Builds the tree from `combos` (list order; empty sequences are skipped).
    // `melee` may be null (a system without an owner: not busy, on the ground,
    // not running).
    ComboSystem(CharacterMelee* melee, const std::vector<Combo>& combos);

    // -1 when no step is in progress, else the rounded phase of the step.
    int GetCurrentPhase() const;
    MeleeClip* GetCurrentClip() const;
    const Combo* GetCurrentCombo() const { return currentCombo; }
    // Tries to advance the chain with `actionkey`; the clip to play, or null.
    MeleeClip* Select(ActionKey actionkey);
    // Forgets the step in progress and returns to the root.
    void Stop();
    // Once per frame: a step whose clip has run out is forgotten.
    void Update();
    void OnBlock();
    void OnPerfectBlock();

    const Node& Root() const { return *root; }
    const Node* Current() const { return current; }

    // Block notes, written by the owner's block outcomes and spent by the next selection.
    bool isBlock = false;
    double blockTime = -100.0;
    bool isPerfectBlock = false;
    double perfectBlockTime = -100.0;
    double startAttackTime = -100.0;  // game time the current step began

private:
    // The current combo entry and its clip (kept beside the time above: the
    // phase, read several times a frame, needs nothing else of the system).
    const Combo* currentCombo = nullptr;  // points into the tree's data
    MeleeClip* currentClip = nullptr;     // currentCombo's clip, or none

public:

    // Signed angle in degrees from `from` to `to` about the up axis: positive
    // when `to` lies to the right of `from` seen from above; 0 for a zero vector.
    static float SignedAngle(const glm::vec3& from, const glm::vec3& to);
    // The angles the conditions use (NO_ANGLE when there is none).
    float RunningAngle() const;
    float InputAngle() const;
    bool ConditionHolds(Condition condition, float running, float input) const;

private:
    std::unique_ptr<Node> root;
    Node* current = nullptr;
    CharacterMelee* melee;
    void SetCurrentCombo(const Combo* combo);
};

}  // namespace Korvane::Melee
