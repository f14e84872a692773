// The start of play and the pace of its frames, the same for every front end
// that plays the game on the wall clock (the terminal and the window): the
// data folder, the stored settings and the device's language readied before
// the world exists; the world given the game's scenes and the program's own
// set-up; each frame's step measured on the clock, and the wait for the next.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/engine/world.h"

namespace frontend {

// Longest frame step (s): a stall (a suspended process, a slow disk) is not
// played as one huge step.
inline constexpr double kLongestStep = 0.1;
// Shortest frame step (s): two frames in the same clock tick still move time.
inline constexpr double kShortestStep = 1e-4;

// True for 1..240 frames a second; otherwise says so on standard error (a
// usage error: the caller ends with status 2).
bool CheckFrameRate(int fps);

// Before the world is made: `dataDir` becomes the data folder (empty: the
// default one) and is made when missing; one that cannot be used is refused
// here rather than played without a store. Then the stored settings are read
// again, the device's language is set from `systemLanguage` (a locale such as
// tr_TR; empty: left as it is) and no input is held. False after saying why
// on standard error.
bool PrepareGame(const std::string& dataDir, const std::string& systemLanguage);

// The game's scenes registered in `world`, then `setUpWorld` run when given
// (the program fills the stage scenes with the fighters and reads their
// content there). False, after saying so on standard error, when it fails.
bool SetUpWorld(platform::World& world, const std::function<bool(platform::World&)>& setUpWorld);

// The clock of a loop of frames: each frame begins by reading the wall clock
// once; its step is the time since the previous frame began (between
// kShortestStep and kLongestStep), or `fixedStep` when that is above 0; the
// wait keeps `fps` frames a second and does not catch up in a burst when
// late. A fixed step does not wait.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameClock(int fps, double fixedStep = 0);
    // Reads the clock; returns the seconds since the clock was made.
    double Begin();
    // The game time the frame begun steps.
    double Step();
    // Sleeps until the next frame is due.
    void Wait();
    // Seconds since the clock was made, read now.
    double Elapsed() const;
    // "N frames in S s (R frames a second)" for `frames` frames up to now.
    std::string Summary(long frames) const;

private:
    Clock::duration period;
    double fixedStep;
    Clock::time_point start, last, now, next;
};

}  // namespace frontend
