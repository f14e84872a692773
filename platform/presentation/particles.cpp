/*
 * Tracks whether effects are playing and logs their starts in one record shared by every
 * ParticleSystem in the process. Play and OnEnable both go through PlayThis, which restarts the
 * clock and adds the entry; Update then advances the time until the cycle ends or wraps.
 */
#include "platform/presentation/particles.h"

#include <cmath>

#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"

namespace platform {
namespace {

struct Record {
    std::deque<EffectPlay> plays;
    uint64_t total = 0;
};

Record& TheRecord() {
    static Record record;
    return record;
}

}  // namespace

const std::deque<EffectPlay>& ParticleSystem::Plays() { return TheRecord().plays; }
uint64_t ParticleSystem::TotalPlays() { return TheRecord().total; }
void ParticleSystem::ClearPlays() {
    TheRecord().plays.clear();
    TheRecord().total = 0;
}

void ParticleSystem::PlayThis() {
    playing = true;
    time = 0.0;
    // Update leaves `last` alone while stopped, so without this the idle time would count as
    // playing time.
    last = GetWorld().GameTime();
    Record& r = TheRecord();
    if (r.plays.size() == kMaxPlays) r.plays.pop_front();
    r.plays.push_back({Owner().Name(), GetInstanceID(), Owner().Position(), last});
    ++r.total;
}

void ParticleSystem::Play(bool withChildren) {
    if (!withChildren) {
        PlayThis();
        return;
    }
    for (ParticleSystem* p : Owner().GetComponentsInChildren<ParticleSystem>())
        if (p == this || p->IsActiveAndEnabled()) p->PlayThis();
}

void ParticleSystem::Stop(bool withChildren) {
    if (!withChildren) {
        playing = false;
        return;
    }
    for (ParticleSystem* p : Owner().GetComponentsInChildren<ParticleSystem>(true)) p->playing = false;
}

void ParticleSystem::OnEnable() {
    if (playOnAwake) PlayThis();
}

void ParticleSystem::OnDisable() {
    playing = false;
    time = 0.0;
}

void ParticleSystem::Update() {
    if (!playing) return;
    const double now = GetWorld().GameTime();
    const double elapsed = now - last;
    last = now;
    if (elapsed <= 0) return;
    time += elapsed;
    if (time < duration) return;
    // The remainder carries over: with a duration of 5, a time of 5.2 becomes 0.2. A duration of 0
    // or less stops even a looping effect, which also keeps zero out of fmod.
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
    } else {
        playing = false;
    }
}

}  // namespace platform
