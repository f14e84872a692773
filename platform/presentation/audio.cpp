/*
 * Turns each started sound into an entry of a bounded journal and follows how far a source has got
 * in its clip. AudioSource::Play and PlayClipAtPoint both end in AudioLog::Record, while Update
 * advances a playing source and loops or stops it. The listener volume is held apart and is not
 * multiplied into the entries.
 */
#include "platform/presentation/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"

namespace platform {
namespace {

float listenerVolume = 1.0f;

struct Journal {
    std::deque<SoundPlay> plays;
    uint64_t total = 0;
    Event<const SoundPlay&> played;
};

Journal& TheJournal() {
    static Journal journal;
    return journal;
}

}  // namespace

float AudioListener::Volume() { return listenerVolume; }

void AudioListener::SetVolume(float volume) {
    // std::clamp would let NaN through, since NaN compares false with both bounds.
    if (std::isnan(volume)) {
        Log::Warning("audio volume is not a number; it stays " + std::to_string(listenerVolume));
        return;
    }
    listenerVolume = std::clamp(volume, 0.0f, 1.0f);
}

namespace AudioLog {
void Record(SoundPlay play) {
    if (World* world = World::CurrentOrNull()) play.gameTime = world->GameTime();
    Journal& j = TheJournal();
    if (j.plays.size() == kCapacity) j.plays.pop_front();
    j.plays.push_back(std::move(play));
    ++j.total;
    // Raised last, so listeners already find the play in the journal and the total. The reference
    // points into the journal and ends when the entry is dropped or cleared.
    j.played.Raise(j.plays.back());
}
const std::deque<SoundPlay>& Plays() { return TheJournal().plays; }
uint64_t TotalPlays() { return TheJournal().total; }
// Listeners of Played stay subscribed; just the entries and the count go.
void Clear() {
    TheJournal().plays.clear();
    TheJournal().total = 0;
}
Event<const SoundPlay&>& Played() { return TheJournal().played; }
}  // namespace AudioLog

void AudioSource::Play() {
    if (!clip) {
        Log::Warning("audio source on " + Owner().Name() + " has no clip to play");
        return;
    }
    playing = true;
    time = 0.0;
    lastGameTime = GetWorld().GameTime();
    AudioLog::Record({clip.name, Owner().Position(), volume, pitch, spatialBlend, outputAudioMixerGroup, 0.0,
                      GetInstanceID()});
}

void AudioSource::Stop() {
    playing = false;
    time = 0.0;
}

void AudioSource::PlayClipAtPoint(const AudioClip& clip, const glm::vec3& position, float volume) {
    if (!clip) {
        Log::Warning("PlayClipAtPoint: no clip to play");
        return;
    }
    AudioLog::Record({clip.name, position, volume, 1.0f, 1.0f, std::string(), 0.0, 0});
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Update() {
    if (!playing) return;
    // Measured from the game time of the frame it started in, whichever phase started it.
    const double now = GetWorld().GameTime();
    const double elapsed = now - lastGameTime;
    // Moved on even while pitch holds the sound still, so raising the pitch later does not make
    // the clip jump.
    lastGameTime = now;
    if (elapsed <= 0) return;
    if (pitch > 0) time += elapsed * pitch;
    if (time < clip.length) return;
    if (loop && clip.length > 0) {
        // A restart keeps the overshoot (length 3, time 3.2 gives 0.2) and records no new play.
        time = std::fmod(time, clip.length);
    } else {
        playing = false;
        time = 0.0;
    }
}

}  // namespace platform
