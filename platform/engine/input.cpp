/*
 * Turns input injected between frames into a stable picture of the current frame. Setters write to
 * the injected, tapped and pending fields of one shared State, BeginFrame copies these into the
 * current fields, and the getters read only those. The mobile flag skips this step and changes at
 * once.
 */
#include "platform/engine/input.h"

#include <bitset>
#include <unordered_map>

namespace platform::Input {
namespace {

constexpr int kKeys = 512;

struct State {
    std::bitset<kKeys> injected;   // held as injected for the next frame
    std::bitset<kKeys> tapped;     // pressed and released before the next frame
    std::bitset<kKeys> held, previous, down, up;
    std::unordered_map<std::string, float> pendingAxes, axes;
    glm::vec2 pendingMouse{0.0f}, mouse{0.0f};
    std::vector<Touch> pendingTouches, touches;
    bool mobile = false;
};

State& S() {
    static State state;
    return state;
}

// Rejects None and codes outside the bitsets, whose operator[] does no range check.
bool Valid(KeyCode key) {
    const int k = static_cast<int>(key);
    return k > 0 && k < kKeys;
}

size_t Index(KeyCode key) { return static_cast<size_t>(key); }

KeyCode MouseKey(int button) { return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button); }

}  // namespace

bool GetKey(KeyCode key) { return Valid(key) && S().held[Index(key)]; }
bool GetKeyDown(KeyCode key) { return Valid(key) && S().down[Index(key)]; }
bool GetKeyUp(KeyCode key) { return Valid(key) && S().up[Index(key)]; }
bool GetMouseButton(int button) { return button >= 0 && button <= 2 && GetKey(MouseKey(button)); }
bool GetMouseButtonDown(int button) { return button >= 0 && button <= 2 && GetKeyDown(MouseKey(button)); }
bool GetMouseButtonUp(int button) { return button >= 0 && button <= 2 && GetKeyUp(MouseKey(button)); }

float GetAxis(const std::string& name) {
    auto it = S().axes.find(name);
    return it == S().axes.end() ? 0.0f : it->second;
}

glm::vec2 MousePosition() { return S().mouse; }
int TouchCount() { return static_cast<int>(S().touches.size()); }
Touch GetTouch(int index) {
    if (index < 0 || index >= TouchCount()) return {};
    return S().touches[static_cast<size_t>(index)];
}
bool IsMobilePlatform() { return S().mobile; }
bool AnyKey() { return S().held.any(); }
bool AnyKeyDown() { return S().down.any(); }

void Press(KeyCode key) { SetKey(key, true); }
void Release(KeyCode key) { SetKey(key, false); }
void SetKey(KeyCode key, bool held) {
    if (Valid(key)) S().injected[Index(key)] = held;
}
void Tap(KeyCode key) {
    if (Valid(key)) S().tapped[Index(key)] = true;
}
void SetAxis(const std::string& name, float value) { S().pendingAxes[name] = value; }
void SetMousePosition(const glm::vec2& position) { S().pendingMouse = position; }
void SetTouches(std::vector<Touch> touches) { S().pendingTouches = std::move(touches); }
void SetMobilePlatform(bool mobile) { S().mobile = mobile; }

// Current state is cleared along with pending state, so a key held until now reports no release in
// the next frame. The mobile flag is kept.
void Reset() {
    State& s = S();
    const bool mobile = s.mobile;
    s = State{};
    s.mobile = mobile;
}

void BeginFrame() {
    State& s = S();
    // Must be saved before held is overwritten, since both edges below compare the two.
    s.previous = s.held;
    s.held = s.injected;
    // A tap on an idle key sets down and up together while held stays false. A tap on a key that
    // stays held gives neither edge.
    s.down = (s.held & ~s.previous) | (s.tapped & ~s.previous);
    s.up = (~s.held & s.previous) | (s.tapped & ~s.held);
    s.tapped.reset();
    // Copied rather than moved: axes, pointer and touches keep their values in later frames until
    // set again.
    s.axes = s.pendingAxes;
    s.mouse = s.pendingMouse;
    s.touches = s.pendingTouches;
}

}  // namespace platform::Input
