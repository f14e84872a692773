/*
 * Brings the player from start-up to a signed-in account and keeps the profile that belongs to it.
 * Start loads the profile, then the delayed LoginCheck settles a rename or deletion that was cut
 * short, accepts a user already signed in, or turns to NewUser. A note on disk carries an
 * unfinished account change over to the next start-up. Service answers arrive in callbacks that
 * hold a Ref and give up when the manager is gone. Potion, quest and level changes are made in the
 * fields here first and then handed to DBManager.
 */
#include "game/login_manager.h"

#include <sodium.h>

#include "cloud/account_change.h"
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

// The manager in charge. Start sets it, and stays out of it when there is no network.
platform::Ref<LoginManager> LoginManager::instance;

namespace game {

std::string FirstDisplayName(int a) { return "Zav" + std::to_string(a); }
// With a = 12 and b = 345 the login name is "Zav12345", while the display name for the same a is
// "Zav12".
std::string FirstLoginName(int a, int b) { return "Zav" + std::to_string(a) + std::to_string(b); }

// Draws each character from the 62 letters and digits with libsodium's generator. The result is
// empty when the library cannot start, so an empty string means failure.
std::string GeneratePassword(size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // sodium_init may be called repeatedly: it returns 1 when already initialised, and only a
    // negative result is a failure.
    if (sodium_init() < 0) return {};
    std::string out(length, 'a');
    // randombytes_uniform picks each index with equal chance, which a plain remainder would not.
    // The minus one leaves out the terminating zero of the array.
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
    // True only when a credential store exists and took the password, so the profile loader can
    // tell whether it has been handed over.
    bool StorePassword(std::string_view password) override {
        auto& store = cloud::Services().credentials;
        return store && store->Store(password);
    }
};

}  // namespace

// ---------------------------------------------------------------- start-up

void LoginManager::Start() {
    // Offline, nothing is set up or scheduled: only the notice in the system's language is shown.
    // Checkinternet loads the starting scene once there is a network.
    if (!Online()) {
        Show(TurkishSystem() ? offTr : offEN, true);
        return;
    }
    // Both managers are asked for before LoadLogin, which puts the loaded names and password into
    // AuthManager.
    AuthManager::Instance();
    DBManager::Instance();
    // The newest manager wins. The older one was kept across scene loads and would otherwise go on
    // running beside this one.
    if (LoginManager* older = instance.Get(); older && older != this) GetWorld().Destroy(older->Owner());
    instance = platform::Ref<LoginManager>(this);
    GetWorld().KeepAcrossLoads(Owner());
    // Defaults for a first start; LoadLogin overwrites them when a profile exists.
    yeniOyuncu = true;
    isSoundsOn = true;
    if (auto& ads = cloud::Services().ads) ads->Initialize();
    // Only scheduled here, so LoadLogin below runs first. LoginCheck needs the loaded userId to
    // match an account change note with this profile.
    Invoke("LoginCheck", [this] { LoginCheck(); }, 0.5);
    LoadLogin();
    // Waits for the longer delay because it leaves the scene; the language it goes by was loaded
    // above.
    Invoke("LoadScene", [this] { LoadScene(); }, 2.5);
}

void LoginManager::OnDestroy() {
    // A replaced manager can be destroyed after its successor took over, so the reference is
    // cleared only if it still points here.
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
    // A saved choice comes before the system language: 2 is English, 1 is Turkish, and any other
    // value means none was made yet.
    if (language == 2) {
        Set("Language", 2);
        GetWorld().LoadScene("Main Menu EN");
    } else if (language == 1) {
        Set("Language", 1);
        GetWorld().LoadScene("Main Menu");
    } else if (TurkishSystem()) {
        // Going through SelectLanguage also saves the choice, so the next start takes one of the
        // branches above.
        SelectLanguage(1);
    } else if (platform::Application::GetSystemLanguage() == platform::SystemLanguage::English) {
        SelectLanguage(2);
    } else {
        Show(languagePanel, true);
    }
}

void LoginManager::SelectLanguage(int ind) {
    // Anything but 1 counts as English, so the field cannot take a value that LoadScene would read
    // as no choice.
    language = ind == 1 ? 1 : 2;
    Set("Language", language);
    SaveLogin();
    GetWorld().LoadScene(language == 1 ? "Main Menu" : "Main Menu EN");
}

void LoginManager::LoginCheck() {
    // True means the note decides this start-up: either the account is still signed in, or a
    // callback will call NewUser if one is needed.
    if (ResumeAccountChange()) return;
    AuthManager* auth = AuthManager::Instance();
    platform::AuthService* service = auth ? auth->Service() : nullptr;
    if (service && service->CurrentUser()) return;
    NewUser();
}

// Signs in to the kept account if there is one, and otherwise creates a new one. It may be called
// repeatedly: the guards stop it while a user is signed in, a sign-up is running or an account
// change is being settled.
void LoginManager::NewUser() {
    AuthManager* auth = AuthManager::Instance();
    if (!auth || ResumeAccountChange() || settlingChange) return;
    platform::AuthService* service = auth->Service();
    if (!service || service->CurrentUser() || auth->SignupInFlight()) return;
    // A player whose session was lost (it expired, or its file went) signs in
    // again with the kept login name and password; an account is made only
    // when the service says they are not an account's.
    if (!keptAccountTried && !userId.empty() && !auth->regUserName.empty() && !auth->passwordIP.empty()) {
        // Set before asking, so that the call back into NewUser on a refusal goes on to the
        // sign-up instead of asking again.
        keptAccountTried = true;
        settlingChange = true;
        platform::Ref<LoginManager> self(this);
        // WhichLogin answers with the index of the login that worked, -1 when the service refuses
        // them all, and -2 when it could not be asked.
        auth->WhichLogin({auth->AccountEmail()}, [self](int which) {
            LoginManager* lm = self.Get();
            if (!lm) return;
            if (which == -2) {
                platform::Log::Error("The account service could not be asked about the kept account; no new account is made");
                return;  // stays settling: this run makes no account
            }
            // Must be lowered before NewUser is called, which returns at once while it is set.
            lm->settlingChange = false;
            if (which == -1) lm->NewUser();
        });
        return;
    }
    // The new credentials replace the kept ones only once the service has made
    // the account (SignupAs): a sign-up that fails loses nothing.
    platform::Ref<LoginManager> self(this);
    // Marks the player as new and saves the profile, but only after the service has made the
    // account.
    auto created = [self] {
        if (LoginManager* lm = self.Get()) {
            lm->yeniOyuncu = true;
            lm->SaveLogin();
        }
    };
    // A login name already in the settings is used with its stored password; random credentials
    // are made only without one.
    if (platform::Settings::HasKey("username")) {
        auth->SignupAs(auth->userNameIP, platform::Settings::GetString("username"), platform::Settings::GetString("password"),
                       created);
        return;
    }
    const int a = platform::Random::Range(1, 10000);
    const int b = platform::Random::Range(1, 10000);
    auth->SignupAs(game::FirstDisplayName(a), game::FirstLoginName(a, b), game::GeneratePassword(), created);
}

void LoginManager::Update() {
    // exchange reads and clears the flag in one step, so a signal raised from another thread is
    // handled once, here in the frame update.
    if (logSuccess.exchange(false)) LoadingPanel();
    if (isLogComplete.exchange(false)) NewUser();
}

void LoginManager::SignupSuccess(bool isOk) {
    // A failed rename changes nothing: the new names wait in degisname and yeniisim and become
    // current only below.
    if (!isOk) return;
    logSuccess = true;
    ++renameSuccesses;
    username = degisname;
    if (AuthManager* auth = AuthManager::Instance()) {
        // AuthManager's names are changed before SaveLogin, because that is where SaveLogin takes
        // them from.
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

const std::string& LoginManager::DeleteFailedText(int language) {
    static const std::string turkish = "Hesap silinemedi,\nhesabın ve ilerlemen yerinde.\nLütfen daha sonra tekrar deneyin...";
    static const std::string english = "The account could not be deleted,\nyour account and progress are kept.\nPlease try again later...";
    return language == 1 ? turkish : english;
}

void LoginManager::DeleteAccount() {
    // A deletion may start from None, or again after Refused. Confirmed still counts as running,
    // because EndDeletion has not cleaned up yet.
    if (deletion == Deletion::InProgress || deletion == Deletion::Confirmed) return;
    AuthManager* auth = AuthManager::Instance();
    if (!auth || userId.empty()) {
        platform::Log::Error("The account was not deleted: no account is signed in");
        deletion = Deletion::Refused;
        return;
    }
    auth->eskiName = username;
    auth->eskiUser = auth->AccountEmail();
    auth->eskPw = auth->ServicePassword();
    cloud::AccountChange change;
    change.kind = cloud::AccountChange::Kind::Delete;
    change.userId = userId;
    change.login = auth->regUserName;
    // The note must be on disk before the service is asked. Without it, a crash after the deletion
    // would leave the next start-up unaware of it, so a failed write stops here.
    if (!cloud::WriteAccountChange(change)) {
        deletion = Deletion::Refused;
        return;
    }
    // Nothing is removed until the service has deleted the account: a refused
    // deletion leaves the player signed in to it with the record whole.
    deletion = Deletion::InProgress;
    recordRemoved = false;
    // Copied, so the delayed steps keep to the account the deletion was asked for even if the
    // member changes.
    const std::string uid = userId;
    Invoke("ReAuthDelete", [this, uid] {
        AuthManager* a = AuthManager::Instance();
        if (!a) {
            cloud::ClearAccountChange();
            deletion = Deletion::Refused;
            return;
        }
        platform::Ref<LoginManager> self(this);
        // Only a yes from the service leads to the removal of the record. A no clears the note and
        // leaves the account as it was.
        a->DeleteConfirmed([self, uid](bool ok) {
            LoginManager* lm = self.Get();
            if (!lm) return;
            if (!ok) {
                cloud::ClearAccountChange();
                lm->deletion = Deletion::Refused;
                platform::Log::Error("The account was not deleted: the account service refused; nothing was removed");
                return;
            }
            // Set before the record is touched. EndDeletion waits for this and for the answer
            // about the record.
            lm->deletion = Deletion::Confirmed;
            DBManager* db = DBManager::Instance();
            auto removed = [self](bool done) {
                if (LoginManager* m = self.Get()) {
                    m->recordRemoved = done;
                    // A failed removal counts as answered too, so the player is not kept waiting;
                    // recordRemoved stays false and the note remains.
                    m->recordRemovalAnswered = true;
                }
            };
            if (db)
                db->RemoveRecord(uid, removed);
            else
                removed(false);
        });
    }, 1.0);
    // The first look comes three seconds after the request at one second, and EndDeletion then
    // repeats itself until there is an outcome.
    Invoke("DeleteAccountEnd", [this] { EndDeletion(); }, 4.0);
}

void LoginManager::EndDeletion() {
    // A refusal ends the waiting with the player still signed in. The state stays Refused, from
    // which DeleteAccount can be called again.
    if (deletion == Deletion::Refused) return;
    if (deletion != Deletion::Confirmed || !recordRemovalAnswered) {
        Invoke("DeleteAccountEnd", [this] { EndDeletion(); }, 0.25);  // the service has not answered yet
        return;
    }
    if (AuthManager* a = AuthManager::Instance())
        if (platform::AuthService* s = a->Service()) s->SignOut();
    yeniOyuncu = true;
    // Cleared before saving, so that the profile on disk forgets the account. If the note
    // survives, the next start-up sees that the ids differ and has only the record left to remove.
    userId.clear();
    // The note goes once the record is gone and the profile forgot the account;
    // otherwise the next start-up finishes the deletion.
    if (SaveLogin() && recordRemoved) cloud::ClearAccountChange();
    // The manager lives on across scenes, so its state is reset for a deletion of the next
    // account.
    deletion = Deletion::None;
    recordRemovalAnswered = false;
    GetWorld().LoadScene("StartingScene");
}

// Settles an account change that an earlier run left unfinished. True tells the caller to stop,
// because the account is present or a callback will go on; false lets the ordinary sign-in
// continue.
bool LoginManager::ResumeAccountChange() {
    // NewUser asks again after LoginCheck and after the callbacks; without this check the same
    // note would be taken up twice.
    if (changeChecked) return false;  // once a start-up
    changeChecked = true;
    std::optional<cloud::AccountChange> change = cloud::ReadAccountChange();
    AuthManager* auth = AuthManager::Instance();
    platform::AuthService* service = auth ? auth->Service() : nullptr;
    if (!change || !service) return false;
    // For example, the note names u1 while the profile holds an empty id or u2.
    if (change->kind == cloud::AccountChange::Kind::Delete && userId != change->userId) {
        // The service confirmed the deletion and the profile forgot the account
        // already (or holds the next one): only the score record may be left.
        // The start-up goes on.
        if (DBManager* db = DBManager::Instance())
            db->RemoveRecord(change->userId, [](bool removed) {
                // If the removal fails the note stays, and the next start-up tries again.
                if (removed) cloud::ClearAccountChange();
            });
        return false;
    }
    // Only a rename can get here with another id, since a deletion with a different id has
    // returned above.
    if (change->userId != userId) {
        // About an account this profile no longer holds: nothing of ours to settle.
        platform::Log::Warning("An account change note of another account was dropped");
        cloud::ClearAccountChange();
        return false;
    }
    const std::optional<platform::AuthUser> current = service->CurrentUser();
    const std::string& suffix = cloud::AccountDomainSuffix();
    platform::Ref<LoginManager> self(this);
    // Holds NewUser back until an answer arrives, so no second account is made while the first is
    // in doubt.
    settlingChange = true;
    if (change->kind == cloud::AccountChange::Kind::Delete) {
        if (current && current->userId == change->userId) {
            // The account is still there: the deletion was never confirmed, and nothing was removed.
            cloud::ClearAccountChange();
            settlingChange = false;
            // True although nothing is pending: the user is signed in and the caller has nothing
            // left to do.
            return true;
        }
        // The callback can run after this function has returned, so it takes its own copy of the
        // note.
        const cloud::AccountChange c = *change;
        auth->WhichLogin({c.login + suffix}, [self, c](int which) {
            LoginManager* lm = self.Get();
            if (!lm) return;
            if (which == -2) {
                platform::Log::Error("An interrupted account deletion could not be settled: the account service did not answer");
                return;  // stays settling: no new account while the old one may still be there
            }
            if (which == 0) {  // the account lives on (and is signed in again)
                cloud::ClearAccountChange();
                lm->settlingChange = false;
                return;
            }
            // The service deleted it: finish what the crash interrupted.
            platform::Log::Info("An interrupted account deletion was finished");
            // Order matters: the id is cleared before saving, the note goes only if both the save
            // and the removal worked, and settlingChange is lowered before NewUser, which would
            // otherwise return at once. With the id empty, NewUser skips the kept account and
            // signs up anew.
            auto finish = [self](bool removed) {
                LoginManager* m = self.Get();
                if (!m) return;
                m->yeniOyuncu = true;
                m->userId.clear();
                if (m->SaveLogin() && removed) cloud::ClearAccountChange();
                m->settlingChange = false;
                m->NewUser();
            };
            if (DBManager* db = DBManager::Instance())
                db->RemoveRecord(c.userId, finish);
            else
                finish(false);
        });
        return true;
    }
    const cloud::AccountChange c = *change;
    // The new login is asked about first, so 0 means the service took the rename and 1 means it
    // still knows the old name.
    auth->WhichLogin({c.newLogin + suffix, c.oldLogin + suffix}, [self, c](int which) {
        LoginManager* lm = self.Get();
        AuthManager* a = AuthManager::Instance();
        if (!lm || !a) return;
        if (which == -2) {
            platform::Log::Error("An interrupted rename could not be settled: the account service did not answer");
            // settlingChange stays set and the note stays on disk: this run makes no account, and
            // the next start-up asks again.
            return;
        }
        lm->settlingChange = false;
        if (which == 1) {  // the service kept the old e-mail: the rename never happened anywhere
            cloud::ClearAccountChange();
            return;
        }
        // Neither login was accepted, so the matter passes to NewUser, which is free to act now
        // that settlingChange is down.
        if (which == -1) {
            lm->NewUser();
            return;
        }
        // The service took the new login name: the rest follows.
        platform::Log::Info("An interrupted rename was finished");
        // Names are put in place before SaveLogin, which writes AuthManager's copies into the
        // profile.
        lm->username = c.newName;
        a->userNameIP = c.newName;
        a->regUserName = c.newLogin;
        const bool saved = lm->SaveLogin();
        if (DBManager* db = DBManager::Instance())
            db->FinishRename(c, [saved](bool filed) {
                // Both the profile and the database must hold the new name before the note goes;
                // otherwise the next start-up repeats these steps.
                if (filed && saved) cloud::ClearAccountChange();
            });
    });
    return true;
}

// ---------------------------------------------------------------- profile file

bool LoginManager::SaveLogin() {
    AuthManager* auth = AuthManager::Instance();
    SaveKull record;
    // AuthManager's names come first; the manager's own username is used only when there is none.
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
    // The result speaks for the profile file alone: callers use it to decide whether an account
    // change note may go.
    lastSaveOk = profile::Save(platform::DataFolder::Path(), record);
    // The password goes to the credential store and is not put into the record. An empty one is
    // skipped, so it cannot replace a password already kept.
    if (auth && !auth->passwordIP.empty()) {
        if (auto& store = cloud::Services().credentials) store->Store(auth->passwordIP);
    }
    return lastSaveOk;
}

void LoginManager::LoadLogin() {
    CredentialSink sink;
    std::optional<SaveKull> record = profile::Load(platform::DataFolder::Path(), &sink);
    // Without a readable profile the defaults set in Start remain.
    if (!record) return;
    // A missing id becomes an empty string, which the rest of the class takes as no account.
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
        // A password that came with the profile record is used directly; otherwise the credential
        // store is asked, and an empty string means none is known.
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
    // Copies the current fields into the script variables and changes none of the fields.
    Set("HealPot", hp);
    Set("ZerkPot", zp);
    Set("SteadyPot", sp);
    Set("MaxD", maxD);
    Set("MinD", minD);
    Set("Can", can);
}

void LoginManager::GivePots(bool save) {
    // The counts are set to the allotment, not raised by it, so leftover potions do not add up.
    hp = zp = sp = POTION_ALLOTMENT;
    Set("HealPot", hp);
    Set("ZerkPot", zp);
    Set("SteadyPot", sp);
    // Reset before SaveLogin, so the saved profile holds the zero as well.
    rekind = 0;
    SaveLogin();
    // The profile is saved in any case; `save` decides only whether the potions also go to the
    // database.
    if (save)
        if (DBManager* db = DBManager::Instance()) db->AddPots();
}

void LoginManager::UsePot(int a) {
    DBManager* db = DBManager::Instance();
    // The count is lowered before the database call, so that DBManager finds the new value if it
    // reads the field.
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
    // Quests outside 1 to 6 have no reward and must not reach the notice, the reward or the daily
    // mark.
    if (ind < 1 || ind > 6) return;
    DBManager* db = DBManager::Instance();
    // Quests 1 to 6 send notice types 20 to 25.
    if (db) db->AddNotice(19 + ind, username);
    switch (ind) {
        case 1: maxD += 10; Set("MaxD", maxD); break;
        case 2: minD += 10; Set("MinD", minD); break;
        case 3: can += 100; Set("Can", can); break;
        case 4: maxD += 10; minD += 10; Set("MaxD", maxD); Set("MinD", minD); break;
        case 5: maxD += 20; minD += 20; Set("MaxD", maxD); Set("MinD", minD); break;
        // Only quest 6 gets here, because the range was checked above.
        default: can += 500; Set("Can", can); break;
    }
    if (db) db->SetDaily(ind);
}

void LoginManager::SendUserLevel() {
    ++level;
    DBManager* db = DBManager::Instance();
    // Every fifth level is announced with its own type: going from 9 to 10 sends notice 2, and
    // reaching 11 sends none.
    if (level % 5 == 0 && db) db->AddNotice(level / 5, username);
    Set("Level", level);
    if (db) db->SendLevel();
}

void LoginManager::SQuestSay(bool end) {
    if (!end) {
        ++sQuestSayac;
        return;
    }
    // Only a better count is sent: with a record of 10, a raid of 11 calls SetT and one of 10 does
    // not.
    if (sQuestSayac > sQuestRec)
        if (DBManager* db = DBManager::Instance()) db->SetT();
}
