/*
 * Tracks which clips are playing, how far they have got and how strongly they blend, and keeps an
 * animation controller's parameters and layer states. Play and CrossFade set a target weight and a
 * fade rate in a per-name State; Update then moves weight and time by the game time passed. A clip
 * ends by having its State reset to the defaults, while its map entry stays, so stopped and
 * unknown clips read alike. The controller advances nothing: it stores the latest values and
 * appends to a bounded change list.
 */
#include "platform/presentation/animation.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/world.h"

namespace platform {

// --- Animation ----------------------------------------------------------------

void Animation::AddClip(const AnimationClip& added) {
    for (auto& c : clips)
        if (c.name == added.name) {
            c = added;
            return;
        }
    clips.push_back(added);
}

// The pointer leads into clips, so adding or removing clips can leave it dangling; use it at once
// and do not store it.
const AnimationClip* Animation::GetClip(const std::string& name) const {
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

const AnimationClip* Animation::Find(const std::string& name, const char* operation) const {
    const AnimationClip* found = GetClip(name);
    if (!found)
        Log::Warning(std::string(operation) + ": the clip player on " + Owner().Name() + " has no clip named \"" +
                     name + "\"");
    return found;
}

WrapMode Animation::ModeOf(const AnimationClip& c) const {
    // The clip's own mode wins, then the player's. If both are Default the result is Once, so
    // callers never see Default.
    WrapMode mode = c.wrapMode == WrapMode::Default ? wrapMode : c.wrapMode;
    return mode == WrapMode::Default ? WrapMode::Once : mode;
}

void Animation::Begin(State& state) const {
    // A playing clip keeps its time and weight, which lets a clip that is fading out be faded in
    // again from its present weight. The caller sets target and fadeRate afterwards.
    if (state.playing) return;
    state.playing = true;
    state.time = 0.0;
    state.weight = 0.0f;
    state.last = GetWorld().GameTime();
}

bool Animation::Play() {
    if (clip.empty()) {
        Log::Warning("Play: the clip player on " + Owner().Name() + " has no default clip");
        return false;
    }
    return Play(clip);
}

bool Animation::Play(const std::string& name) {
    // Checked before the other clips are reset, so an unknown name leaves the current playback
    // untouched.
    if (!Find(name, "Play")) return false;
    for (auto& [other, state] : states)
        if (other != name) state = State{};
    State& s = states[name];
    Begin(s);
    s.weight = s.target = 1.0f;
    s.fadeRate = 0.0;
    return true;
}

bool Animation::CrossFade(const std::string& name, double fadeLength) {
    // NaN fails the fadeLength <= 0 test below and would otherwise become a NaN rate and then a
    // NaN weight.
    if (std::isnan(fadeLength)) {
        Log::Warning("CrossFade: fade length is not a number on " + Owner().Name() + "; the clip plays at once");
        fadeLength = 0.0;
    }
    if (fadeLength <= 0.0) return Play(name);
    if (!Find(name, "CrossFade")) return false;
    // The rate is for a full 0 to 1 change. With a fadeLength of 0.5 it is 2 per second, so a clip
    // at weight 0.4 is faded out after 0.2 s.
    const double rate = 1.0 / fadeLength;
    for (auto& [other, state] : states)
        if (other != name && state.playing) {
            state.target = 0.0f;
            state.fadeRate = rate;
        }
    State& s = states[name];
    Begin(s);
    s.target = 1.0f;
    s.fadeRate = rate;
    return true;
}

bool Animation::IsPlaying(const std::string& name) const {
    auto it = states.find(name);
    return it != states.end() && it->second.playing;
}

bool Animation::IsPlaying() const {
    return std::any_of(states.begin(), states.end(), [](const auto& entry) { return entry.second.playing; });
}

void Animation::Stop() {
    for (auto& entry : states) entry.second = State{};
}

void Animation::Stop(const std::string& name) {
    auto it = states.find(name);
    if (it != states.end()) it->second = State{};
}

double Animation::Time(const std::string& name) const {
    auto it = states.find(name);
    return it == states.end() ? 0.0 : it->second.time;
}

float Animation::Weight(const std::string& name) const {
    auto it = states.find(name);
    return it == states.end() ? 0.0f : it->second.weight;
}

void Animation::OnEnable() {
    if (playAutomatically && !clip.empty()) Play(clip);
}

void Animation::OnDisable() { Stop(); }

void Animation::Update() {
    const double now = GetWorld().GameTime();
    for (auto& [name, s] : states) {
        if (!s.playing) continue;
        const double elapsed = now - s.last;
        s.last = now;
        // No game time has passed, as in the frame the clip started or during a pause, so fades
        // hold still along with the clip time.
        if (elapsed <= 0) continue;
        if (s.fadeRate > 0) {
            const float step = static_cast<float>(s.fadeRate * elapsed);
            s.weight = s.weight < s.target ? std::min(s.target, s.weight + step) : std::max(s.target, s.weight - step);
        } else {
            s.weight = s.target;
        }
        if (s.target == 0.0f && s.weight <= 0.0f) {
            // Resetting the entry instead of erasing it keeps the surrounding loop over the map
            // valid.
            s = State{};
            continue;
        }
        s.time += elapsed;
        const AnimationClip* c = GetClip(name);
        if (!c) {  // removed from the list while playing
            s = State{};
            continue;
        }
        if (s.time < c->length) continue;
        switch (ModeOf(*c)) {
            case WrapMode::Loop:
                // Keeps the overshoot so that loops do not drift: length 2 and time 2.1 go on from
                // 0.1. A length of 0 is kept away from fmod, which would return NaN.
                s.time = c->length > 0 ? std::fmod(s.time, c->length) : 0.0;
                break;
            // The clip goes on playing and its time grows past the length, so whoever samples it
            // has to fold or clamp the time.
            case WrapMode::PingPong:
            case WrapMode::ClampForever:
                break;
            default:
                s = State{};
                break;
        }
    }
}

// --- Animator -----------------------------------------------------------------

void Animator::Note(Change change) {
    if (World* world = World::CurrentOrNull()) change.gameTime = world->GameTime();
    // Making room first keeps the list at kMaxChanges entries or fewer.
    if (changes.size() == kMaxChanges) changes.pop_front();
    changes.push_back(std::move(change));
}

void Animator::SetBool(const std::string& name, bool value) {
    if (name.empty()) {
        Log::Warning("SetBool: empty parameter name on the animation controller of " + Owner().Name());
        return;
    }
    bools[name] = value;
    Note({Change::Kind::Bool, name, value, 0, 0.0});
}

bool Animator::GetBool(const std::string& name) const {
    auto it = bools.find(name);
    return it != bools.end() && it->second;
}

void Animator::Play(const std::string& state, int layer) {
    if (state.empty() || layer < 0) {
        Log::Warning("Play: state \"" + state + "\" on layer " + std::to_string(layer) +
                     " is not valid for the animation controller of " + Owner().Name());
        return;
    }
    // Layers skipped over get empty names: a first Play on layer 2 makes three entries, with 0 and
    // 1 empty. The check above must come first, as a negative layer would cast to a huge index.
    if (layerStates.size() <= static_cast<size_t>(layer)) layerStates.resize(static_cast<size_t>(layer) + 1);
    layerStates[static_cast<size_t>(layer)] = state;
    Note({Change::Kind::Play, state, false, layer, 0.0});
}

const std::string& Animator::CurrentState(int layer) const {
    // Static, because the function returns a reference that has to outlive the call.
    static const std::string none;
    if (layer < 0 || static_cast<size_t>(layer) >= layerStates.size()) return none;
    return layerStates[static_cast<size_t>(layer)];
}

}  // namespace platform
