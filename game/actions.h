// The game's own actions for the scenes' visual scripts. Each does its work
// in its instant step and reports itself done at once. Registered by name
// (RegisterGameActions) so authored content can use them.
#pragma once

#include <string>

#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/framework/action.h"

namespace Korvane::Core {

// Plays the clip `animName` on the clip player of `go`.
class ActionAnim : public platform::ActionBase<ActionAnim> {
public:
    platform::Ref<platform::SceneObject> go;
    std::string animName;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Starts the notice listener. `ind` is not used.
class OpenNotice : public platform::ActionBase<OpenNotice> {
public:
    int ind = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Plays the particle effect on `part`.
class PlayParticle : public platform::ActionBase<PlayParticle> {
public:
    platform::Ref<platform::SceneObject> part;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Writes `example` to the log. Its routine form would save the profile, but a
// list runs it only for actions whose instant step is not done: in action
// lists this action only logs.
class SavePlayerStats : public platform::ActionBase<SavePlayerStats> {
public:
    int example = 0;
    bool InstantExecute(platform::SceneObject* target) override;
    platform::Routine Execute(platform::Ref<platform::SceneObject> target) override;
};

// Records the player as a conqueror.
class SendFati : public platform::ActionBase<SendFati> {
public:
    bool InstantExecute(platform::SceneObject* target) override;
};

// Level-up. `ind` is not used.
class SendLevel : public platform::ActionBase<SendLevel> {
public:
    int ind = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Broadcasts a notice of type `ind` for the player's name.
class SendNoticeQ : public platform::ActionBase<SendNoticeQ> {
public:
    int ind = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

// 30: rekind = 30; other non-zero: rekind + ind; both save the profile. 0: nothing.
class ShowintAd : public platform::ActionBase<ShowintAd> {
public:
    int ind = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Raid kill counting: an enemy down (false) or the raid over (true).
class SQuestSayac : public platform::ActionBase<SQuestSayac> {
public:
    bool end = false;
    bool InstantExecute(platform::SceneObject* target) override;
};

// One potion used: 1 healing, 2 berserk, anything else steadiness.
class UsePot : public platform::ActionBase<UsePot> {
public:
    int ind = 0;
    bool InstantExecute(platform::SceneObject* target) override;
};

// Registers the actions above under their names; a second call does nothing.
void RegisterGameActions();

}  // namespace Korvane::Core
