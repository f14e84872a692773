// Input: keys, mouse buttons, touches, named axes and the pointer.
//
// Tests and front ends inject what the player does (Press, Release, SetAxis,
// SetTouches, ...) between frames; World::Step makes it current at the start
// of the frame (Input::BeginFrame), so "pressed this frame" and "released this
// frame" hold for exactly one frame. Main thread only.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace platform {

// Key codes as numbers; letters and digits are their ASCII codes.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    RightAlt = 307,
    LeftAlt = 308,
    Mouse0 = 323,  // left button
    Mouse1 = 324,  // right button
    Mouse2 = 325,  // middle button
};

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

namespace Input {

// Reading (the current frame).
bool GetKey(KeyCode key);      // held
bool GetKeyDown(KeyCode key);  // went down this frame
bool GetKeyUp(KeyCode key);    // went up this frame
bool GetMouseButton(int button);  // 0 left, 1 right, 2 middle
bool GetMouseButtonDown(int button);
bool GetMouseButtonUp(int button);
// "Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel" or any
// name a front end sets; 0 for a name never set.
float GetAxis(const std::string& name);
glm::vec2 MousePosition();
int TouchCount();
Touch GetTouch(int index);  // a default touch for an index out of range
bool IsMobilePlatform();
bool AnyKey();
bool AnyKeyDown();

// Injecting (takes effect at the next frame).
void Press(KeyCode key);
void Release(KeyCode key);
void SetKey(KeyCode key, bool held);
// A press and release inside one frame: down and up are both seen in the next frame.
void Tap(KeyCode key);
void SetAxis(const std::string& name, float value);
void SetMousePosition(const glm::vec2& position);
void SetTouches(std::vector<Touch> touches);
void SetMobilePlatform(bool mobile);
// Releases everything and clears axes, touches and the pointer.
void Reset();

// Called by the world at the start of each frame.
void BeginFrame();

}  // namespace Input
}  // namespace platform
