#include "game/login_manager.h"

#include <sodium.h>

#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/db_manager.h"
#include "game/profile/profile_file.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/settings.h"
#include "platform/engine/world.h"
#include "platform/framework/variables.h"

using platform::GlobalVariables::Set;

platform::Ref<LoginManager> LoginManager::instance;

namespace game {

std::string FirstDisplayName(int a) { return "Zav" + std::to_string(a); }
std::string FirstLoginName(int a, int b) { return "Zav" + std::to_string(a) + std::to_string(b); }

std::string GeneratePassword(size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (sodium_init() < 0) return {};
    std::string out(length, 'a');
    for (char& c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

}  // namespace game

namespace {

bool Online() {
    return platform::Application::InternetReachability() != platform::NetworkReachability::NotReachable;
}

bool TurkishSystem() { return platform::Application::GetSystemLanguage() == platform::SystemLanguage::Turkish; }

void Show(const platform::Ref<platform::SceneObject>& object, bool shown) {
    if (platform::SceneObject* o = object.Get()) o->SetActive(shown);
}

// Hands a password found in an old profile file to protected storage.
class CredentialSink final : public profile::PasswordSink {
public:
    bool StorePassword(std::string_view password) override {
        auto& store = cloud::Services().credentials;
        return store && store->Store(password);
    }
};

}  // namespace

// ---------------------------------------------------------------- start-up

void LoginManager::Start() {
    if (!Online()) {
        Show(TurkishSystem() ? offTr : offEN, true);
        return;
    }
    AuthManager::Instance();
    DBManager::Instance();
    if (LoginManager* older = instance.Get(); older && older != this) GetWorld().Destroy(older->Owner());
    instance = platform::Ref<LoginManager>(this);
    GetWorld().KeepAcrossLoads(Owner());
    yeniOyuncu = true;
    isSoundsOn = true;
    if (auto& ads = cloud::Services().ads) ads->Initialize();
    Invoke("LoginCheck", [this] { LoginCheck(); }, 0.5);
    LoadLogin();
    Invoke("LoadScene", [this] { LoadScene(); }, 2.5);
}

void LoginManager::OnDestroy() {
    if (instance.Get() == this) instance.Reset();
}

void LoginManager::Checkinternet() {
    Show(offTr, false);
    Show(offEN, false);
    if (Online())
        GetWorld().LoadScene("StartingScene");
    else
        Show(TurkishSystem() ? offTr : offEN, true);
}

void LoginManager::LoadScene() {
    if (language == 2) {
        Set("Language", 2);
        GetWorld().LoadScene("Main Menu EN");
    } else if (language == 1) {
        Set("Language", 1);
        GetWorld().LoadScene("Main Menu");
    } else if (TurkishSystem()) {
        SelectLanguage(1);
    } else if (platform::Application::GetSystemLanguage() == platform::SystemLanguage::English) {
        SelectLanguage(2);
    } else {
        Show(languagePanel, true);
    }
}

void LoginManager::SelectLanguage(int ind) {
    language = ind == 1 ? 1 : 2;
    Set("Language", language);
    SaveLogin();
    GetWorld().LoadScene(language == 1 ? "Main Menu" : "Main Menu EN");
}

void LoginManager::LoginCheck() {
    AuthManager* auth = AuthManager::Instance();
    platform::AuthService* service = auth ? auth->Service() : nullptr;
    if (service && service->CurrentUser()) return;
    NewUser();
}

void LoginManager::NewUser() {
    AuthManager* auth = AuthManager::Instance();
    if (!auth) return;
    platform::AuthService* service = auth->Service();
    if (!service || service->CurrentUser() || auth->SignupInFlight()) return;
    if (platform::Settings::HasKey("username")) {
        auth->regUserName = platform::Settings::GetString("username");
        auth->passwordIP = platform::Settings::GetString("password");
        auth->Signup();
        return;
    }
    const int a = platform::Random::Range(1, 10000);
    const int b = platform::Random::Range(1, 10000);
    username = game::FirstDisplayName(a);
    auth->userNameIP = username;
    auth->regUserName = game::FirstLoginName(a, b);
    auth->passwordIP = game::GeneratePassword();
    if (auto& store = cloud::Services().credentials) {
        if (!store->Store(auth->passwordIP)) platform::Log::Error("the account password could not be kept in protected storage");
    }
    auth->Signup();
    yeniOyuncu = true;
}

void LoginManager::Update() {
    if (logSuccess.exchange(false)) LoadingPanel();
    if (isLogComplete.exchange(false)) NewUser();
}

void LoginManager::SignupSuccess(bool isOk) {
    if (!isOk) return;
    logSuccess = true;
    ++renameSuccesses;
    username = degisname;
    if (AuthManager* auth = AuthManager::Instance()) {
        auth->userNameIP = degisname;
        auth->regUserName = yeniisim;
        // The password stays as it is: no screen offers a new one with a rename.
    }
    SaveLogin();
}

void LoginManager::LoadingPanel() { Powerx(); }

void LoginManager::Powerx() {
    if (DBManager* db = DBManager::Instance()) db->Powerx();
}

void LoginManager::DeleteAccount() {
    AuthManager* auth = AuthManager::Instance();
    DBManager* db = DBManager::Instance();
    if (auth) {
        auth->eskiName = username;
        auth->eskiUser = auth->AccountEmail();
        auth->eskPw = auth->ServicePassword();
    }
    if (db) db->DeleteAccount();
    Invoke("ReAuthDelete", [] {
        if (AuthManager* a = AuthManager::Instance()) a->ReAuthDelete();
    }, 1.0);
    Invoke("DeleteAccountEnd", [this] {
        if (AuthManager* a = AuthManager::Instance())
            if (platform::AuthService* s = a->Service()) s->SignOut();
        yeniOyuncu = true;
        userId.clear();
        SaveLogin();
        GetWorld().LoadScene("StartingScene");
    }, 4.0);
}

// ---------------------------------------------------------------- profile file

void LoginManager::SaveLogin() {
    AuthManager* auth = AuthManager::Instance();
    SaveKull record;
    record.savedUsername = auth ? auth->userNameIP : username;
    record.savedEmail = auth ? auth->regUserName : std::string();
    record.userid = userId;
    record.vikingDate2 = vikingDate2;
    record.rateDate = rateDate;
    record.yeniOyuncus = yeniOyuncu;
    record.isSoundsOnS = isSoundsOn;
    record.girisRekSayac = girisReklamSayac;
    record.rateSayac = rateSayac;
    record.language = language;
    record.rekind = rekind;
    profile::Save(platform::DataFolder::Path(), record);
    if (auth && !auth->passwordIP.empty()) {
        if (auto& store = cloud::Services().credentials) store->Store(auth->passwordIP);
    }
}

void LoginManager::LoadLogin() {
    CredentialSink sink;
    std::optional<SaveKull> record = profile::Load(platform::DataFolder::Path(), &sink);
    if (!record) return;
    userId = record->userid.value_or("");
    vikingDate2 = record->vikingDate2;
    rateDate = record->rateDate;
    yeniOyuncu = record->yeniOyuncus;
    isSoundsOn = record->isSoundsOnS;
    girisReklamSayac = record->girisRekSayac;
    rateSayac = record->rateSayac;
    language = record->language;
    rekind = record->rekind;
    if (AuthManager* auth = AuthManager::Instance()) {
        auth->userNameIP = record->savedUsername.value_or("");
        auth->regUserName = record->savedEmail.value_or("");
        if (record->savedPassword && !record->savedPassword->empty()) {
            auth->passwordIP = *record->savedPassword;
        } else {
            auto& store = cloud::Services().credentials;
            auth->passwordIP = store ? store->Load().value_or("") : std::string();
        }
    }
}

// ---------------------------------------------------------------- progress and rewards

void LoginManager::CheckPots() {
    Set("HealPot", hp);
    Set("ZerkPot", zp);
    Set("SteadyPot", sp);
    Set("MaxD", maxD);
    Set("MinD", minD);
    Set("Can", can);
}

void LoginManager::GivePots(bool save) {
    hp = zp = sp = POTION_ALLOTMENT;
    Set("HealPot", hp);
    Set("ZerkPot", zp);
    Set("SteadyPot", sp);
    rekind = 0;
    SaveLogin();
    if (save)
        if (DBManager* db = DBManager::Instance()) db->AddPots();
}

void LoginManager::UsePot(int a) {
    DBManager* db = DBManager::Instance();
    if (a == 2) {
        --zp;
        if (db) db->SetZP();
    } else if (a == 1) {
        --hp;
        if (db) db->SetHP();
    } else {
        --sp;
        if (db) db->SetSP();
    }
}

void LoginManager::QuestCompleted(int ind) {
    if (ind < 1 || ind > 6) return;
    DBManager* db = DBManager::Instance();
    if (db) db->AddNotice(19 + ind, username);
    switch (ind) {
        case 1: maxD += 10; Set("MaxD", maxD); break;
        case 2: minD += 10; Set("MinD", minD); break;
        case 3: can += 100; Set("Can", can); break;
        case 4: maxD += 10; minD += 10; Set("MaxD", maxD); Set("MinD", minD); break;
        case 5: maxD += 20; minD += 20; Set("MaxD", maxD); Set("MinD", minD); break;
        default: can += 500; Set("Can", can); break;
    }
    if (db) db->SetDaily(ind);
}

void LoginManager::SendUserLevel() {
    ++level;
    DBManager* db = DBManager::Instance();
    if (level % 5 == 0 && db) db->AddNotice(level / 5, username);
    Set("Level", level);
    if (db) db->SendLevel();
}

void LoginManager::SQuestSay(bool end) {
    if (!end) {
        ++sQuestSayac;
        return;
    }
    if (sQuestSayac > sQuestRec)
        if (DBManager* db = DBManager::Instance()) db->SetT();
}
