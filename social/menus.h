// The menus' small behaviours: sound and language buttons, the profile card,
// name labels, the potion bag, the potion-refill and support-bonus offers
// (granted after a rewarded advertisement), the delete-account button,
// screen-shape fitting, face-the-camera labels, a link button and generic
// show/hide and placement helpers.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "game/login_manager.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

// Sound and language buttons of the menus.
class MenuHandler : public platform::Component {
public:
    platform::Ref<LoginManager> lm;
    platform::Ref<platform::SceneObject> sesA;  // sound-on icon
    platform::Ref<platform::SceneObject> sesK;  // sound-off icon

    void OpenSounds();
    void CloseSounds();
    void PlayEnglish();
    void PlayTurkish();

protected:
    void OnEnable() override;
};

// Sets the global volume from the player's sound choice when its scene starts.
class SoundsHandler : public platform::Component {
protected:
    void Start() override;
};

// The profile card: name, castles taken, level, power, damage and health.
class ProfileHandler : public platform::Component {
public:
    platform::Ref<LoginManager> lm;
    platform::Ref<platform::Text> nameText, kaleText, kale2Text, powerText, minD, maxD, HP;

protected:
    void OnEnable() override;
    void Update() override;

private:
    void Fill();
};

// Shows the player's name, each frame.
class NameText : public platform::Component {
public:
    platform::Ref<platform::Text> text;

protected:
    void Update() override;
};

// Shows "Oyundaki adın <color=lime>" + name + "</color>,", each frame.
class NameText2 : public platform::Component {
public:
    platform::Ref<platform::Text> text;

protected:
    void Update() override;
};

// The potion bag: the three counts each frame, and a hint when shown.
class HeybeHandler : public platform::Component {
public:
    platform::Ref<platform::Text> ix1, ix2, ix3;
    std::array<platform::Ref<platform::SceneObject>, 2> infos;  // 1: all three at 3; 0 otherwise
    platform::Ref<LoginManager> lm;

protected:
    void OnEnable() override;
    void Update() override;
};

// Keeps its button hidden.
class CheckElixirs : public platform::Component {
public:
    platform::Ref<platform::SceneObject> button;
    platform::Ref<platform::SceneObject> done;
    platform::Ref<LoginManager> lm;

protected:
    void Update() override;
};

// The potion-refill offer, granted after a rewarded advertisement.
class GetPots : public platform::Component {
public:
    platform::Ref<platform::SceneObject> done;  // shown once granted
    platform::Ref<platform::SceneObject> offlineTR, offlineEN;
    platform::Ref<platform::SceneObject> noadsTR, noadsEN;

    void ShowRewarded();
    void DenemeRewarded();  // the same reward at once, without an advertisement
};

// The support-bonus offers of the castle screen (critical, health, cooldown),
// each granted after a rewarded advertisement for the next castle quest.
class DestekAl : public platform::Component {
public:
    platform::Ref<platform::SceneObject> buttonG, buttonC, buttonH;
    platform::Ref<platform::SceneObject> doneG, doneC, doneH;
    platform::Ref<platform::SceneObject> rekYok;   // no advertisement available
    platform::Ref<platform::SceneObject> offline;
    int rekindex = 0;  // 1 critical, 2 health, other cooldown

    void clickAd(int ind);

protected:
    void OnEnable() override;
};

// The delete-account button.
class DeleteAccount : public platform::Component {
public:
    platform::Ref<LoginManager> lm;
    // Optional: the in-progress panel, hidden when the service refuses, and the
    // failure panel with its text, shown then.
    platform::Ref<platform::SceneObject> deleting, failed;
    platform::Ref<platform::Text> failedText;

    void DeleteAcc();

protected:
    void Start() override;
    void Update() override;

private:
    bool awaiting = false;
};

// Sizes the scene's interface canvases to the screen's shape when the scene starts.
class ScreenFitter : public platform::Component {
public:
    std::vector<platform::Ref<platform::CanvasScaler>> canvas;

    // The reference size for a width-over-height aspect ratio.
    static glm::vec2 ReferenceFor(double aspect);

protected:
    void Start() override;
};

// Keeps a label parallel to the screen: its forward follows the main camera's.
class FaceToCam : public platform::Component {
public:
    platform::Ref<platform::SceneObject> cam;

protected:
    void Start() override;
    void Update() override;
};

// Opens a web address set in the scene.
class LinkAc : public platform::Component {
public:
    std::string link;

    void Click();
};

// Shows and hides objects, at once or after 0.5 s.
class GOActivation : public platform::Component {
public:
    platform::Ref<platform::SceneObject> go;
    std::vector<platform::Ref<platform::SceneObject>> gos;

    static constexpr double DELAY = 0.5;

    void ActiveTek();
    void DeactiveTek();
    void ActiveCoklu();
    void DeactiveCoklu();
    void ActiveTek05();
    void DeactiveTek05();
    void DeactiveCoklu05();
};

// Places an object relative to its parent when enabled.
class EnemyPlacement : public platform::Component {
public:
    platform::Ref<platform::SceneObject> GO;
    glm::vec3 vec{0.0f};

protected:
    void OnEnable() override;
};
