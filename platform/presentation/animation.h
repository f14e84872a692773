// Animation: a legacy clip player (clips by name, played, cross-faded and
// stopped) and an animation controller (named parameters and states).
//
// Nothing is drawn headless: both keep the state a renderer would sample.
// Clip time advances with game time, from Update, measured from the game time
// of the frame a clip started in. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/animation_clip.h"
#include "platform/engine/component.h"

namespace platform {

// The legacy clip player.
class Animation : public Component {
public:
    std::vector<AnimationClip> clips;     // what it can play; later entries replace earlier ones of the same name
    std::string clip;                     // default clip, played by Play() and on enable
    bool playAutomatically = true;        // play the default clip when enabled
    WrapMode wrapMode = WrapMode::Once;   // for clips whose own mode is Default

    // Adds or replaces a clip by name.
    void AddClip(const AnimationClip& added);
    const AnimationClip* GetClip(const std::string& name) const;  // nullptr when unknown

    // Plays the default clip; false when there is none.
    bool Play();
    // Plays `name` at full weight and stops every other clip. A clip already
    // playing goes on from where it is; a stopped one starts from 0. An
    // unknown name is logged and returns false.
    bool Play(const std::string& name);
    // Fades `name` in and every other playing clip out over `fadeLength` s
    // (0 or less: Play). Faded-out clips stop when their weight reaches 0.
    bool CrossFade(const std::string& name, double fadeLength = 0.3);
    bool IsPlaying(const std::string& name) const;  // false for unknown names
    bool IsPlaying() const;                         // any clip
    void Stop();                                    // every clip, rewound
    void Stop(const std::string& name);
    double Time(const std::string& name) const;     // s since the clip (re)started; 0 when stopped
    float Weight(const std::string& name) const;    // 0..1 blend weight; 0 when stopped

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    struct State {
        bool playing = false;
        double time = 0.0;
        float weight = 0.0f;
        float target = 0.0f;
        double fadeRate = 0.0;  // weight per second; 0: jump to target
        double last = 0.0;      // s, game time the clip was last advanced to
    };
    const AnimationClip* Find(const std::string& name, const char* operation) const;
    WrapMode ModeOf(const AnimationClip& c) const;
    void Begin(State& state) const;  // starts a stopped clip from 0 at weight 0
    std::unordered_map<std::string, State> states;
};

// The animation controller: named parameters and a current state per layer.
// It records every change, for tests and front ends.
class Animator : public Component {
public:
    std::string controller;   // name of the controller asset a front end plays
    float speed = 1.0f;       // playback rate of its states, 1 = as authored

    struct Change {
        enum class Kind { Bool, Play } kind;
        std::string name;     // parameter or state
        bool value = false;   // the bool set (Bool only)
        int layer = 0;        // Play only
        double gameTime = 0;  // s, when it was made
    };
    static constexpr size_t kMaxChanges = 256;  // oldest changes are dropped beyond this

    // An empty name is logged and ignored.
    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;  // false for a parameter never set
    // Jumps to `state` on `layer` (0..), recorded; an empty name or negative layer is logged and ignored.
    void Play(const std::string& state, int layer = 0);
    const std::string& CurrentState(int layer = 0) const;  // empty before any Play on that layer
    const std::deque<Change>& Changes() const { return changes; }

private:
    void Note(Change change);
    std::unordered_map<std::string, bool> bools;
    std::vector<std::string> layerStates;
    std::deque<Change> changes;
};

}  // namespace platform
