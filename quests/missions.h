// The two older mission screens that are still part of the menus: the
// mission list (missions 1..20) and the mission start with its hints.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/animation.h"
#include "platform/presentation/ui.h"

// The mission list. Each entry has two children: 0 the done mark, 1 the
// current mark. Works for levels 1..20; at other levels nothing changes.
class QuestUIManager : public platform::Component {
public:
    std::array<platform::Ref<platform::SceneObject>, 20> levels;
    platform::Ref<platform::SceneObject> b1, b2, b3;  // the three layouts of the mission block
    platform::Ref<platform::Text> levelNameText;
    platform::Ref<platform::Text> t1, t2, t3;         // mission lines
    std::vector<std::string> levelNames;              // mission names (scene)

    void SetUIs();
};

// The mission start. One instance is reachable as `instance`.
class MainMenuHandler : public platform::Component {
public:
    std::array<platform::Ref<platform::SceneObject>, 3> hints;
    platform::Ref<platform::SceneObject> buttons;
    platform::Ref<platform::SceneObject> loadScreen;
    platform::Ref<platform::Animation> loadAnim;

    static platform::Ref<MainMenuHandler> instance;
    static constexpr double LOAD_DELAY = 10.0;  // s after StartQuest

    void QuestStartUI();
    void StartQuest();
    void LoadScene();

protected:
    void Start() override;
    void OnDestroy() override;
};
