// LoginManager: the game manager. Created once in the start scene, kept
// across every scene load; the one owner of the player state that every
// other script reads and changes.
//
// Start-up (when its component first runs): network check, the two cloud
// managers, the profile file, the account check at 0.5 s and the first scene
// at 2.5 s. Each frame it runs the follow-up work of two hand-over flags that
// asynchronous cloud work sets.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"

class LoginManager : public platform::Component {
public:
    // Scene references.
    platform::Ref<platform::SceneObject> offTr;          // offline notice, Turkish
    platform::Ref<platform::SceneObject> offEN;          // offline notice, English
    platform::Ref<platform::SceneObject> languagePanel;  // language chooser

    // The player state.
    std::string userId;
    std::string username;
    int language = 0;  // 0 not chosen, 1 Turkish, 2 English
    int level = 0;
    int hp = 0, zp = 0, sp = 0;
    int minD = 0, maxD = 0;
    int can = 0;
    int Power = 0;
    int sQuestRec = 0;
    int sQuestSayac = 0;
    int vikingind = 0;
    int noticeType = 0;
    std::string noticeName;
    std::optional<std::string> vikingDate2;  // unset until a duel is won
    std::optional<std::string> rateDate;
    int rateSayac = 0;
    int girisReklamSayac = 0;
    int rekind = 0;
    bool yeniOyuncu = false;
    bool isSoundsOn = false;
    bool isHosgShown = false;
    bool destekG = false, destekC = false, destekH = false;
    bool rekOff = false;
    std::atomic<bool> logSuccess{false};
    std::atomic<bool> isLogComplete{false};
    std::string degisname, yeniisim, degispw;
    int renameSuccesses = 0;  // renames adopted this run: screens tell their own success
    int renameRefusals = 0;   // free names the account service would not take this run
    bool lastSaveOk = true;   // the last SaveLogin reached the disk

    // Where a Delete Account request stands.
    enum class Deletion { None = 0, InProgress = 1, Refused = 2, Confirmed = 3 };
    Deletion deletion = Deletion::None;
    // The message for a deletion the service refused: Turkish for language 1, English otherwise.
    static const std::string& DeleteFailedText(int language);

    // The live game manager, or empty.
    static platform::Ref<LoginManager> instance;

    // Start-up flow.
    void Checkinternet();
    void LoadScene();
    void SelectLanguage(int ind);
    void LoginCheck();
    void NewUser();
    void SignupSuccess(bool isOk);
    void LoadingPanel();
    void Powerx();
    void StartingPanel() { yeniOyuncu = true; }
    void DeleteAccount();
    bool SaveLogin();  // false when the profile could not be written (the old file stays)
    void LoadLogin();

    // Progress, potions and rewards.
    void CheckPots();
    void GivePots(bool save);
    void UsePot(int a);
    void QuestCompleted(int ind);
    void SendUserLevel();
    void SQuestSay(bool end);

    // The potion allotment of a refill and of a main-menu entry.
    static constexpr int POTION_ALLOTMENT = 5;

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // A rename or deletion a crash interrupted (cloud/account_change.h); true
    // while it is being settled, when the start-up makes no account.
    bool ResumeAccountChange();
    void EndDeletion();
    bool settlingChange = false;
    bool changeChecked = false, keptAccountTried = false;
    bool recordRemoved = false, recordRemovalAnswered = false;
};

namespace game {
// "Zav" + a, and the login name "Zav" + a + b, for a first-time player.
std::string FirstDisplayName(int a);
std::string FirstLoginName(int a, int b);
// A fresh password from the system's secure generator: `length` letters and digits.
std::string GeneratePassword(size_t length = 20);
}  // namespace game
