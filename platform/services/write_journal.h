// The remote client's journal of writes the server has not acknowledged yet,
// so that a run which ends (or is killed) while its server is away loses none
// of them: the next run that connects to the same server as the same account
// sends them first, in the order they were made.
//
// One file per server address in the data folder ("cloud-journal-<hash>"),
// one JSON line per record: {"w":SEQ,"account":ID,"request":FRAME} when a
// write is made, {"a":SEQ} when the server answered it (accepted or refused:
// either way it is settled). Each record is one append, so a kill leaves at
// most a torn last line, which reading skips. Opening compacts the file to the
// writes still open (a temporary file renamed over it); the file is emptied
// whenever nothing is open. One run holds the file at a time (an exclusive
// lock); another run on the same folder and server works without a journal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class WriteJournal {
public:
    struct Entry {
        uint64_t seq = 0;
        std::string account;
        nlohmann::json request;  // the request frame without its id
    };

    // The journal's file for a server address in `folder`.
    static std::filesystem::path FileFor(const std::filesystem::path& folder, const std::string& url);
    // Opens (creating) the file; null with `error` filled when it cannot be
    // used. Records that cannot be read are skipped, each reason logged once.
    static std::unique_ptr<WriteJournal> Open(const std::filesystem::path& file, std::string& error);
    ~WriteJournal();
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    // Records a write made as `account`; returns its sequence number (0 when
    // the record could not be written: the write then goes unjournaled).
    uint64_t Add(const std::string& account, const nlohmann::json& request);
    // The server settled write `seq`.
    void Settle(uint64_t seq);
    // Takes the open writes an earlier run left for `account`, oldest first,
    // leaving out every write followed by a set, timestamp or remove of the
    // same path (the newest value stands for it, and it is settled here).
    // They stay open until settled; writes added by this run are never taken.
    std::vector<Entry> TakeOpen(const std::string& account);
    // Open writes (taken or not).
    size_t OpenCount() const;
    const std::filesystem::path& File() const { return file; }

private:
    WriteJournal() = default;
    bool Append(const std::string& line);

    std::filesystem::path file;
    int fd = -1, lockFd = -1;
    mutable std::mutex mutex;
    uint64_t lastSeq = 0;
    std::map<uint64_t, Entry> open;  // by sequence: call order
    std::set<uint64_t> taken;        // open entries already handed out
    bool failedOnce = false;
};

}  // namespace platform
