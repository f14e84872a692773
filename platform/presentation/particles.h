// Particle effects. Nothing is simulated headless: an effect is playing (it
// emits) for its duration, or until stopped when it loops, and every play is
// recorded for tests and front ends. Time advances with game time, from
// Update. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <glm/glm.hpp>
#include <string>

#include "platform/engine/component.h"

namespace platform {

struct EffectPlay {
    std::string object;         // name of the effect's scene object
    int instanceId = 0;         // of the ParticleSystem
    glm::vec3 position{0.0f};   // m, world, when it started
    double gameTime = 0.0;      // s, when it started
};

class ParticleSystem : public Component {
public:
    double duration = 5.0;      // s of one emission cycle; 0 or less ends in the frame after it starts
    bool loop = true;           // start a new cycle at the end instead of stopping
    bool playOnAwake = true;    // play when enabled

    // Starts from time 0 (restarts when playing) and records the play; with
    // withChildren, effects on live child objects start too.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true);
    bool IsPlaying() const { return playing; }
    double Time() const { return time; }  // s into the current cycle

    // The most recent plays, newest last, at most kMaxPlays.
    static constexpr size_t kMaxPlays = 256;
    static const std::deque<EffectPlay>& Plays();
    static uint64_t TotalPlays();  // every play since the last ClearPlays, including those dropped
    static void ClearPlays();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void PlayThis();
    bool playing = false;
    double time = 0.0;
    double last = 0.0;  // s, game time the effect was last advanced to
};

}  // namespace platform
