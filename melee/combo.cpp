/*
 * Turns attack keys into clips. The constructor merges a weapon's key sequences into a tree, and
 * Select goes one node down per accepted key, taking the first entry whose condition holds. The
 * phase, read from the clip's curve at the time since the step began, decides whether a further
 * key is accepted. Update drops a step whose clip has run out, which sends the next key back to
 * the root.
 */
#include "melee/combo.h"

#include <cmath>

#include "melee/character_melee.h"
#include "melee/melee_clip.h"
#include "platform/engine/input.h"
#include "platform/engine/world.h"
#include "platform/framework/hooks.h"

namespace Korvane::Melee {

const char* KeyName(ActionKey key) {
    static const char* const names[] = {"A", "B", "C", "D", "E", "F"};
    const int i = static_cast<int>(key);
    return i >= 0 && i < kActionKeyCount ? names[i] : "?";
}

const char* HitResultName(HitResult result) {
    static const char* const names[] = {"Ignore", "ReceiveDamage", "AttackBlock", "PerfectBlock"};
    const int i = static_cast<int>(result);
    return i >= 0 && i < 4 ? names[i] : "?";
}

// ---- InputBuffer ----

void InputBuffer::AddInput(ActionKey value) {
    key = value;
    inputTime = platform::Time::GameTime();
}

// With a window of 0.35 s, a key stored at 10.0 is still there at 10.3 and gone at 10.4.
bool InputBuffer::HasInput() const {
    return inputTime > 0.0 && platform::Time::GameTime() - inputTime <= timeWindow;
}

// ---- ComboSystem ----

namespace {
constexpr glm::vec3 kPlane{1.0f, 0.0f, 1.0f};
}

ComboSystem::ComboSystem(CharacterMelee* melee, const std::vector<Combo>& combos)
    : root(std::make_unique<Node>(ActionKey::A)), melee(melee) {
    // The sequences A and A,B share the node A. Entries with equal sequences gather on one node in
    // list order, the order in which Select tries them.
    for (const Combo& entry : combos) {
        if (entry.combo.empty()) continue;
        Node* node = root.get();
        for (ActionKey key : entry.combo) {
            auto it = node->GetChildren().find(key);
            node = it != node->GetChildren().end() ? it->second.get() : node->AddChild(std::make_unique<Node>(key));
        }
        node->SetData(entry);
    }
    current = root.get();
}

int ComboSystem::GetCurrentPhase() const {
    if (!currentClip) return -1;
    const MeleeClip& clip = *currentClip;
    const double elapsed = platform::Time::GameTime() - startAttackTime;
    // A curve value of 1.2 gives phase 1. Once the elapsed time reaches the clip's length the
    // phase is -1, even though the step is kept until Update drops it.
    const float value = elapsed < clip.Length() ? clip.attackPhase.Evaluate(static_cast<float>(elapsed)) : -1.0f;
    // Halves go to the even neighbour (the default rounding mode): 0.5 -> 0, 1.5 -> 2.
    return static_cast<int>(std::nearbyint(value));
}

MeleeClip* ComboSystem::GetCurrentClip() const { return currentClip; }

// The tree's data does not change once built, so the clip pointer stays what the entry holds.
void ComboSystem::SetCurrentCombo(const Combo* combo) {
    currentCombo = combo;
    currentClip = combo ? combo->meleeClip.get() : nullptr;
}

MeleeClip* ComboSystem::Select(ActionKey actionkey) {
    const int phase = GetCurrentPhase();
    if (phase == 0 || phase == 1) return nullptr;
    // Checked only with no phase running: in recovery a busy character can still continue its
    // chain.
    if (phase == -1 && melee && melee->Character() && melee->Character()->characterLocomotion.isBusy) return nullptr;

    // Without a selected entry the search starts at the root, so a longer sequence is reachable
    // only if each shorter step before it selected an entry.
    Node* node = current && currentCombo ? current : root.get();
    auto it = node->GetChildren().find(actionkey);
    if (it == node->GetChildren().end()) return nullptr;

    current = it->second.get();
    startAttackTime = platform::Time::GameTime();
    // Both angles are taken once, so all entries are judged by the same movement and input.
    const float running = RunningAngle();
    const float input = InputAngle();
    SetCurrentCombo(nullptr);
    // The first match wins: an enabled entry without a condition hides those listed after it.
    for (const Combo& entry : current->GetData()) {
        if (entry.isEnabled && ConditionHolds(entry.condition, running, input)) {
            SetCurrentCombo(&entry);
            break;
        }
    }
    // Cleared after the loop because the conditions read these notes; they are spent even when no
    // entry matched.
    isBlock = false;
    isPerfectBlock = false;
    return currentClip;
}

void ComboSystem::Stop() {
    SetCurrentCombo(nullptr);
    startAttackTime = -100.0;
    current = root.get();
}

void ComboSystem::Update() {
    if (!currentCombo) return;
    // A step without a clip has length 0 and ends at the first update after its start time.
    const float length = currentClip ? currentClip->Length() : 0.0f;
    if (platform::Time::GameTime() - startAttackTime > length) Stop();
}

void ComboSystem::OnBlock() {
    isBlock = true;
    blockTime = platform::Time::GameTime();
}

// Leaves isBlock alone, so a perfect block by itself does not satisfy AfterBlock.
void ComboSystem::OnPerfectBlock() {
    isPerfectBlock = true;
    perfectBlockTime = platform::Time::GameTime();
}

float ComboSystem::SignedAngle(const glm::vec3& from, const glm::vec3& to) {
    const float lengths = glm::length(from) * glm::length(to);
    if (!(lengths > 1e-15f)) return 0.0f;
    // Rounding can push the quotient slightly past 1, where acos would return NaN. From +Z to +X
    // the cosine is 0 and the cross product points up, giving +90.
    const float cosine = glm::clamp(glm::dot(from, to) / lengths, -1.0f, 1.0f);
    const float angle = glm::degrees(std::acos(cosine));
    return glm::cross(from, to).y < 0.0f ? -angle : angle;
}

float ComboSystem::RunningAngle() const {
    platform::Character* character = melee ? melee->Character() : nullptr;
    if (!character) return NO_ANGLE;
    const platform::CharacterLocomotion& locomotion = character->characterLocomotion;
    const glm::vec3 forwardSpeed = locomotion.ForwardSpeed();
    // The squared speed is compared with the run speed minus the smallest transition, as the rule states.
    if (glm::dot(forwardSpeed, forwardSpeed) <= locomotion.runSpeed - CharacterMelee::TRANSITION) return NO_ANGLE;
    // Moving straight ahead gives about 0, moving backwards about 180 of either sign.
    return SignedAngle(locomotion.MovementDirection(), melee->Owner().Forward() * kPlane);
}

float ComboSystem::InputAngle() const {
    if (!melee) return NO_ANGLE;
    const glm::vec3 local{platform::Input::GetAxis(AXIS_H), 0.0f, platform::Input::GetAxis(AXIS_V)};
    glm::vec3 world = local;
    if (platform::SceneObject* camera = platform::CameraHook::Object()) world = camera->TransformDirection(local);
    world *= kPlane;
    // Compares the squared length, so input shorter than about 0.32 counts as none.
    if (glm::dot(world, world) <= 0.1f) return NO_ANGLE;
    return SignedAngle(melee->Owner().Forward(), world);
}

bool ComboSystem::ConditionHolds(Condition condition, float running, float input) const {
    const double now = platform::Time::GameTime();
    switch (condition) {
        case Condition::None: return true;
        case Condition::OnAir: {
            platform::Character* character = melee ? melee->Character() : nullptr;
            return character && !character->IsGrounded();
        }
        // A block at 10.0 counts until just before 10.75.
        case Condition::AfterBlock: return isBlock && now < blockTime + BLOCK_WINDOW;
        case Condition::AfterPerfectBlock: return isPerfectBlock && now < perfectBlockTime + BLOCK_WINDOW;
        case Condition::RunningForward: return running >= -20.0f && running <= 20.0f;
        // The upper bound keeps out NO_ANGLE, which at 1000 would otherwise pass as 160 or more.
        case Condition::RunningBackwards: return running <= 500.0f && (running >= 160.0f || running <= -160.0f);
        case Condition::InputForward: return input >= -20.0f && input <= 20.0f;
        case Condition::InputBackwards: return input <= 500.0f && (input >= 160.0f || input <= -160.0f);
        case Condition::InputLeft: return input > -120.0f && input < -60.0f;
        case Condition::InputRight: return input > 60.0f && input < 120.0f;
    }
    return false;
}

}  // namespace Korvane::Melee
