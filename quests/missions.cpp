/*
 * Fills the mission list from the player's level and runs the mission start, from its hint to the
 * delayed load of the mission's scene. Both screens ask the game manager for the level each time
 * they need it and keep no copy. StartQuest only plays the animation and sets the timer; LoadScene
 * does the switch.
 */
#include "quests/missions.h"

#include "game/login_manager.h"
#include "quests/screen_support.h"

using quests::SetShown;
using quests::SetText;

namespace {

// Without a manager the level is 0, which SetUIs rejects and for which no hint is shown.
int PlayerLevel() {
    const LoginManager* lm = quests::Manager();
    return lm ? lm->level : 0;
}

void SetChildShown(platform::SceneObject& entry, size_t child, bool shown) {
    if (child < entry.ChildCount()) entry.Child(child).SetActive(shown);
}

}  // namespace

void QuestUIManager::SetUIs() {
    const int level = PlayerLevel();
    if (level < 1 || level > static_cast<int>(levels.size())) return;
    for (size_t i = 0; i < levels.size(); ++i) {
        platform::SceneObject* entry = levels[i].Get();
        if (!entry) continue;
        const int index = static_cast<int>(i);
        // At level 5 entries 0 to 4 are marked done and entry 5 current. At level 20 all are done
        // and none is current.
        SetChildShown(*entry, 0, index < level);
        SetChildShown(*entry, 1, index == level);
    }
    // A name the scene did not supply reads as empty.
    auto name = [&](int index) {
        return index >= 0 && index < static_cast<int>(levelNames.size()) ? levelNames[static_cast<size_t>(index)]
                                                                         : std::string();
    };
    SetText(levelNameText, "''" + name(level - 1) + "''");
    if (level == 20) {
        SetShown(b1, false);
        SetShown(b2, false);
        SetShown(b3, true);
        SetText(t1, "");
        SetText(t2, "");
        SetText(t3, "");
    } else if (level == 1) {
        SetShown(b1, true);
        SetShown(b2, false);
        SetShown(b3, false);
        SetText(t1, "1. Görev: Kaleye Giriş");
        SetText(t2, "2. Görev: Sığınak");
        SetText(t3, "3. Görev: Haydutlar");
    } else {
        SetShown(b1, false);
        SetShown(b3, false);
        SetShown(b2, true);
        // Line number n goes with levelNames[n]: level 5 lists missions 4, 5 and 6. At level 19
        // the third line asks for index 20, which reads as empty if the scene supplied only 20
        // names.
        SetText(t1, std::to_string(level - 1) + ". Görev: " + name(level - 1));
        SetText(t2, std::to_string(level) + ". Görev: " + name(level));
        SetText(t3, std::to_string(level + 1) + ". Görev: " + name(level + 1));
    }
}

platform::Ref<MainMenuHandler> MainMenuHandler::instance;

void MainMenuHandler::Start() { instance = platform::Ref<MainMenuHandler>(this); }

void MainMenuHandler::OnDestroy() {
    // Clears the reference only if it still points here, so a newer handler that has already
    // registered is kept.
    if (instance.Get() == this) instance.Reset();
}

void MainMenuHandler::QuestStartUI() {
    SetShown(loadScreen, false);
    SetShown(buttons, true);
    for (const auto& hint : hints) SetShown(hint, false);
    const int level = PlayerLevel();
    // Hints exist for levels 1 to 3 only, at index level - 1; higher levels show none.
    if (level >= 1 && level <= static_cast<int>(hints.size())) SetShown(hints[static_cast<size_t>(level - 1)], true);
}

void MainMenuHandler::StartQuest() {
    if (platform::Animation* anim = loadAnim.Get()) anim->Play("QuestStarting");
    Invoke("LoadScene", [this] { LoadScene(); }, LOAD_DELAY);
}

// The level is read when the delay ends, not when StartQuest was called.
void MainMenuHandler::LoadScene() { quests::Load(*this, std::to_string(PlayerLevel())); }
