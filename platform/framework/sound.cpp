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
std::vector<SoundPlay>& Record() {
    static std::vector<SoundPlay> record;
    return record;
}
ISoundOutput*& Output() {
    static ISoundOutput* output = nullptr;
    return output;
}
}  // namespace

Event<const SoundPlay&>& EventPlayed() {
    static Event<const SoundPlay&> played;
    return played;
}

bool Play3D(const std::string& clip, const glm::vec3& position, float pitch, float volume, float spatialBlend,
            const std::string& mixerGroup) {
    if (clip.empty()) return false;
    SoundPlay play;
    play.clip = clip;
    play.position = position;
    play.pitch = pitch;
    play.volume = volume;
    play.spatialBlend = spatialBlend;
    play.mixerGroup = mixerGroup.empty() ? GeneralSettings::Get().soundMixerGroup : mixerGroup;
    World* world = World::CurrentOrNull();
    play.time = world ? world->GameTime() : 0.0;
    Record().push_back(play);
    if (Output()) Output()->Play(play);
    EventPlayed().Raise(play);
    return true;
}

const std::vector<SoundPlay>& Played() { return Record(); }
void Clear() { Record().clear(); }
void SetOutput(ISoundOutput* output) { Output() = output; }

}  // namespace SoundPlayer
}  // namespace platform
