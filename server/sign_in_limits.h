// Failed sign-ins and new accounts, limited so that a password cannot be
// guessed at speed, accounts cannot be made by the thousand, and nobody can
// keep a player out by failing on purpose with the player's name.
//
// - A failure (wrong e-mail or password, whether the account exists or not:
//   the answer must not tell) is counted for the account from that address
//   (the pair), for the address, and for the account over every address.
//   `perPair` failures of a pair or `perPeer` from one address within
//   `windowMs` start a cool-down of `cooldownMs` for that pair or address.
//   `perAccount` failures of one account from anywhere (far above `perPair`:
//   many addresses at once) start the short `accountCooldownMs`.
// - During a cool-down the attempt is refused before its password is looked
//   at. A connection already signed in as the account (its session is valid)
//   is held only to its own failures: they count for the pair of the account
//   and that session instead of the address, and the address's and the
//   account's cool-downs, which others' failures start, do not apply to it.
// - A success clears that pair's count.
// - New accounts: at most `signUpsPerPeer` from one address within
//   `signUpWindowMs`; an attempt refused for the e-mail being taken counts
//   too (it cost a password hash), one refused before hashing does not.
// - At most `maxTracked` keys of each kind are remembered; the one whose last
//   event is oldest makes room for a new one.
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
    int perPair = 5;
    int perPeer = 20;
    int perAccount = 100;
    int64_t windowMs = 15 * 60 * 1000;
    int64_t cooldownMs = 15 * 60 * 1000;
    int64_t accountCooldownMs = 60 * 1000;
    int signUpsPerPeer = 10;
    int64_t signUpWindowMs = 60 * 60 * 1000;
    size_t maxTracked = 100000;
};

class SignInLimiter {
public:
    explicit SignInLimiter(SignInLimits limits = {}) : limits(limits) {}

    // The refusal while the attempt cools down; empty when it may go on.
    // `session`: a key of the session the caller holds as `account` already
    // (empty: none).
    std::string Check(const std::string& account, const std::string& peer, int64_t nowMs,
                      const std::string& session = {});
    // Counts a failed attempt; true when it started a cool-down.
    bool Failed(const std::string& account, const std::string& peer, int64_t nowMs, const std::string& session = {});
    void Succeeded(const std::string& account, const std::string& peer, const std::string& session = {});
    // The refusal while `peer` has made its new accounts of the window; empty when it may make one.
    std::string CheckSignUp(const std::string& peer, int64_t nowMs);
    // Counts an account creation from `peer` that hashed a password (made, or the e-mail taken).
    void SignedUp(const std::string& peer, int64_t nowMs);

    size_t TrackedAccounts() const;
    size_t TrackedPeers() const;
    const SignInLimits& Limits() const { return limits; }

private:
    struct Entry {
        std::vector<int64_t> events;  // within the window, oldest first
        int64_t blockedUntil = 0;
        std::list<std::string>::iterator age;
    };
    struct Table {
        std::unordered_map<std::string, Entry> entries;
        std::list<std::string> ages;  // most recent event first
    };
    Entry& Touch(Table& table, const std::string& key);
    // Counts a failure in `table`; true when it started a cool-down of `cooldownMs`.
    bool Count(Table& table, const std::string& key, int limit, int64_t cooldownMs, int64_t nowMs);
    static int64_t BlockedFor(const Table& table, const std::string& key, int64_t nowMs);

    SignInLimits limits;
    mutable std::mutex mutex;
    Table pairs, accounts, peers, signUps;
};

}  // namespace server
