/*
 * Turns a play request into a record entry and passes that entry to the plugged-in output, if
 * there is one. The record comes first, so plays can be observed without any audio backend.
 */
#include "platform/framework/sound.h"

#include "platform/engine/world.h"
#include "platform/framework/general_settings.h"

namespace platform {

GeneralSettings& GeneralSettings::Get() {
    static GeneralSettings settings;
    return settings;
}

namespace SoundPlayer {
namespace {
ISoundOutput*& Output() {
    static ISoundOutput* output = nullptr;
    return output;
}
}  // namespace

Event<const SoundPlay&>& EventPlayed() { return AudioLog::Played(); }

bool Play3D(const std::string& clip, const glm::vec3& position, float pitch, float volume, float spatialBlend,
            const std::string& mixerGroup) {
    if (clip.empty()) return false;
    SoundPlay play;
    play.clip = clip;
    play.position = position;
    play.pitch = pitch;
    play.volume = volume;
    play.spatialBlend = spatialBlend;
    // Looked up at each play, so a changed default group applies from the next sound on.
    play.mixerGroup = mixerGroup.empty() ? GeneralSettings::Get().soundMixerGroup : mixerGroup;
    AudioLog::Record(play);  // stamps the game time and announces it
    // The output gets the newest entry of the record, which carries the time stamp.
    if (Output()) Output()->Play(AudioLog::Plays().back());
    return true;
}

const std::deque<SoundPlay>& Played() { return AudioLog::Plays(); }
void Clear() { AudioLog::Clear(); }
// The pointer is kept as given, so the output must outlive its use here or be replaced with null
// first.
void SetOutput(ISoundOutput* output) { Output() = output; }

}  // namespace SoundPlayer
}  // namespace platform
