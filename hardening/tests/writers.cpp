/*
 * Keeps several ways of storing data on disk under one shape: a name, a setup step that puts down
 * old content, a write step that replaces it with new content and reports success, and a state
 * function. The state function opens the folder afresh and answers "old" or "new" only when what
 * it reads equals that content exactly; otherwise it returns text saying what it found. Settings
 * and the save system are process-wide, so the helpers point them at the given folder before use.
 * The tree store answers through a queue, so its results exist only after a drain.
 */
#include "writers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/profile/profile_file.h"
#include "platform/engine/application.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/settings.h"
#include "platform/framework/save_system.h"
#include "platform/services/embedded_tree_database.h"
#include "platform/services/file_credential_store.h"

namespace hardening {
namespace {

// ---------------------------------------------------------------- profile file

SaveKull OldProfile() {
    SaveKull r;
    r.savedUsername = "Zav7";
    r.savedEmail = "zav742";
    r.userid = "old-account-id";
    r.language = 1;
    r.rateSayac = 2;
    return r;
}

// Longer than the old profile and with multi-byte letters, so a file holding parts of both cannot
// compare equal to either.
SaveKull NewProfile() {
    SaveKull r;
    r.savedUsername = "Işıklı Çağrı the renamed";
    r.savedEmail = "zav742";
    r.userid = "Q1w2E3r4T5y6U7i8O9p0A1s2D3f4";
    r.vikingDate2 = "05-03-2024";
    r.yeniOyuncus = true;
    r.language = 2;
    r.rateSayac = 3;
    r.rekind = 9;
    return r;
}

// Compares whole profiles, so a single field left from the other version gives the "neither"
// answer, with the rendered profile for the failure message.
std::string ProfileState(const std::filesystem::path& folder) {
    const std::optional<SaveKull> read = profile::ReadProfileFile(profile::FilePath(folder));
    if (!read) return "no readable profile";
    if (*read == OldProfile()) return "old";
    if (*read == NewProfile()) return "new";
    return "a profile that is neither: " + profile::Render(*read);
}

// ---------------------------------------------------------------- stored settings

void UseSettingsIn(const std::filesystem::path& folder) {
    // The root must change before the reload, or the values would be read again from the previous
    // folder.
    platform::DataFolder::SetRoot(folder);
    platform::Settings::Reload();
}

// The write step changes only "name", so "count" still being 1 shows that rewriting the file kept
// the other keys. It is tested before "name", so a lost key is reported even when the name is
// right.
std::string SettingsState(const std::filesystem::path& folder) {
    UseSettingsIn(folder);
    std::string state;
    if (std::filesystem::exists(folder / "settings.json.unreadable")) state = "settings file was unreadable";
    else if (platform::Settings::GetInt("count") != 1) state = "the untouched key was lost";
    else if (platform::Settings::GetString("name") == "old") state = "old";
    else if (platform::Settings::GetString("name") == std::string(300, 'n')) state = "new";
    else state = "name is \"" + platform::Settings::GetString("name") + "\"";
    // The state is already held as text here, so the process-wide root can go back to its default
    // before returning.
    platform::DataFolder::SetRoot({});
    platform::Settings::Reload();
    return state;
}

// ---------------------------------------------------------------- save system

class Purse final : public platform::ISaveable {
public:
    nlohmann::json value;
    // Stays empty unless a load delivers data, which lets SaveState tell a missing record from a
    // wrong one.
    std::optional<nlohmann::json> loaded;
    std::string GetUniqueName() override { return "purse"; }
    std::string GetSaveDataType() override { return "purse-v1"; }
    std::optional<nlohmann::json> GetSaveData() override { return value; }
    void ResetData() override {}
    void OnLoad(const platform::SaveData* data) override {
        if (data) loaded = data->data;
    }
};

const nlohmann::json kOldPurse = {{"gold", 10}};
const nlohmann::json kNewPurse = {{"gold", 20}, {"items", std::vector<std::string>(200, "sword")}};

// The save system outlives the local purse registered with it, so the closing reset has to run
// before the purse goes out of scope. The first reset drops whatever an earlier caller left.
bool SavePurse(const std::filesystem::path& folder, const nlohmann::json& value) {
    platform::SaveSystem& saves = platform::SaveSystem::Instance();
    saves.Reset();
    saves.SetFolder(folder / "saves");
    Purse purse;
    purse.value = value;
    saves.Register(purse);
    const bool ok = saves.Save();
    saves.Reset();
    return ok;
}

std::string SaveState(const std::filesystem::path& folder) {
    platform::SaveSystem& saves = platform::SaveSystem::Instance();
    saves.Reset();
    saves.SetFolder(folder / "saves");
    Purse purse;
    saves.Register(purse);
    const bool clean = saves.Load();
    saves.Reset();
    if (!clean) return "save file corrupt";
    if (!purse.loaded) return "no record";
    if (*purse.loaded == kOldPurse) return "old";
    if (*purse.loaded == kNewPurse) return "new";
    return "record is " + purse.loaded->dump();
}

// ---------------------------------------------------------------- credential store

const std::string kOldSecret = "old-secret-123";
// 45 characters against 14 for the old one, so the byte count in CredentialState's answer hints at
// a cut-off or mixed secret without printing it.
const std::string kNewSecret = "new-secret-4567890-abcdefghijklmnopqrstuvwxyz";

std::string CredentialState(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / platform::kCredentialFileName;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "no credential file";
    // Any permission bit for group or others fails, even when the content is right: 0600 passes,
    // while 0640 leaves 040 under the mask.
    if ((st.st_mode & 0077) != 0) return "credential file readable by others";
    const std::optional<std::string> secret = platform::FileCredentialStore(file).Load();
    if (!secret) return "credential unreadable";
    if (*secret == kOldSecret) return "old";
    if (*secret == kNewSecret) return "new";
    return "a secret of " + std::to_string(secret->size()) + " bytes that is neither";
}

// ---------------------------------------------------------------- embedded SQLite store

const nlohmann::json kOldRecord = {{"Name", "Zav7"}, {"Level", 3}, {"HealPot", 3}};
// Built the same way on each call, because State compares against a second copy. Item 27, for
// example, is forty times "b", as 27 % 26 is 1.
nlohmann::json NewRecord() {
    nlohmann::json r = {{"Name", "Işıklı Çağrı"}, {"Level", 12}, {"HealPot", 5}, {"ZerkPot", 1}};
    // Enough rows that the write spans several pages of the store.
    for (int i = 0; i < 300; ++i) r["Items"]["item" + std::to_string(i)] = std::string(40, 'a' + i % 26);
    return r;
}
const char* kRecordPath = "Varkun/Scores/uid-1";

// The store is given a pointer to the queue, so callers declare the queue first and let it outlive
// the store.
std::shared_ptr<platform::EmbeddedTreeDatabase> OpenStore(const std::filesystem::path& folder,
                                                          platform::MainThreadQueue& queue) {
    platform::EmbeddedTreeOptions options;
    options.file = folder / "cloud.db";
    options.queue = &queue;
    return platform::EmbeddedTreeDatabase::Open(options);
}

bool SetRecord(const std::filesystem::path& folder, const nlohmann::json& value) {
    platform::MainThreadQueue queue;
    // Stays false unless the callback reports success during a drain, so an unanswered write
    // counts as failed.
    bool ok = false;
    {
        auto store = OpenStore(folder, queue);
        if (!store->IsOpen()) return false;
        store->Set(platform::TreePath::Parse(kRecordPath), value, [&](const platform::TaskResult& r) { ok = r.Succeeded(); });
        queue.Drain();
    }  // closing checkpoints the journal into the file: part of the write
    // Runs whatever closing the store may have queued, while the result variable the callback
    // refers to still exists.
    queue.Drain();
    return ok;
}

std::string StoreState(const std::filesystem::path& folder) { return StoreClient(folder).State(); }

}  // namespace

std::vector<Writer> AllWriters() {
    return {
        {"profile",
         [](const std::filesystem::path& f) { ASSERT_TRUE(profile::Save(f, OldProfile())); },
         [](const std::filesystem::path& f) { return profile::Save(f, NewProfile()); }, ProfileState},
        {"settings",
         [](const std::filesystem::path& f) {
             UseSettingsIn(f);
             ASSERT_TRUE(platform::Settings::SetInt("count", 1));
             ASSERT_TRUE(platform::Settings::SetString("name", "old"));
             platform::DataFolder::SetRoot({});
             platform::Settings::Reload();
         },
         [](const std::filesystem::path& f) {
             // The root stays on this folder afterwards; SettingsState sets it again itself and
             // then restores the default.
             UseSettingsIn(f);
             return platform::Settings::SetString("name", std::string(300, 'n'));
         },
         SettingsState},
        {"saves", [](const std::filesystem::path& f) { ASSERT_TRUE(SavePurse(f, kOldPurse)); },
         [](const std::filesystem::path& f) { return SavePurse(f, kNewPurse); }, SaveState},
        {"credentials",
         [](const std::filesystem::path& f) {
             ASSERT_TRUE(platform::FileCredentialStore(f / platform::kCredentialFileName).Store(kOldSecret));
         },
         [](const std::filesystem::path& f) {
             return platform::FileCredentialStore(f / platform::kCredentialFileName).Store(kNewSecret);
         },
         CredentialState},
        {"tree store", [](const std::filesystem::path& f) { ASSERT_TRUE(SetRecord(f, kOldRecord)); },
         [](const std::filesystem::path& f) { return SetRecord(f, NewRecord()); }, StoreState},
    };
}

// Members are destroyed in reverse order, so the queue declared first outlives the store that
// points to it.
struct StoreClient::Open {
    platform::MainThreadQueue queue;
    std::shared_ptr<platform::EmbeddedTreeDatabase> store;
};

StoreClient::StoreClient(const std::filesystem::path& folder) : open(std::make_unique<Open>()) {
    open->store = OpenStore(folder, open->queue);
}

StoreClient::~StoreClient() {
    // Closing comes first, so that the drain also runs anything the closing queued.
    open->store.reset();
    open->queue.Drain();
}

std::string StoreClient::State() {
    if (!open->store->IsOpen()) return "store does not open: " + open->store->OpenError();
    // Remains the answer if the drain never runs the read's callback.
    std::string state = "no answer";
    open->store->Get(platform::TreePath::Parse(kRecordPath), {}, [&](const platform::ReadResult& r) {
        if (!r.Succeeded()) state = "read faulted: " + r.error;
        else if (r.snapshot.Value() == kOldRecord) state = "old";
        else if (r.snapshot.Value() == NewRecord()) state = "new";
        else state = "record is neither (" + std::to_string(r.snapshot.ChildrenCount()) + " children)";
    });
    open->queue.Drain();
    return state;
}

// The key serves as both child name and value, so Probe("a") must read "a" back from
// Varkun/Probe/a. That path lies apart from the record, so probing leaves State's answer alone.
bool StoreClient::Probe(const std::string& key) {
    if (!open->store->IsOpen()) return false;
    const platform::TreePath path = platform::TreePath::Parse("Varkun/Probe/" + key);
    bool written = false, readBack = false;
    open->store->Set(path, key, [&](const platform::TaskResult& r) { written = r.Succeeded(); });
    open->store->Get(path, {}, [&](const platform::ReadResult& r) { readBack = r.Succeeded() && r.snapshot.Value() == key; });
    open->queue.Drain();
    return written && readBack;
}

// Matches the names given in AllWriters; a renamed or added writer counts as false until it is
// listed here.
bool UsesAtomicWrite(const Writer& writer) {
    return writer.name == "profile" || writer.name == "settings" || writer.name == "saves";
}

std::vector<std::filesystem::path> Litter(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Tests the file name alone, not its folders: ".tmp" counts anywhere, as in "a.tmp3", but
        // ".new" only at the end.
        if (name.find(".tmp") != std::string::npos || name.ends_with(".new")) out.push_back(entry.path());
    }
    return out;
}

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same folder, emptied again, so earlier content under that name is lost.
std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varkun-hardening-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace hardening
