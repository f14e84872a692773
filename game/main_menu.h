// The main menu's entry step, the castle quest's start step and the reward
// that follows a rewarded advertisement.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

// On the main menu: 1 s after it opens, copies the player state into the
// global variables and shows the version, offline, welcome or rating panel.
class VariableHandler : public platform::Component {
public:
    platform::Ref<platform::SceneObject> updatePanel;
    platform::Ref<platform::SceneObject> offlinePanel;
    platform::Ref<platform::SceneObject> hosgPanel;    // first-time welcome
    platform::Ref<platform::SceneObject> hosgPanel2;   // welcome back
    platform::Ref<platform::SceneObject> puanlaPanel;  // rating prompt
    std::string version;                               // this build's version text

    void Startt();
    void ClickRate();
    void SendFatih();
    void ListenNotice();
    void SendNotice();

protected:
    void Start() override;
};

// In each castle quest scene: applies the support bonuses taken on the castle
// screen, then starts the quest's scripts.
class CheckT : public platform::Component {
public:
    platform::Ref<platform::SceneObject> trig1;

protected:
    void Start() override;
};

namespace game {
// The reward after a rewarded advertisement: the video when one is ready
// (granting on success), else the offline notice, else a second request after
// a missed video is granted at once, else the no-advertisement notice.
void RewardAfterAdvert(platform::SceneObject* offlineNotice, platform::SceneObject* noAdvertNotice,
                       std::function<void()> grant);
}  // namespace game
