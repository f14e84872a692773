/*
 * Keeps the active profile's records in memory as one JSON object and moves them between the
 * profile file and the registered saveables. Loading replaces the records from disk and then
 * delivers them; saving merges fresh data into them and writes the whole set. The loaded flag
 * links the two: it tells Save whether the file must be read first, and Register whether a
 * newcomer gets its record at once. Callbacks may change the registrations, so loops run over a
 * snapshot and look each saveable up again.
 */
#include "platform/framework/save_system.h"

#include <algorithm>

#include "platform/engine/application.h"
#include "platform/engine/files.h"
#include "platform/engine/log.h"

namespace platform {

namespace {
constexpr int kFormat = 1;
constexpr size_t kMaxSaveBytes = 64u << 20;
}  // namespace

SaveSystem& SaveSystem::Instance() {
    static SaveSystem instance;
    return instance;
}

// Only drops what was read from the old folder. Saveables get nothing from the new one until Load
// is called.
void SaveSystem::SetFolder(std::filesystem::path value) {
    folder = std::move(value);
    loaded = false;
    records = nlohmann::json::object();
}

std::filesystem::path SaveSystem::Folder() const { return folder.empty() ? DataFolder::Path() / "saves" : folder; }

std::filesystem::path SaveSystem::ProfileFile(int which) const {
    return Folder() / ("profile-" + std::to_string(which) + ".json");
}

// A repeated call keeps the original order number and loadedOnce, and does not deliver the record
// again. The entry holds a bare pointer, so a saveable must unregister before it is destroyed.
void SaveSystem::Register(ISaveable& saveable, int priority, bool onLoadLimit) {
    for (auto& e : entries) {
        if (e.saveable == &saveable) {
            e.priority = priority;
            e.onLoadLimit = onLoadLimit;
            return;
        }
    }
    entries.push_back({&saveable, priority, onLoadLimit, false, nextOrder++});
    if (loaded) Deliver(&saveable);
}

void SaveSystem::Unregister(ISaveable& saveable) {
    std::erase_if(entries, [&](const Entry& e) { return e.saveable == &saveable; });
}

bool SaveSystem::IsRegistered(const ISaveable& saveable) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.saveable == &saveable; });
}

// With A at priority 0, B at 5 and C at 0, registered in that order, the result is B, A, C. It
// holds saveable pointers and not entries, because a callback that registers something can
// reallocate the vector.
std::vector<ISaveable*> SaveSystem::Ordered() const {
    std::vector<const Entry*> sorted;
    for (const auto& e : entries) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
    });
    std::vector<ISaveable*> out;
    for (const Entry* e : sorted) out.push_back(e->saveable);
    return out;
}

SaveSystem::Entry* SaveSystem::Find(const ISaveable* saveable) {
    for (auto& e : entries)
        if (e.saveable == saveable) return &e;
    return nullptr;
}

// Returns a copy and never reads the file, so before a load or save it finds nothing.
std::optional<SaveData> SaveSystem::Stored(const std::string& uniqueName) const {
    auto it = records.find(uniqueName);
    if (it == records.end()) return std::nullopt;
    return SaveData{it->value("type", std::string()), it->contains("data") ? it->at("data") : nlohmann::json()};
}

void SaveSystem::Deliver(ISaveable* saveable) {
    Entry* entry = Find(saveable);
    if (!entry || (entry->onLoadLimit && entry->loadedOnce)) return;
    // Set before OnLoad runs: the callback may change the entries and leave this pointer dangling,
    // and a nested delivery must already see the limit as used.
    entry->loadedOnce = true;
    std::optional<SaveData> record = Stored(saveable->GetUniqueName());
    saveable->OnLoad(record ? &*record : nullptr);
}

bool SaveSystem::Save() {
    if (!loaded) ReadProfile();  // keep records of saveables that are not here now
    for (ISaveable* saveable : Ordered()) {
        // An earlier saveable's callback may have unregistered this one, so the pointer must not
        // be used before this check.
        if (!Find(saveable)) continue;
        const std::string name = saveable->GetUniqueName();
        auto data = saveable->GetSaveData();
        if (!data) {
            records.erase(name);
            continue;
        }
        records[name] = {{"type", saveable->GetSaveDataType()}, {"data", std::move(*data)}};
    }
    const nlohmann::json file = {{"format", kFormat}, {"profile", profile}, {"records", records}};
    std::error_code ec;
    std::filesystem::create_directories(Folder(), ec);
    std::string text;
    try {
        // The dump throws on strings that are not valid UTF-8. The file has not been touched at
        // that point, so the previous save stays.
        text = file.dump(1);
    } catch (const nlohmann::json::exception& e) {
        Log::Error(std::string("the save data cannot be written as JSON: ") + e.what());
        return false;
    }
    const FileResult written = WriteFileAtomic(ProfileFile(profile), text);
    if (!written) {
        Log::Error("the save profile " + std::to_string(profile) + " could not be written: " + written.error);
        return false;
    }
    return true;
}

bool SaveSystem::ReadProfile() {
    // Set even when reading fails, so a later Save starts from empty records instead of reading
    // the file again.
    loaded = true;
    records = nlohmann::json::object();
    const std::filesystem::path path = ProfileFile(profile);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    auto text = ReadFile(path, kMaxSaveBytes);
    std::string problem;
    nlohmann::json parsed;
    if (!text) {
        problem = "it cannot be read or is too large";
    } else {
        // With exceptions turned off, a syntax error gives a discarded value, which is tested
        // next.
        parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_discarded()) problem = "it is not valid JSON";
        else if (!parsed.is_object() || !parsed.contains("records") || !parsed["records"].is_object())
            problem = "it has no \"records\" object";
        else if (!parsed.contains("format") || parsed["format"] != kFormat)
            problem = "its format is not " + std::to_string(kFormat);
        else {
            // One malformed record rejects the whole file; no partial set of records is loaded.
            for (const auto& [key, record] : parsed["records"].items())
                if (!record.is_object() || !record.contains("type") || !record["type"].is_string() ||
                    !record.contains("data")) {
                    problem = "the record \"" + key + "\" has no \"type\" and \"data\"";
                    break;
                }
        }
    }
    if (problem.empty()) {
        records = std::move(parsed["records"]);
        return true;
    }
    std::filesystem::path aside = path;
    aside += ".corrupt";
    std::filesystem::rename(path, aside, ec);
    Log::Error("the save file " + path.string() + " is ignored because " + problem +
               (ec ? std::string("; it could not be moved aside: ") + ec.message()
                   : "; it was moved to " + aside.string()));
    return false;
}

bool SaveSystem::Load() {
    const bool ok = ReadProfile();
    // Clears the mark for saveables without the limit and keeps it for limited ones, which Deliver
    // then skips.
    for (auto& e : entries) e.loadedOnce = e.loadedOnce && e.onLoadLimit;
    for (ISaveable* saveable : Ordered()) Deliver(saveable);
    return ok;
}

void SaveSystem::ResetAll() {
    for (ISaveable* saveable : Ordered())
        if (Find(saveable)) saveable->ResetData();
}

void SaveSystem::SetProfile(int next) {
    if (next == profile) return;
    const int previous = profile;
    profile = next;
    // Cleared before the event, so a listener that registers a saveable does not get the old
    // profile's record; the Load below delivers the new one.
    loaded = false;
    records = nlohmann::json::object();
    EventProfileChanged.Raise(previous, next);
    Load();
}

// A file that does not exist counts as success. Saveables keep their live state, so the next Save
// of the active profile creates the file again.
bool SaveSystem::DeleteProfile(int which) {
    std::error_code ec;
    std::filesystem::remove(ProfileFile(which), ec);
    if (which == profile) records = nlohmann::json::object();
    if (ec) {
        Log::Error("the save profile " + std::to_string(which) + " could not be deleted: " + ec.message());
        return false;
    }
    return true;
}

void SaveSystem::Reset() {
    entries.clear();
    records = nlohmann::json::object();
    loaded = false;
    profile = 0;
    folder.clear();
    EventProfileChanged.Clear();
}

}  // namespace platform
