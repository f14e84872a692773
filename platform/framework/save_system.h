// The save system: saveables hand it their state under a unique name; it
// writes all of them to the active save profile's file and hands each its
// stored state back on load.
//
// Storage: one JSON file per profile, "<data folder>/saves/profile-<n>.json",
// {"format": 1, "profile": n, "records": {"<unique name>": {"type": "<data
// type>", "data": <value>}}}, written crash-safely (files.h). Records of
// saveables that are not registered when saving are kept as they were.
// A file that is not JSON or not of that shape is logged, moved aside to
// "profile-<n>.json.corrupt" (so nothing is lost) and read as no data.
//
// Order: saves and loads go through the saveables by priority, higher first;
// equal priorities in registration order. A saveable registered while its
// profile's data is loaded receives its record at once (OnLoad), as if it
// had been there for the load. With the on-load limit a saveable receives
// its record at most once per registration.
//
// Profiles are numbered from 0 (the default). SetProfile raises
// EventProfileChanged(previous, next) and then loads the new profile.
// Main thread only.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/event.h"

namespace platform {

// A stored record: the saveable's data type and its data.
struct SaveData {
    std::string type;
    nlohmann::json data;
};

class ISaveable {
public:
    virtual ~ISaveable() = default;
    virtual std::string GetUniqueName() = 0;
    virtual std::string GetSaveDataType() = 0;
    // Nothing: the saveable has nothing to store (its record is removed).
    virtual std::optional<nlohmann::json> GetSaveData() = 0;
    virtual void ResetData() = 0;
    // The stored record, or null when there is none. The type may differ
    // from GetSaveDataType(): the saveable decides what to accept.
    virtual void OnLoad(const SaveData* data) = 0;
};

class SaveSystem {
public:
    static SaveSystem& Instance();

    // The folder the profile files live in; empty (the default) means the
    // "saves" folder inside DataFolder::Path().
    void SetFolder(std::filesystem::path folder);
    std::filesystem::path Folder() const;
    std::filesystem::path ProfileFile(int profile) const;

    // Registering twice updates the priority and flag. Unregistering what is
    // not registered does nothing.
    void Register(ISaveable& saveable, int priority = 0, bool onLoadLimit = false);
    void Unregister(ISaveable& saveable);
    bool IsRegistered(const ISaveable& saveable) const;
    size_t RegisteredCount() const { return entries.size(); }

    // Collects every registered saveable's data into the active profile's
    // records and writes the file. False (logged) when writing failed; the
    // previous file is then intact.
    bool Save();
    // Reads the active profile's file and gives each registered saveable its
    // record (or none). A missing file is simply no data. Returns false when
    // the file was corrupt (it was still treated as no data).
    bool Load();
    // ResetData on every registered saveable, by priority.
    void ResetAll();

    int ActiveProfile() const { return profile; }
    // Raises EventProfileChanged(previous, next) and loads the new profile;
    // nothing when it is already active.
    void SetProfile(int next);
    // Removes a profile's file (and its in-memory records when active).
    bool DeleteProfile(int which);
    Event<int, int> EventProfileChanged;

    // The record as last loaded or saved for the active profile, if any.
    std::optional<SaveData> Stored(const std::string& uniqueName) const;

    // Forgets registrations, records and the profile (tests).
    void Reset();

private:
    struct Entry {
        ISaveable* saveable;
        int priority;
        bool onLoadLimit;
        bool loadedOnce;
        uint64_t order;
    };
    // The saveables by priority; callers look each up again, since a
    // saveable's callback may register or unregister others.
    std::vector<ISaveable*> Ordered() const;
    Entry* Find(const ISaveable* saveable);
    void Deliver(ISaveable* saveable);
    bool ReadProfile();

    std::filesystem::path folder;
    std::vector<Entry> entries;
    uint64_t nextOrder = 0;
    int profile = 0;
    bool loaded = false;  // the active profile's records have been read
    nlohmann::json records = nlohmann::json::object();
};

}  // namespace platform
