// SigninManager: the profile area's two forms. Rename gives the account a
// display name of the player's choice; log-in switches to another existing
// account by its name and password. Outcomes show in a message panel after
// fixed delays, in the player's language.
#pragma once

#include <array>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene_object.h"
#include "platform/presentation/ui.h"

class AuthManager;
class DBManager;
class LoginManager;

class SigninManager : public platform::Component {
public:
    // Scene references.
    platform::Ref<platform::InputField> u1;  // rename: the new name
    platform::Ref<platform::InputField> u2;  // log-in: the name
    platform::Ref<platform::InputField> p2;  // log-in: the password
    platform::Ref<platform::SceneObject> uyariPanel;
    platform::Ref<platform::Text> uyariText;
    std::array<platform::Ref<platform::SceneObject>, 3> uyariGOs;  // 0 in progress, 1 success, 2 failure
    platform::Ref<platform::SceneObject> done, back2, fail, back;

    // Run-time state.
    LoginManager* lm = nullptr;
    AuthManager* auth = nullptr;
    DBManager* DB = nullptr;
    bool isOffline = false;
    int uyariindex = 0;

    void ChangeName();
    void Login();
    void UyariAc(int a);
    void UyariAc2();
    void LogSuccessCheck();
    void LogSuccessCheck2();
    void UyariKapa();

    // Message codes 0..6 of the panel; 7: the account service refused the
    // log-in; 8: it refused to move the account to a free name.
    static constexpr int LOGIN_REFUSED = 7;
    static constexpr int RENAME_REFUSED = 8;
    static const std::string& MessageText(int code, int language);

protected:
    void Start() override;

private:
    // This screen's own record of its requests (the manager's hand-over flag
    // is consumed by the manager in the next frame).
    bool renameReachedCheck = false;
    int renameSuccessesBefore = 0;
    int renameRefusalsBefore = 0;
    int recordReadsBefore = 0;
};
