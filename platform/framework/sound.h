// The 3D sound player. Headless, every play goes to the engine's audio record
// (presentation/audio.h, AudioLog) and is announced by EventPlayed; a porting
// team plugs its audio in through ISoundOutput.
#pragma once

#include <deque>
#include <glm/vec3.hpp>
#include <string>

#include "platform/engine/event.h"
#include "platform/presentation/audio.h"

namespace platform {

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
const std::deque<SoundPlay>& Played();  // the latest plays (AudioLog's record), newest last
void Clear();
Event<const SoundPlay&>& EventPlayed();
// The output plays go to besides the record (null: none). Not owned.
void SetOutput(ISoundOutput* output);
}  // namespace SoundPlayer

}  // namespace platform
