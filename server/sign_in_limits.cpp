/*
 * Counts failed sign-ins and new accounts in sliding time windows and turns the counts into
 * refusal messages. A caller asks Check before looking at a password and then reports the outcome
 * with Failed or Succeeded; CheckSignUp and SignedUp pair up the same way. Each table joins a hash
 * map to a list of its keys in order of last event, and the two must change together. The locking
 * methods share one non-recursive mutex, so BlockedFor, Touch and Count rely on the caller holding
 * it.
 */
#include "server/sign_in_limits.h"

#include <algorithm>

namespace server {
namespace {

// The account with the address, or with the session the caller holds.
std::string PairKey(const std::string& account, const std::string& peer, const std::string& session) {
    // The newline separates the parts, and the word "session " keeps a session's key apart from an
    // address's. Succeeded finds the entry only when given the same three values as Failed.
    return session.empty() ? account + '\n' + peer : account + "\nsession " + session;
}

std::string InMinutes(const char* what, int64_t leftMs) {
    // Rounds up, so the caller is never told to come back too early: 60000 ms gives 1 minute,
    // 60001 ms gives 2.
    const int64_t minutes = std::max<int64_t>(1, (leftMs + 59999) / 60000);
    return std::string(what) + std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

}  // namespace

int64_t SignInLimiter::BlockedFor(const Table& table, const std::string& key, int64_t nowMs) {
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return 0;
    return std::max<int64_t>(0, it->second.blockedUntil - nowMs);
}

std::string SignInLimiter::Check(const std::string& account, const std::string& peer, int64_t nowMs,
                                 const std::string& session) {
    std::lock_guard lock(mutex);
    int64_t left = BlockedFor(pairs, PairKey(account, peer, session), nowMs);
    if (session.empty()) left = std::max({left, BlockedFor(peers, peer, nowMs), BlockedFor(accounts, account, nowMs)});
    if (left <= 0) return {};
    return InMinutes("Too many failed sign-in attempts: try again in ", left);
}

SignInLimiter::Entry& SignInLimiter::Touch(Table& table, const std::string& key) {
    auto it = table.entries.find(key);
    if (it == table.entries.end()) {
        // The floor of 1 means the list holds a key whenever this branch runs, even with
        // maxTracked 0. The map entry goes first because its key is read from the list node that
        // pop_back destroys.
        if (table.entries.size() >= std::max<size_t>(1, limits.maxTracked)) {
            table.entries.erase(table.ages.back());
            table.ages.pop_back();
        }
        table.ages.push_front(key);
        it = table.entries.emplace(key, Entry{{}, 0, table.ages.begin()}).first;
    } else {
        // splice moves the node without invalidating iterators, so the entry's `age` stays
        // correct.
        table.ages.splice(table.ages.begin(), table.ages, it->second.age);
    }
    return it->second;
}

bool SignInLimiter::Count(Table& table, const std::string& key, int limit, int64_t cooldownMs, int64_t nowMs) {
    Entry& e = Touch(table, key);
    std::erase_if(e.events, [&](int64_t t) { return t <= nowMs - limits.windowMs; });
    e.events.push_back(nowMs);
    // With a limit of 5, four failures in the window return false and the fifth starts the
    // cool-down. Clearing the events then makes counting begin again from zero.
    if (static_cast<int>(e.events.size()) < std::max(1, limit)) return false;
    e.events.clear();
    e.blockedUntil = nowMs + cooldownMs;
    return true;
}

bool SignInLimiter::Failed(const std::string& account, const std::string& peer, int64_t nowMs,
                           const std::string& session) {
    std::lock_guard lock(mutex);
    // All three counts run before the results are combined; calling Count inside the || would skip
    // the later tables once one returned true.
    const bool pair = Count(pairs, PairKey(account, peer, session), limits.perPair, limits.cooldownMs, nowMs);
    const bool address = Count(peers, peer, limits.perPeer, limits.cooldownMs, nowMs);
    const bool everywhere = Count(accounts, account, limits.perAccount, limits.accountCooldownMs, nowMs);
    return pair || address || everywhere;
}

void SignInLimiter::Succeeded(const std::string& account, const std::string& peer, const std::string& session) {
    std::lock_guard lock(mutex);
    auto it = pairs.entries.find(PairKey(account, peer, session));
    if (it == pairs.entries.end()) return;
    // The list node goes first, since its iterator is stored in the map entry. Failures counted
    // for the address and the account remain.
    pairs.ages.erase(it->second.age);
    pairs.entries.erase(it);
}

std::string SignInLimiter::CheckSignUp(const std::string& peer, int64_t nowMs) {
    std::lock_guard lock(mutex);
    auto it = signUps.entries.find(peer);
    if (it == signUps.entries.end()) return {};
    std::vector<int64_t>& made = it->second.events;
    std::erase_if(made, [&](int64_t t) { return t <= nowMs - limits.signUpWindowMs; });
    if (static_cast<int>(made.size()) < std::max(1, limits.signUpsPerPeer)) return {};
    // The wait lasts until the oldest creation leaves the window: with a one-hour window and the
    // oldest made 50 minutes ago, 10 minutes. Pruning above keeps it positive.
    return InMinutes("Too many new accounts from this address: try again in ",
                     made.front() + limits.signUpWindowMs - nowMs);
}

void SignInLimiter::SignedUp(const std::string& peer, int64_t nowMs) {
    std::lock_guard lock(mutex);
    Touch(signUps, peer).events.push_back(nowMs);
}

size_t SignInLimiter::TrackedAccounts() const {
    std::lock_guard lock(mutex);
    return accounts.entries.size();
}

size_t SignInLimiter::TrackedPeers() const {
    std::lock_guard lock(mutex);
    return peers.entries.size();
}

}  // namespace server
