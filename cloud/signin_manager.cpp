/*
 * Runs a rename and an account switch as timed requests whose outcome is looked up later instead
 * of being returned. ChangeName and Login show the in-progress text, schedule a check four seconds
 * ahead, validate the input and hand the request to DBManager or AuthManager. The check compares
 * the current state with what was noted or reset at the start, so that an earlier attempt's
 * outcome is not reported, and passes a message code to UyariAc. That method holds back every code
 * but 0 for another four seconds, so a checked result shows about eight seconds after the request
 * and an early refusal after about four.
 */
#include "cloud/signin_manager.h"

#include "cloud/auth_manager.h"
#include "cloud/db_manager.h"
#include "cloud/names.h"
#include "game/login_manager.h"
#include "platform/engine/application.h"
#include "platform/framework/variables.h"

namespace {

bool Online() {
    return platform::Application::InternetReachability() != platform::NetworkReachability::NotReachable;
}

void SetShown(const platform::Ref<platform::SceneObject>& object, bool shown) {
    if (platform::SceneObject* o = object.Get()) o->SetActive(shown);
}

}  // namespace

// The code is the index into both tables, so a new message needs an entry at the same place in
// each and a higher bound than RENAME_REFUSED. An unknown code yields the static empty string,
// since the function returns a reference.
const std::string& SigninManager::MessageText(int code, int language) {
    static const std::array<std::string, 9> turkish = {
        "İsim değiştiriliyor...",
        "İsim değişikliği başarılı!",
        "Bu kullanıcı adı alınmış,\nfarklı bir adla tekrar deneyin...",
        "Lütfen isim kısmını boş bırakmayın.",
        "Lütfen şifre kısmını boş bırakmayın.",
        "Zaten bu ismi kullanıyorsunuz,\nlütfen farklı bir isim belirleyin...",
        "İnternet bağlantınız yok,\nlütfen internet bağlantınızı açın\nve tekrar deneyin....",
        "Giriş yapılamadı,\nisim veya şifre hatalı...",
        "İsim değiştirilemedi,\nlütfen daha sonra tekrar deneyin...",
    };
    static const std::array<std::string, 9> english = {
        "Changing username...",
        "Name changed successfully!",
        "This name has been taken already,\ntry with another name...",
        "Fill the username field.",
        "Fill the password field.",
        "You are using this name already,\ntry with a new user name...",
        "No internet connection,\nopen your connection and\nve try again....",
        "Could not log in,\nthe name or the password is wrong...",
        "The name could not be changed,\nplease try again later...",
    };
    static const std::string none;
    if (code < 0 || code > RENAME_REFUSED) return none;
    return (language == 1 ? turkish : english)[static_cast<size_t>(code)];
}

void SigninManager::Start() {
    // LoginManager may still be null here; ChangeName and Login look it up again, whereas auth and
    // DB are fetched only at this point.
    lm = LoginManager::instance.Get();
    auth = AuthManager::Instance();
    DB = DBManager::Instance();
}

void SigninManager::UyariAc(int a) {
    SetShown(uyariPanel, false);
    for (auto& icon : uyariGOs) SetShown(icon, false);
    uyariindex = a;
    // A result still waiting from an earlier call must not fire, or it would replace the new
    // message before its own delay has passed.
    CancelInvoke("UyariAc2");
    if (a == 0) {
        if (platform::Text* t = uyariText.Get()) t->text = MessageText(0, lm ? lm->language : 0);
    } else {
        Invoke("UyariAc2", [this] { UyariAc2(); }, 4.0);
    }
    SetShown(uyariPanel, true);
}

void SigninManager::UyariAc2() {
    // Codes 2 to 8 share the failure icon at index 2, while the text below still uses the full
    // code.
    SetShown(uyariGOs[static_cast<size_t>(std::min(uyariindex, 2))], true);
    if (platform::Text* t = uyariText.Get()) t->text = MessageText(uyariindex, lm ? lm->language : 0);
    if (uyariindex == 1) {
        SetShown(done, true);
        SetShown(back2, true);
    } else if (uyariindex >= 2) {
        SetShown(fail, true);
        SetShown(back, true);
    }
}

void SigninManager::UyariKapa() {
    if (platform::SceneObject* p = uyariPanel.Get(); p && p->ActiveSelf()) p->SetActive(false);
}

void SigninManager::ChangeName() {
    if (!lm) lm = LoginManager::instance.Get();
    UyariAc(0);
    // Cleared before any early return, so that the check scheduled next leaves the message of a
    // stopped attempt in place.
    renameReachedCheck = false;
    Invoke("LogSuccessCheck2", [this] { LogSuccessCheck2(); }, 4.0);
    if (!Online()) {
        isOffline = true;
        UyariAc(6);
        return;
    }
    isOffline = false;
    if (!lm) return;
    const std::string typed = u1 ? u1->Text() : std::string();
    lm->degisname = typed;
    if (typed.empty()) {
        UyariAc(3);
        return;
    }
    if (typed == lm->username) {
        UyariAc(5);
        return;
    }
    lm->yeniisim = cloud::NormaliseLoginName(typed, lm->language);
    renameReachedCheck = true;
    // Noted before UserCheck starts, so that any success or refusal it leads to raises a counter
    // above these values.
    renameSuccessesBefore = lm->renameSuccesses;
    renameRefusalsBefore = lm->renameRefusals;
    if (DB) DB->UserCheck(typed);
}

void SigninManager::LogSuccessCheck2() {
    if (!renameReachedCheck) return;  // stopped early: its own message stands
    if (DB && DB->renameInFlight) {
        // The name was free and the account service is still moving the e-mail.
        Invoke("LogSuccessCheck2", [this] { LogSuccessCheck2(); }, 0.25);
        return;
    }
    // With the request settled, the counters decide: a higher success count wins, then a higher
    // refusal count, and if neither has moved the name is reported as taken.
    renameReachedCheck = false;
    if (lm && lm->renameSuccesses > renameSuccessesBefore)
        UyariAc(1);
    else if (lm && lm->renameRefusals > renameRefusalsBefore)
        UyariAc(RENAME_REFUSED);
    else
        UyariAc(2);
}

void SigninManager::Login() {
    if (!lm) lm = LoginManager::instance.Get();
    UyariAc(0);
    if (auth) {
        // Keeps the current credentials before the new ones overwrite them further down.
        auth->eskiUser = auth->regUserName;
        auth->eskPw = auth->passwordIP;
        // Reset so that the later check cannot read a previous log-in's outcome; after an early
        // return it stays None and the check shows nothing.
        auth->lastLogin = AuthManager::LoginOutcome::None;
    }
    recordReadsBefore = DB ? DB->recordReads : 0;
    Invoke("LogSuccessCheck", [this] { LogSuccessCheck(); }, 4.0);
    if (!Online()) {
        isOffline = true;
        UyariAc(6);
        return;
    }
    isOffline = false;
    if (!auth || !lm) return;
    const std::string typed = u2 ? u2->Text() : std::string();
    const std::string password = p2 ? p2->Text() : std::string();
    auth->userNameIP = typed;
    const std::string login = cloud::NormaliseLoginName(typed, lm->language);
    int refusal = 0;
    // Tests the normalised form, so a name made only of dropped characters, such as "()", counts
    // as empty too. The first matching rule sets the code.
    if (login.empty())
        refusal = 3;
    else if (password.empty())
        refusal = 4;
    else if (typed == lm->username)
        refusal = 5;
    if (refusal) {
        // Undoes the assignment made above; regUserName and passwordIP have not been touched yet.
        auth->userNameIP = lm->username;
        UyariAc(refusal);
        return;
    }
    auth->passwordIP = password;
    auth->regUserName = login;
    auth->Login();
    if (platform::InputField* f = u2.Get()) f->SetText("");
    if (platform::InputField* f = p2.Get()) f->SetText("");
}

void SigninManager::LogSuccessCheck() {
    if (!auth || !lm) return;
    // Success also needs a record read newer than the request, because the steps below work on the
    // player state, and lm->level would otherwise still be the previous account's.
    if (auth->lastLogin == AuthManager::LoginOutcome::Succeeded && DB && DB->recordReads > recordReadsBefore) {
        lm->SaveLogin();
        lm->CheckPots();
        // The switched-to account's level too: the castle and duel screens read it from "Level".
        platform::GlobalVariables::Set("Level", lm->level);
        UyariAc(1);
    } else if (auth->lastLogin == AuthManager::LoginOutcome::Refused) {
        UyariAc(LOGIN_REFUSED);
    }
}
