// The file writers of the system, each with an old and a new state: set up
// the old one, write the new one, and say which of the two a folder holds.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hardening {

struct Writer {
    std::string name;
    // Leaves the writer's file in its old state (a fresh folder).
    std::function<void(const std::filesystem::path& folder)> writeOld;
    // Writes the new state; false when the writer reported a failure.
    std::function<bool(const std::filesystem::path& folder)> writeNew;
    // "old", "new", or what is wrong with the file.
    std::function<std::string(const std::filesystem::path& folder)> state;
};

// Profile file, stored settings, save system, credential store, embedded SQLite store.
std::vector<Writer> AllWriters();
// The writers that go through WriteFileAtomic (and so through its fault hook).
bool UsesAtomicWrite(const Writer& writer);

// A client of the embedded tree store that stays open between calls: the
// "tree store" writer's store as another program holding it open sees it.
class StoreClient {
public:
    explicit StoreClient(const std::filesystem::path& folder);
    ~StoreClient();
    // "old", "new" or what is wrong, as the writer's state says.
    std::string State();
    // Writes a value of its own under `key` and reads it back: whether the store still takes writes.
    bool Probe(const std::string& key);

private:
    struct Open;
    std::unique_ptr<Open> open;
};

// Temporary files a writer left in `folder` (recursively): what a failed or
// interrupted write leaves behind.
std::vector<std::filesystem::path> Litter(const std::filesystem::path& folder);

// A fresh, empty folder for one test; removed again by the caller.
std::filesystem::path FreshFolder(const std::string& name);

}  // namespace hardening
