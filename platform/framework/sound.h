// The 3D sound player. Headless, every play is recorded (and announced by
// EventPlayed); a porting team plugs its audio in through ISoundOutput.
#pragma once

#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "platform/engine/event.h"

namespace platform {

struct SoundPlay {
    std::string clip;          // the clip's name
    glm::vec3 position{0.0f};  // world position
    float pitch = 1.0f;
    float volume = 1.0f;
    float spatialBlend = 1.0f;  // 0 flat, 1 fully positional
    std::string mixerGroup;     // the mixer group the sound goes through
    double time = 0.0;          // game time when it started
};

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    virtual void Play(const SoundPlay& play) = 0;
};

namespace SoundPlayer {
// Plays `clip` at `position`. An empty clip name plays nothing (false).
// An empty mixer group means the general settings' sound mixer group.
bool Play3D(const std::string& clip, const glm::vec3& position, float pitch = 1.0f, float volume = 1.0f,
            float spatialBlend = 1.0f, const std::string& mixerGroup = "");
const std::vector<SoundPlay>& Played();  // every play since the last Clear
void Clear();
Event<const SoundPlay&>& EventPlayed();
// The output plays go to besides the record (null: none). Not owned.
void SetOutput(ISoundOutput* output);
}  // namespace SoundPlayer

}  // namespace platform
