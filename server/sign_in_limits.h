// Failed sign-ins, counted per account and per peer address, so that a
// password cannot be guessed at speed.
//
// - A failure (wrong e-mail or password, whether the account exists or not:
//   the answer must not tell) is counted for the account key and for the
//   peer's address. `perAccount` failures of one account or `perPeer` from one
//   address within `windowMs` start a cool-down of `cooldownMs`, during which
//   that account or address is refused before its password is looked at.
// - A success clears that account's count (the address keeps its own).
// - At most `maxTracked` accounts and as many addresses are remembered; the
//   one whose last failure is oldest makes room for a new one.
// - Safe from any thread. Times are milliseconds of a steady clock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

struct SignInLimits {
    int perAccount = 5;
    int perPeer = 20;
    int64_t windowMs = 15 * 60 * 1000;
    int64_t cooldownMs = 15 * 60 * 1000;
    size_t maxTracked = 100000;
};

class SignInLimiter {
public:
    explicit SignInLimiter(SignInLimits limits = {}) : limits(limits) {}

    // The refusal while `account` or `peer` cools down; empty when the attempt may go on.
    std::string Check(const std::string& account, const std::string& peer, int64_t nowMs);
    // Counts a failed attempt; true when it started a cool-down.
    bool Failed(const std::string& account, const std::string& peer, int64_t nowMs);
    void Succeeded(const std::string& account);

    size_t TrackedAccounts() const;
    size_t TrackedPeers() const;
    const SignInLimits& Limits() const { return limits; }

private:
    struct Entry {
        std::vector<int64_t> failures;  // within the window, oldest first
        int64_t blockedUntil = 0;
        std::list<std::string>::iterator age;
    };
    struct Table {
        std::unordered_map<std::string, Entry> entries;
        std::list<std::string> ages;  // most recent failure first
    };
    // Counts a failure in `table`; true when it started a cool-down.
    bool Count(Table& table, const std::string& key, int limit, int64_t nowMs);
    static int64_t BlockedFor(const Table& table, const std::string& key, int64_t nowMs);

    SignInLimits limits;
    mutable std::mutex mutex;
    Table accounts, peers;
};

}  // namespace server
