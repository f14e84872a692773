// DBManager: the game's gateway to the shared tree database.
//
// Start-up: waits (once per frame) for the database client's readiness
// check, opens the "Varkun" and "TimeSetter" references, reads the server
// time into "today", the expected version and the news, and follows the
// account state so that a signed-in player's record is read at once.
// Record sync: creates the record of a new account, reads it into the game
// manager's player state and writes single values back as they change.
// Notices and news: the broadcast slot and the five-line news list.
// Every answer arrives on the main thread (the frame loop drains the queue).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/singleton.h"
#include "platform/engine/component.h"
#include "platform/services/auth_service.h"
#include "platform/services/tree_database.h"

class AuthManager;
class LoginManager;
namespace cloud {
struct AccountChange;
}

// A scene's banner display; the gateway shows a notice through the first one
// the loaded scene holds.
class NoticeDisplay : public platform::Component {
public:
    virtual void StartNotice() = 0;
};

class DBManager : public Singleton<DBManager> {
public:
    // Run-time state (read by the screens).
    AuthManager* auth = nullptr;
    LoginManager* Login = nullptr;
    platform::DatabaseReference appDatabase;   // "Varkun"
    platform::DatabaseReference timeDatabase;  // "TimeSetter"
    std::optional<std::string> userx;          // account id last seen by the state handler
    int dependencyStatus = -1;                 // 0: available; -1 before the check answered
    int64_t tarih = 0;                         // server time read at start-up, ms since 1970 UTC
    std::optional<std::string> todaysDate;     // "dd-MM-yyyy" in the device's zone; unset until read
    bool DBready = false;
    std::optional<std::string> currentVersion; // Varkun/Settings/Versiyon; unset until read
    std::string isyanDate, esirDate, vikingDate;
    std::array<std::string, 5> noticeNames, noticeNames2;
    std::array<int, 5> noticeNumbers{}, noticeNumbers2{};
    bool noticeOn = false;
    platform::DatabaseReference noticeRef;
    bool isRegistirationOK = false;
    std::string yeniisim;
    int nameChecks = 0;  // name checks started this run; the newest alone decides
    int recordReads = 0;  // stats answers received: screens tell a fresh read from an old one
    bool renameInFlight = false;  // a free name waits for the account service to move the e-mail

    // Start-up (Part of the start scene's flow).
    void AuthStateChanged();
    void setTimeNew();
    void GetCurrentAch();
    void GetCurrentAch2();

    // Player record.
    void CreateUser(const std::string& username, int pro);
    void GetUserInformation();
    void SetPower();
    void Powerx();
    void AddPots();
    void SetHP();
    void SetZP();
    void SetSP();
    void SendLevel();
    void SetDaily(int ind);
    void QuestFailed(int ind);
    void SetT();
    void DeleteAccount();
    void UserCheck(const std::string& name);
    void UserNotExists();
    void AddUSer();
    void test();

    // The rest of a rename the account service has confirmed, left behind by
    // a crash: the record's and the leaderboard's name and the name-index
    // entry; `done(true)` once the record and the index hold it.
    void FinishRename(const cloud::AccountChange& change, std::function<void(bool)> done);
    // Removes the score record of `uid` (a deletion the service confirmed); `done(ok)`.
    void RemoveRecord(const std::string& uid, std::function<void(bool)> done);

    // Conquerors, notices and news.
    void SendFatih();
    void OpenListenNotices();
    void CloseListenNotices();
    void AddNotice(int s1, const std::string& n1);
    void ChangeNews();
    void EndNotice();
    void EndNotice2();

    // Reads the record of a sign-in that arrived while the account was still
    // being created, now that the initial record has been written.
    void ReadDeferredRecord();

    // "today" for the daily rules: the stored date, or nullopt before the time read answered.
    bool IsToday(const std::string& date) const { return todaysDate && *todaysDate == date; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    platform::Routine StartUp();
    void ListenNotices(const platform::ValueEvent& event);
    bool HasUser() const;
    const std::string& Uid() const;
    void RotateNews(const std::string& name, int type);
    void WriteNews();

    // The name-index entry of an adopted rename: filed once the record holds
    // the name and the index's delay has passed, whichever comes last.
    struct NameFiling {
        int check = 0;
        std::string name, uid;
        bool recordWritten = false, due = false;
        bool profileSaved = false;  // the profile holds the name: the index entry ends the change
    };
    void FileName(int check, const std::string& name, const std::string& uid);
    std::optional<NameFiling> filing;
    bool nameCheckDecided = false;
    // The news halves (1 types, 2 names) read from the cloud; deeds sent before
    // both came in wait for a read of the list, so that the rewrite keeps the
    // other players' lines.
    int newsHalvesRead = 0;
    std::vector<std::pair<std::string, int>> newsToSend;
    bool readAfterCreate = false;
    platform::ListenerHandle noticeListener = 0;
    platform::EventHandle authHandler = 0;
    std::shared_ptr<platform::TreeDatabase> database;
    std::shared_ptr<platform::AuthService> authService;
};

namespace cloud {
// "dd-MM-yyyy" of a UTC instant in the device's local time zone (or in a
// fixed offset from UTC when one is set for tests).
std::string FormatLocalDate(int64_t millisecondsSinceEpoch);
void SetLocalOffsetMinutes(std::optional<int> minutesEastOfUtc);
// Whether a notice type names a deed: a castle 1..16, the rebellion 20, the
// captives 21 or a duel 22..25. Any other type changes no news.
bool IsDeedType(int type);
}  // namespace cloud
