// Audio: the global volume, sources that play named clips, and a bounded log
// of every sound played, which tests and front ends read.
//
// Nothing is heard headless: a play is a record. Sources advance with game
// time (a paused game holds its sounds), from their Update. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <glm/glm.hpp>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/event.h"

namespace platform {

// A sound asset: a name and a length. An empty name means no clip.
struct AudioClip {
    std::string name;       // identifies the sound for a front end
    double length = 0.0;    // s at pitch 1; 0 or less: ends in the frame after it starts
    explicit operator bool() const { return !name.empty(); }
};

// One sound started, as recorded.
struct SoundPlay {
    std::string clip;           // clip name
    glm::vec3 position{0.0f};   // m, world
    float volume = 1.0f;        // 0..1, before the global volume
    float pitch = 1.0f;         // playback rate, 1 = as recorded
    float spatialBlend = 1.0f;  // 0 flat (2D) .. 1 fully positional (3D)
    std::string mixerGroup;     // output group name; empty: the default output
    double gameTime = 0.0;      // s, when it started (stamped when recorded)
    int sourceId = 0;           // instance id of the playing source; 0 for one-shot sounds at a point
};

// The global volume every sound goes through (kept across scene loads).
class AudioListener {
public:
    static float Volume();               // 0..1, default 1
    static void SetVolume(float volume); // clamped to 0..1; NaN is logged and ignored
};

// The record of sounds played, newest last, holding at most kCapacity.
namespace AudioLog {
inline constexpr size_t kCapacity = 256;
// Stamps the game time (when a world is current) and appends; the oldest record goes when full.
void Record(SoundPlay play);
const std::deque<SoundPlay>& Plays();
uint64_t TotalPlays();   // every play since the last Clear, including those dropped
void Clear();
// Raised for every recorded play (front ends listen here).
Event<const SoundPlay&>& Played();
}  // namespace AudioLog

// Plays a clip from its scene object's position.
class AudioSource : public Component {
public:
    AudioClip clip;               // none by default
    float volume = 1.0f;          // 0..1
    float pitch = 1.0f;           // playback rate; 0 or less holds the sound still
    float spatialBlend = 0.0f;    // 0 flat (2D) .. 1 fully positional (3D)
    std::string outputAudioMixerGroup;  // empty: the default output
    bool loop = false;            // restart at the end instead of stopping
    bool playOnAwake = true;      // play when enabled

    // Starts the clip from its beginning (records a play); without a clip, logs and does nothing.
    void Play();
    void Stop();
    bool IsPlaying() const { return playing; }
    double Time() const { return time; }  // s into the clip

    // A one-shot sound at a point, not tied to a source (2D blend 1, pitch 1).
    static void PlayClipAtPoint(const AudioClip& clip, const glm::vec3& position, float volume = 1.0f);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    bool playing = false;
    double lastGameTime = 0.0;  // s, game time the clip time was last advanced to
    double time = 0.0;
};

}  // namespace platform
