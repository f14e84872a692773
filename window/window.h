// varkun window: the game in a window. SDL2 opens the window and reads the
// keyboard, the mouse and game controllers; OpenGL 3.3 core draws the fights
// in 3D (scene_view.h, gl_backend.h); Dear ImGui draws the menus as panels
// with buttons, the fight's side panel, the name tags, health bars and
// banners, from the same facts the terminal shows (frontend/facts.h).
//
// Without a scenario the player plays: each frame steps the world by the
// wall-clock time since the last one (at most frontend::kLongestStep). With one, the
// scenario runs exactly as `varkun scenario` runs it (its frames, its lines,
// its exit status) and every frame is drawn; --shot S:FILE writes the frame
// drawn at game time S as a PNG.
//
// Controls in a fight: W A S D or the arrows move (seen from the camera),
// the left mouse button, J or Space attack, the right button or K block
// (held), Left Shift or L evade, E draw or sheathe, T drop, Q lock a target,
// C and Z the next and previous target, the right mouse button dragged
// orbits the camera; F12 saves a screenshot into the data folder; Esc
// quits. A game controller: the left stick moves, the right stick orbits, A
// attacks, X blocks (held), B evades, Y draws, the right stick's press locks,
// the shoulder buttons pick the next and previous target, Start quits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autoplay/scenario.h"
#include "platform/engine/world.h"

namespace window {

struct Shot {
    double at = 0;     // s of game time
    std::string file;  // a PNG
};

// A button as the last frame drew it: its object's name and its rectangle in
// pixels from the window's top left corner.
struct ShownButton {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;
};

// What a frame showed, for whoever watches it (tests, benchmarks).
struct FrameFacts {
    long frame = 0;
    int width = 0, height = 0;        // the drawable's pixels
    bool fight = false;
    std::vector<ShownButton> buttons;  // those shown whole
    std::string shot;                  // set by the watcher: the next frame is written to this PNG
    double ownSeconds = 0;             // CPU time of our own part of the frame: the scene walk, the
                                       // draw list and the panels (not the GL driver's drawing)
};

struct WindowOptions {
    std::string dataDir;         // the data folder; empty: the default one
    std::string systemLanguage;  // the device's language as a locale; empty: as it is
    int width = 1280, height = 720;
    bool fullscreen = false;
    int fps = 60;                // 1..240, while playing
    std::string scenario;        // a scenario file; empty: the player plays
    std::vector<Shot> shots;
    // > 0: while playing, each frame steps this much game time and does not
    // wait for the clock (tests, benchmarks); 0: real time.
    double fixedStep = 0;
    // After each frame drawn, while playing or in a scenario; false ends the
    // session as closing the window does.
    std::function<bool(platform::World&, FrameFacts&)> eachFrame;
    bool hidden = false;         // no window on the desktop (tests, benchmarks): drawn all the same
    // As for varkun play: run once the scenes are registered; false ends with status 1.
    std::function<bool(platform::World&)> setUpWorld;
    // The scenario's run (content folder, services).
    autoplay::ScenarioOptions scenarioOptions;
};

// "S:FILE" (S a number of seconds, 0 or more; FILE ending in .png); false with `error`.
bool ParseShot(const std::string& text, Shot& shot, std::string& error);

// The exit status: a scenario's (0 met, 1 failed, 2 not a scenario; 1 also
// when a shot was not taken or the window was closed before the end); while playing 0 after quitting or closing the
// window, 1 when no window can be opened, 2 for bad options.
int WindowMain(const WindowOptions& options);

class Presenter;

// A window drawing a world someone else steps (benchmarks, tools): open it,
// attach the world, then each frame read the events and draw.
class Session {
public:
    explicit Session(WindowOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Open(std::string& error);
    void Attach(platform::World& world);
    bool Events();  // false once the window was closed
    void Frame();   // draws the world as it is now (the fight's camera made on the first)
    FrameFacts Facts() const;

private:
    WindowOptions options;
    std::unique_ptr<Presenter> presenter;
};

}  // namespace window
