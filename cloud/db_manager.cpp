/*
 * Carries the player's record between the tree database and LoginManager, and runs the longer
 * flows around it: renaming, the notice slot and the five-line news list. Start() launches
 * StartUp(), which waits for the database, obtains the root references and then follows the
 * account state; a new user id leads to GetUserInformation() and, by timer, SetPower(). Until
 * those references exist, player writes are skipped through HasUser(). A rename passes from
 * UserCheck() through UserNotExists() and FileName() to AddUSer(), tied together by a check
 * number. Database callbacks that need the manager hold a platform::Ref and stop when it is gone.
 */
#include "cloud/db_manager.h"

#include <ctime>
#include <fmt/format.h>

#include "cloud/account_change.h"
#include "cloud/auth_manager.h"
#include "cloud/backend.h"
#include "cloud/names.h"
#include "cloud/record.h"
#include "platform/services/embedded_auth_service.h"
#include "game/login_manager.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"

using nlohmann::json;

namespace cloud {
namespace {
// Empty means the device's own time zone; a value replaces it in each later FormatLocalDate call.
std::optional<int> fixedOffsetMinutes;
}

void SetLocalOffsetMinutes(std::optional<int> minutesEastOfUtc) { fixedOffsetMinutes = minutesEastOfUtc; }

// Returns day-month-year of the instant in local time. With a fixed offset of 180 minutes, ms =
// 79200000 (22:00 UTC on 1 January 1970) gives 79200 + 10800 = 90000 seconds, which is 01:00 the
// next day, so the text is "02-01-1970".
std::string FormatLocalDate(int64_t ms) {
    // Floor division, so instants before 1970 still land on the right day.
    int64_t seconds = ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
    std::tm parts{};
    if (fixedOffsetMinutes) {
        // The offset is added to the instant itself and the sum is read as UTC, so the device's
        // time zone plays no part in this branch.
        const time_t shifted = static_cast<time_t>(seconds + static_cast<int64_t>(*fixedOffsetMinutes) * 60);
        gmtime_r(&shifted, &parts);
    } else {
        const time_t t = static_cast<time_t>(seconds);
        localtime_r(&t, &parts);
    }
    char text[32];
    // std::tm counts months from 0 and years from 1900, hence the two additions.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

// 0 is no deed: it marks an empty notice slot. The gap 17 to 19 is rejected as well, so a range
// test from 1 to 25 would not be equivalent.
bool IsDeedType(int type) { return (type >= 1 && type <= 16) || (type >= 20 && type <= 25); }

}  // namespace cloud

namespace {

// Returns void so that a callback can log and leave in one statement, "return LogFaulted(r);".
void LogFaulted(const platform::TaskResult& r) {
    (void)r;
    platform::Log::Info("faulted");
}

}  // namespace

// ---------------------------------------------------------------- start-up

void DBManager::Start() {
    auth = AuthManager::Instance();
    Login = LoginManager::instance.Get();
    // Both services are taken before the routine starts, because StartUp() tests these members and
    // does not fetch them itself.
    database = cloud::Services().database;
    authService = cloud::Services().auth;
    StartRoutine(StartUp());
}

void DBManager::OnDestroy() {
    Singleton<DBManager>::OnDestroy();
    // The account service is shared and can outlive this object, so the handler has to be taken
    // off it here. A start-up that ended early never set authHandler, which is why it is tested
    // too.
    if (authService && authHandler) authService->RemoveStateChanged(authHandler);
    CloseListenNotices();
}

platform::Routine DBManager::StartUp() {
    // The answer lives in a shared_ptr owned jointly with the callback, so a callback that runs
    // after this routine has ended still writes to valid memory.
    auto answered = std::make_shared<std::optional<platform::Readiness>>();
    if (database) database->CheckReadiness([answered](platform::Readiness r) { *answered = r; });
    // Polls once per frame instead of blocking the game. With no database nothing would ever fill
    // the answer, so the first pass ends the routine.
    while (!answered->has_value()) {
        if (!database) co_return;
        co_await platform::NextFrame{};
    }
    dependencyStatus = static_cast<int>(**answered);
    if (**answered != platform::Readiness::Available) co_return;
    // From here on appDatabase.Valid() can hold. If readiness was anything but Available, the
    // references stay unset and the methods that test them do nothing.
    timeDatabase = database->GetReference(cloud::kTimeRoot);
    appDatabase = database->GetReference(cloud::kRoot);
    setTimeNew();
    if (authService) {
        // The service may raise this on its own thread: hand it to the main thread.
        platform::Ref<DBManager> self(this);
        authHandler = authService->AddStateChanged([self] {
            platform::MainThreadQueue::Main().Post([self] {
                if (DBManager* db = self.Get()) db->AuthStateChanged();
            });
        });
    }
    // Called once directly to pick up an account that was signed in before the handler was
    // registered. Should the handler report the same user as well, the comparison with userx drops
    // the repeat.
    AuthStateChanged();
}

// Obtains the server's clock by writing a timestamp and reading the same node back, so the write
// has to be issued first. DBready is raised only after the value has parsed, which means that
// tarih and todaysDate are set whenever this callback has raised it.
void DBManager::setTimeNew() {
    platform::DatabaseReference time = timeDatabase.Child("Time");
    time.SetServerTimestamp();
    platform::Ref<DBManager> self(this);
    time.GetValue([self](const platform::ReadResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        if (!r.Succeeded()) return LogFaulted(r);
        int64_t ms = 0;
        if (!cloud::ParseInt64(r.snapshot.Text(), ms)) {
            platform::Log::Error("the server time is not a number: \"" + r.snapshot.Text() + "\"");
            return;
        }
        db->tarih = ms;
        db->todaysDate = cloud::FormatLocalDate(ms);
        db->DBready = true;
    });
    appDatabase.Child("Settings").GetValue([self](const platform::ReadResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        if (!r.Succeeded()) return LogFaulted(r);
        db->currentVersion = cloud::ReadText(r.snapshot, "Versiyon");
    });
    // Set once the reads have been issued, without waiting for their answers; DBready is the flag
    // that waits for the time.
    if (Login) Login->isLogComplete = true;
    GetCurrentAch();
}

// Acts only on a change of user id, so repeated notifications about the same account start no
// second read of the record.
void DBManager::AuthStateChanged() {
    const std::optional<platform::AuthUser> current = authService ? authService->CurrentUser() : std::nullopt;
    const std::optional<std::string> currentId = current ? std::optional<std::string>(current->userId) : std::nullopt;
    if (currentId == userx) return;
    const bool signedIn = current && current->isValid;
    // Stored before the validity test, so a sign-out is remembered too. Going from one id to none
    // and back to the same id therefore counts as two changes, and the record is read again.
    userx = currentId;
    if (!signedIn) return;
    if (LoginManager* lm = LoginManager::instance.Get()) lm->userId = current->userId;
    if (auth && auth->SignupInFlight()) {
        // The read must see the initial record: it follows the creation's writes.
        readAfterCreate = true;
        return;
    }
    GetUserInformation();
}

// Makes up for the read that AuthStateChanged() held back. That method has already stored the new
// id in userx, so a further notification would return early and never start the read. Clearing the
// flag first makes a second call do nothing.
void DBManager::ReadDeferredRecord() {
    if (!readAfterCreate) return;
    readAfterCreate = false;
    GetUserInformation();
}

// ---------------------------------------------------------------- player record

bool DBManager::HasUser() const {
    // The precondition for Uid() and for the paths built from it: a LoginManager exists, it has a
    // user id, and StartUp() has obtained the root reference.
    const LoginManager* lm = LoginManager::instance.Get();
    return lm && !lm->userId.empty() && appDatabase.Valid();
}

// Dereferences LoginManager without a test, so call it only after HasUser() has returned true.
const std::string& DBManager::Uid() const { return LoginManager::instance.Get()->userId; }

// Writes the starting record in two updates, one under the scores path and one under the stats
// path. The keys must match those GetUserInformation() reads. The argument pro has no influence:
// "Premium" starts at 0 whatever is passed.
void DBManager::CreateUser(const std::string& username, int pro) {
    (void)pro;
    if (HasUser()) {
        appDatabase.Child(cloud::ScoresPath(Uid()))
            .UpdateChildren({{"Name", username}, {"Level", 0}, {"HealPot", 3}, {"ZerkPot", 3}, {"SteadyPot", 3},
                             {"Premium", 0}});
        appDatabase.Child(cloud::StatsPath(Uid()))
            .UpdateChildren({{"maxD", 100}, {"minD", 50}, {"Can", 1000}, {"isyanDate", "0"}, {"esirDate", "0"},
                             {"vikingDate", "0"}});
    }
    if (LoginManager* lm = LoginManager::instance.Get()) lm->username = username;
    platform::Log::Info("Kullanıcı başarıyla oluşturuldu, login sahnesine yönlendiriliyorsunuz...");
}

// Starts two independent reads whose answers may come in either order. The scores part fills
// level, potions, name and sQuestRec; the stats part fills damage, Can and the three dates, and it
// alone raises logSuccess.
void DBManager::GetUserInformation() {
    if (!HasUser()) return;
    platform::Ref<DBManager> self(this);
    appDatabase.Child(cloud::ScoresPath(Uid())).GetValue([](const platform::ReadResult& r) {
        LoginManager* lm = LoginManager::instance.Get();
        if (!lm) return;
        if (!r.Succeeded()) return LogFaulted(r);
        const platform::DataSnapshot& s = r.snapshot;
        lm->level = cloud::ReadInt(s, "Level");
        lm->hp = cloud::ReadInt(s, "HealPot");
        lm->zp = cloud::ReadInt(s, "ZerkPot");
        lm->sp = cloud::ReadInt(s, "SteadyPot");
        lm->username = cloud::ReadText(s, "Name");
        lm->sQuestRec = cloud::ReadInt(s, "Premium");
    });
    appDatabase.Child(cloud::StatsPath(Uid())).GetValue([self](const platform::ReadResult& r) {
        LoginManager* lm = LoginManager::instance.Get();
        DBManager* db = self.Get();
        if (!lm || !db) return;
        if (!r.Succeeded()) return LogFaulted(r);
        const platform::DataSnapshot& s = r.snapshot;
        lm->maxD = cloud::ReadInt(s, "maxD");
        lm->minD = cloud::ReadInt(s, "minD");
        lm->can = cloud::ReadInt(s, "Can");
        db->isyanDate = cloud::ReadText(s, "isyanDate");
        db->esirDate = cloud::ReadText(s, "esirDate");
        db->vikingDate = cloud::ReadText(s, "vikingDate");
        // Counts successful reads of the stats part only; a faulted read returns above and leaves
        // the count as it was.
        ++db->recordReads;
        lm->logSuccess = true;
    });
    // SetPower() computes from fields that both reads fill, so it is put off by a second to give
    // them time to answer.
    Invoke("SetPower", [this] { SetPower(); }, 1.0);
}

// Recomputes Power from the fields LoginManager holds now, so call it after changing level,
// sQuestRec, minD, maxD or can. The local value is always updated, but the bests entry is written
// only when Power is strictly above the threshold; a value equal to it is not sent.
void DBManager::SetPower() {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    lm->Power = cloud::ComputePower(lm->level, lm->sQuestRec, lm->minD, lm->maxD, lm->can);
    if (!HasUser() || lm->Power <= cloud::kBestsThreshold) return;
    appDatabase.Child(cloud::BestsPath(Uid())).UpdateChildren({{"Name", lm->username}, {"Power", lm->Power}});
}

// Turns each pending "Powerx" under the power node into the player's "Power". A child holding
// "Powerx" 250 ends up with "Power" 250 and no "Powerx", because a null in an update deletes the
// key. Children without "Powerx" are left alone.
void DBManager::Powerx() {
    if (!appDatabase.Valid()) return;
    platform::DatabaseReference power = appDatabase.Child("Power");
    power.GetValue([power](const platform::ReadResult& r) {
        if (!r.Succeeded()) return;
        for (const platform::DataSnapshot& child : r.snapshot.Children()) {
            if (!child.HasChild("Powerx")) continue;
            int value = 0;
            cloud::ParseInt32(child.Child("Powerx").Text(), value);
            // The child's key is already a stored key: address it as it is.
            platform::DatabaseReference node = power.Child(child.Key());
            // One update: the server lets another player's node take exactly
            // its stored "Powerx", and lets it go only in the same write.
            node.UpdateChildren({{"Power", value}, {"Powerx", nullptr}});
        }
    });
}

// Sets each of the three stored counts to 3 rather than adding 3. The counts in LoginManager are
// not touched here.
void DBManager::AddPots() {
    if (!HasUser()) return;
    appDatabase.Child(cloud::ScoresPath(Uid())).UpdateChildren({{"HealPot", 3}, {"ZerkPot", 3}, {"SteadyPot", 3}});
}

// This and the two methods below store the count LoginManager holds at the moment, not a
// difference, so change hp, zp or sp first and then call. Sending the same count twice does no
// harm.
void DBManager::SetHP() {
    if (HasUser()) appDatabase.Child(cloud::ScoresPath(Uid())).Child("HealPot").SetValue(Login ? Login->hp : 0);
}
void DBManager::SetZP() {
    if (HasUser()) appDatabase.Child(cloud::ScoresPath(Uid())).Child("ZerkPot").SetValue(Login ? Login->zp : 0);
}
void DBManager::SetSP() {
    if (HasUser()) appDatabase.Child(cloud::ScoresPath(Uid())).Child("SteadyPot").SetValue(Login ? Login->sp : 0);
}

void DBManager::SendLevel() {
    LoginManager* lm = LoginManager::instance.Get();
    if (HasUser() && lm) appDatabase.Child(cloud::ScoresPath(Uid())).Child("Level").SetValue(lm->level);
    // Level is one of the inputs of Power, so the bests entry may have to follow.
    SetPower();
}

// Records that a daily quest was done today and stores the stat it changed; the caller must have
// updated LoginManager beforehand. For ind 1 that is isyanDate with maxD, for 2 esirDate with
// minD, and for other values vikingDate. Among those, 3 and 6 also send Can, while 4 and 5 send
// both minD and maxD. The local date changes even when no user is signed in.
void DBManager::SetDaily(int ind) {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    const std::string today = todaysDate.value_or("");
    // Without a user this is an empty reference, so the single flag below decides for all the
    // cloud writes in this method.
    platform::DatabaseReference stats = HasUser() ? appDatabase.Child(cloud::StatsPath(Uid())) : platform::DatabaseReference();
    const bool write = stats.Valid();
    if (ind == 2) {
        esirDate = today;
        if (write) {
            stats.Child("esirDate").SetValue(today);
            stats.Child("minD").SetValue(lm->minD);
        }
    } else if (ind == 1) {
        isyanDate = today;
        if (write) {
            stats.Child("isyanDate").SetValue(today);
            stats.Child("maxD").SetValue(lm->maxD);
        }
    } else {
        vikingDate = today;
        if (write) stats.Child("vikingDate").SetValue(today);
        lm->vikingDate2 = today;
        lm->SaveLogin();
        if (write && (ind == 3 || ind == 6)) stats.Child("Can").SetValue(lm->can);
        if (write && (ind == 4 || ind == 5)) {
            stats.Child("minD").SetValue(lm->minD);
            stats.Child("maxD").SetValue(lm->maxD);
        }
    }
    SetPower();
}

// Overwrites the stored date with the word "Done": isyanDate for ind 1, esirDate for any other
// value. The member copies keep their old text until the record is read again.
void DBManager::QuestFailed(int ind) {
    if (!HasUser()) return;
    appDatabase.Child(cloud::StatsPath(Uid())).Child(ind == 1 ? "isyanDate" : "esirDate").SetValue("Done");
}

// Takes sQuestSayac over into sQuestRec and stores it under "Premium", the key
// GetUserInformation() reads back into the same field. SetPower() runs last because sQuestRec is
// one of its inputs.
void DBManager::SetT() {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    lm->sQuestRec = lm->sQuestSayac;
    if (HasUser()) appDatabase.Child(cloud::ScoresPath(Uid())).Child("Premium").SetValue(lm->sQuestRec);
    SetPower();
}

// Sends the removal of the scores entry without waiting for an answer; RemoveRecord() is the form
// that reports the outcome.
void DBManager::DeleteAccount() {
    if (HasUser()) appDatabase.Child(cloud::ScoresPath(Uid())).RemoveValue();
}

// Starts a rename by asking whether the name is taken. The decision falls after two seconds in
// UserNotExists(), not when the answer arrives. isRegistirationOK starts as false, so a failed,
// late or absent answer counts as "taken".
void DBManager::UserCheck(const std::string& name) {
    yeniisim = name;
    isRegistirationOK = false;
    // Checks are numbered: the answer of an earlier check that arrives during
    // a later one is about another name and decides nothing.
    const int check = ++nameChecks;
    nameCheckDecided = false;
    if (appDatabase.Valid()) {
        platform::Ref<DBManager> self(this);
        const std::string key = platform::EscapeKey(name);
        appDatabase.Child("UserCheck").GetValue([self, key, check](const platform::ReadResult& r) {
            DBManager* db = self.Get();
            if (!db) return;
            if (!r.Succeeded()) return LogFaulted(r);
            // After the decision the answer comes too late: the name counted as taken.
            if (check != db->nameChecks || db->nameCheckDecided) return;
            // Equality on the escaped form: the key the name would be filed under.
            db->isRegistirationOK = !r.snapshot.HasChild(key);
        });
    }
    // The number in the timer's name gives each check its own timer. If check 2 starts one second
    // after check 1, the first timer finds nameChecks at 2 and does nothing, and the second one
    // decides.
    Invoke("UserNotExists" + std::to_string(check), [this, check] {
        if (check == nameChecks) UserNotExists();
    }, 2.0);
}

// Decides the check and carries the rename on. It ends in one of three ways: refused at once,
// filed directly when the login name stays the same, or filed only after the account service has
// accepted the new login name.
void DBManager::UserNotExists() {
    LoginManager* lm = LoginManager::instance.Get();
    AuthManager* a = AuthManager::Instance();
    // Closes the window for the database's answer before anything else is looked at, so
    // isRegistirationOK cannot change once it has been used here.
    nameCheckDecided = true;
    if (!isRegistirationOK || !HasUser() || !lm || !a) {
        // A free name without a signed-in account: the service cannot follow, so nothing changes.
        if (lm && isRegistirationOK) ++lm->renameRefusals;
        if (lm) lm->SignupSuccess(false);
        return;
    }
    // The account's e-mail follows the login name first: a rename the service
    // refuses changes nothing anywhere, and the login name the profile keeps
    // is always the one the service signs in with. The note covers the steps
    // from the service's answer to the last write (see account_change.h).
    const int check = nameChecks;
    cloud::AccountChange change;
    change.kind = cloud::AccountChange::Kind::Rename;
    change.userId = Uid();
    change.oldName = a->userNameIP;
    change.oldLogin = a->regUserName;
    change.newName = yeniisim;
    change.newLogin = lm->yeniisim;
    // A name whose login form is no usable e-mail (nothing but removed
    // characters, say) renames the player and keeps the login name.
    if (!platform::EmailError(change.newLogin + cloud::AccountDomainSuffix()).empty()) {
        platform::Log::Info("The new name has no usable login form; the login name stays as it is");
        // With both logins equal, the branch below files the display name and skips the account
        // service altogether.
        change.newLogin = change.oldLogin;
        lm->yeniisim = change.oldLogin;
    }
    if (change.newLogin == change.oldLogin) {  // nothing to move at the account service
        cloud::ClearAccountChange();  // this rename supersedes one a failed write left open
        FileName(check, change.newName, change.userId);
        lm->SignupSuccess(true);
        if (filing && filing->check == check) filing->profileSaved = false;  // no note to end
        return;
    }
    // The note has to be stored before the service is asked, since it records a change that may
    // stop half-way. If it cannot be written, the rename is refused while nothing has changed yet.
    if (!cloud::WriteAccountChange(change)) {
        ++lm->renameRefusals;
        lm->SignupSuccess(false);
        return;
    }
    renameInFlight = true;
    platform::Ref<DBManager> self(this);
    // AccountEmail() is evaluated now, while regUserName is still the old login, because the
    // service must re-authenticate with the old e-mail. The callback gets its own copies of check
    // and change, so a later UserCheck() that overwrites yeniisim cannot alter this rename.
    a->ChangeLogin(a->AccountEmail(), change.newLogin, [self, check, change](bool ok) {
        DBManager* db = self.Get();
        LoginManager* m = LoginManager::instance.Get();
        if (!db) return;
        db->renameInFlight = false;
        if (!ok) {
            // The service kept the old login and no name has been written, so the note has nothing
            // left to describe.
            cloud::ClearAccountChange();
            if (m) {
                ++m->renameRefusals;
                m->SignupSuccess(false);
            }
            return;
        }
        db->FileName(check, change.newName, change.userId);
        if (m) {
            // The names the service moved to, even if another rename was typed meanwhile.
            m->degisname = change.newName;
            m->yeniisim = change.newLogin;
            m->SignupSuccess(true);
        }
        // Read after SignupSuccess(true), so that lastSaveOk can speak for the new names.
        // FileName() created the filing just above; the check number makes sure it is still this
        // rename's. AddUSer() uses the flag to decide whether the note may be cleared.
        if (db->filing && db->filing->check == check) db->filing->profileSaved = m && m->lastSaveOk;
    });
}

// Writes the new name to the player's record and power node, then files it in the name index once
// two things hold: the record write succeeded and two seconds have passed. Whichever comes last
// calls AddUSer(). A write confirmed after 0.3 seconds is indexed at 2 seconds, one confirmed
// after 3 seconds at 3. A newer rename replaces filing, and the older callbacks then fail the
// check comparison.
void DBManager::FileName(int check, const std::string& name, const std::string& uid) {
    filing = NameFiling{check, name, uid};
    platform::Ref<DBManager> self(this);
    appDatabase.Child(cloud::ScoresPath(uid)).Child("Name").SetValue(name, [self, check](const platform::TaskResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        // A record that lacks the name gets no index entry claiming it.
        if (!r.Succeeded()) return LogFaulted(r);
        if (!db->filing || db->filing->check != check) return;
        db->filing->recordWritten = true;
        if (db->filing->due) db->AddUSer();
    });
    appDatabase.Child(cloud::PowerPath(uid)).Child("Name").SetValue(name);
    Invoke("AddUSer", [this, check] {
        if (!filing || filing->check != check) return;
        // Remembers that the delay is over, so a write confirmed later can call AddUSer() itself.
        filing->due = true;
        if (filing->recordWritten) AddUSer();
    }, 2.0);
}

void DBManager::AddUSer() {
    if (!appDatabase.Valid() || !filing || !filing->recordWritten) return;
    const NameFiling entry = *filing;
    // The entry is copied and the member emptied before the write, so one filing produces one
    // index entry even if this method is called again.
    filing.reset();
    // The display name the rename adopted (the name as typed). Once the index
    // holds it and the profile was saved, every place has the new name.
    appDatabase.Child(cloud::UserCheckPath(entry.name, entry.uid))
        .SetValue(entry.name, [entry](const platform::TaskResult& r) {
            // The note goes only when the index write succeeded and the profile was saved;
            // otherwise it stays, keeping the names and the user id needed to finish the rename.
            if (r.Succeeded() && entry.profileSaved) cloud::ClearAccountChange();
        });
}

// Repeats the database writes of a rename from a stored note. The record's name is written before
// the index entry, as in FileName(), and a failure at either step gives done(false). The write to
// the power node is sent along but not waited for, so its outcome does not reach done. Repeating
// the call stores the same values again.
void DBManager::FinishRename(const cloud::AccountChange& change, std::function<void(bool)> done) {
    // Falls back to the shared services because database is set only in Start(); the call
    // therefore does not depend on StartUp() having run.
    std::shared_ptr<platform::TreeDatabase> tree = database ? database : cloud::Services().database;
    if (!tree) return done(false);
    platform::DatabaseReference root = tree->GetReference(cloud::kRoot);
    root.Child(cloud::PowerPath(change.userId)).Child("Name").SetValue(change.newName);
    root.Child(cloud::ScoresPath(change.userId))
        .Child("Name")
        .SetValue(change.newName, [root, change, done](const platform::TaskResult& r) {
            if (!r.Succeeded()) {
                LogFaulted(r);
                return done(false);
            }
            root.Child(cloud::UserCheckPath(change.newName, change.userId))
                .SetValue(change.newName, [done](const platform::TaskResult& w) {
                    if (!w.Succeeded()) LogFaulted(w);
                    done(w.Succeeded());
                });
        });
}

// Removes the scores entry of the given user, who need not be the one LoginManager holds. An empty
// uid is turned away before a path is built from it; done(false) then runs at once, inside this
// call.
void DBManager::RemoveRecord(const std::string& uid, std::function<void(bool)> done) {
    std::shared_ptr<platform::TreeDatabase> tree = database ? database : cloud::Services().database;
    if (!tree || uid.empty()) return done(false);
    tree->GetReference(cloud::kRoot).Child(cloud::ScoresPath(uid)).RemoveValue([done](const platform::TaskResult& r) {
        if (!r.Succeeded()) LogFaulted(r);
        done(r.Succeeded());
    });
}

// Rebuilds name index entries from the stored scores, one write per player. The keys depend on the
// language set on this client. The callback copies the reference and the language, so it needs no
// live manager when the answer comes.
void DBManager::test() {
    if (!appDatabase.Valid()) return;
    platform::DatabaseReference app = appDatabase;
    const int language = Login ? Login->language : 0;
    appDatabase.Child("Scores").GetValue([app, language](const platform::ReadResult& r) {
        if (!r.Succeeded()) return LogFaulted(r);
        for (const platform::DataSnapshot& child : r.snapshot.Children()) {
            const std::string name = cloud::ReadText(child, "Name");
            const std::string key = cloud::NameIndexKey(name, language);
            app.Child(cloud::UserCheckPath(key)).SetValue(name);
        }
    });
}

// ---------------------------------------------------------------- conquerors, notices, news

void DBManager::SendFatih() {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm || !HasUser()) return;
    // "Date" carries the server time in milliseconds and "Tarih" the same instant as text. Both
    // come from setTimeNew(), so the text is empty until that read has answered.
    appDatabase.Child(cloud::FatihPath(Uid()))
        .UpdateChildren({{"Name", lm->username}, {"Date", tarih}, {"Tarih", todaysDate.value_or("")}});
}

// Reads the types of the five news lines, then starts the read of their names. The second read is
// started even when the first one faulted, since each half is tracked separately.
void DBManager::GetCurrentAch() {
    if (!appDatabase.Valid()) return;
    platform::Ref<DBManager> self(this);
    appDatabase.Child("News/index").GetValue([self](const platform::ReadResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        if (!r.Succeeded()) {
            LogFaulted(r);
        } else {
            for (int k = 0; k < 5; ++k) db->noticeNumbers[static_cast<size_t>(k)] = cloud::ReadInt(r.snapshot, std::to_string(k));
            // Bit 1 stands for the types and bit 2 for the names. AddNotice() rewrites the cloud's
            // list only when both are set, that is, when the value is 3.
            db->newsHalvesRead |= 1;
        }
        db->GetCurrentAch2();
    });
}

void DBManager::GetCurrentAch2() {
    if (!appDatabase.Valid()) return;
    platform::Ref<DBManager> self(this);
    appDatabase.Child("News/Names").GetValue([self](const platform::ReadResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        if (!r.Succeeded()) return LogFaulted(r);
        for (int k = 0; k < 5; ++k) db->noticeNames[static_cast<size_t>(k)] = cloud::ReadText(r.snapshot, std::to_string(k));
        db->newsHalvesRead |= 2;
    });
}

void DBManager::OpenListenNotices() {
    if (!appDatabase.Valid()) return;
    // Closing first keeps it to one listener: opening twice replaces the registration instead of
    // delivering each notice twice.
    CloseListenNotices();
    noticeRef = appDatabase.Child("Notice");
    platform::Ref<DBManager> self(this);
    noticeListener = noticeRef.AddValueListener([self](const platform::ValueEvent& e) {
        if (DBManager* db = self.Get()) db->ListenNotices(e);
    });
    platform::Log::Info("ListenOpened!!");
}

void DBManager::CloseListenNotices() {
    // An empty reference means that nothing is open, so OnDestroy() may call this whether or not
    // the listener was ever started.
    if (!noticeRef.Valid()) return;
    if (noticeListener) noticeRef.RemoveValueListener(noticeListener);
    noticeListener = 0;
    noticeRef = {};
    platform::Log::Info("ListenClosed!!");
}

// Runs on each change of the notice slot and hands the notice to the display. Type 0 is the
// cleared slot and shows nothing. A notice that arrives while noticeOn is set is dropped, not
// queued.
void DBManager::ListenNotices(const platform::ValueEvent& event) {
    if (!event.error.empty()) {
        platform::Log::Error(event.error);
        return;
    }
    const std::string name = cloud::ReadText(event.snapshot, "Name");
    const int type = cloud::ReadInt(event.snapshot, "Type");
    if (type == 0 || noticeOn) return;
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm) return;
    lm->noticeName = name;
    lm->noticeType = type;
    if (NoticeDisplay* display = GetWorld().FindObjectOfType<NoticeDisplay>()) display->StartNotice();
}

// Puts one deed on top and pushes the oldest out: A B C D E with X added becomes X A B C D. Names
// and types move together, so slot k of both arrays keeps describing the same deed.
void DBManager::RotateNews(const std::string& name, int type) {
    // The loop reads from these copies. Shifting upwards within one array would carry the new slot
    // 0 through all five lines.
    noticeNames2 = noticeNames;
    noticeNumbers2 = noticeNumbers;
    noticeNames[0] = name;
    noticeNumbers[0] = type;
    for (size_t k = 1; k < 5; ++k) {
        noticeNames[k] = noticeNames2[k - 1];
        noticeNumbers[k] = noticeNumbers2[k - 1];
    }
}

// Puts a deed into the notice slot and adds it to the news; type 0 clears the slot and leaves the
// news alone. The slot is written at once, whereas the list is rewritten only from a copy known to
// be complete.
void DBManager::AddNotice(int s1, const std::string& n1) {
    if (!appDatabase.Valid()) return;
    if (s1 != 0 && !cloud::IsDeedType(s1)) {
        // It would rotate an empty line into every copy of the news and push a real deed out.
        platform::Log::Warning(fmt::format("AddNotice: type {} names no deed; nothing is sent", s1));
        return;
    }
    appDatabase.Child("Notice").UpdateChildren({{"Name", n1}, {"Type", s1}});
    if (s1 == 0) return;
    if (newsHalvesRead == 3) {
        RotateNews(n1, s1);
        return WriteNews();
    }
    // The list read at start-up failed (or has not answered): rewriting the
    // cloud's list from this copy would drop the other players' deeds. Read
    // it now and rotate the deeds sent meanwhile into it.
    newsToSend.emplace_back(n1, s1);
    // The first waiting deed starts the read and later ones only join the queue. The callback
    // empties it, so after a failed read the next deed starts a new one.
    if (newsToSend.size() > 1) return;  // the read is under way
    platform::Ref<DBManager> self(this);
    appDatabase.Child("News").GetValue([self](const platform::ReadResult& r) {
        DBManager* db = self.Get();
        if (!db) return;
        const bool read = r.Succeeded();
        if (!read) {
            LogFaulted(r);
        } else {
            const platform::DataSnapshot index = r.snapshot.Child("index"), names = r.snapshot.Child("Names");
            for (int k = 0; k < 5; ++k) {
                db->noticeNumbers[static_cast<size_t>(k)] = cloud::ReadInt(index, std::to_string(k));
                db->noticeNames[static_cast<size_t>(k)] = cloud::ReadText(names, std::to_string(k));
            }
            db->newsHalvesRead = 3;
        }
        // Unread, the deeds still reach this client's copy; the cloud's list stays as it is.
        for (const auto& [name, type] : db->newsToSend) db->RotateNews(name, type);
        // The loop above applied the deeds in the order they were sent, so with P sent before Q
        // the list begins Q, P. Clearing the queue lets a later deed start a read of its own if
        // this one failed.
        db->newsToSend.clear();
        if (read) db->WriteNews();
    });
}

// Replaces both halves of the cloud's list with this client's copy, under the keys "0" to "4" that
// the readers expect. Call it only when the copy rests on a successful read.
void DBManager::WriteNews() {
    json index = json::object(), names = json::object();
    for (size_t k = 0; k < 5; ++k) {
        index[std::to_string(k)] = noticeNumbers[k];
        names[std::to_string(k)] = noticeNames[k];
    }
    // One write of both halves: a list whose types landed without its names
    // (or the other way round) would pair deeds with the wrong players.
    appDatabase.Child("News").UpdateChildren({{"index", index}, {"Names", names}});
}

// Adds the notice held in LoginManager to this client's copy of the news and writes nothing to the
// cloud; the client that sent the deed does that in AddNotice().
void DBManager::ChangeNews() {
    LoginManager* lm = LoginManager::instance.Get();
    if (!lm || !cloud::IsDeedType(lm->noticeType)) return;
    // A deed still in the slot when this client starts is also the newest line
    // of the news it read: the listener's first call must not add it again.
    if (noticeNames[0] == lm->noticeName && noticeNumbers[0] == lm->noticeType) return;
    RotateNews(lm->noticeName, lm->noticeType);
}

// Keeps noticeOn set for 5.25 seconds, during which ListenNotices() ignores new notices;
// EndNotice2() then lifts the block.
void DBManager::EndNotice() {
    noticeOn = true;
    Invoke("EndNotice2", [this] { EndNotice2(); }, 5.25);
}

void DBManager::EndNotice2() {
    noticeOn = false;
    // Sends type 0, which empties the slot for all listeners. They return on that type before
    // using the name sent with it, and AddNotice() leaves the news list untouched.
    AddNotice(0, "Zav");
}
