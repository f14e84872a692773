#include "server/sign_in_limits.h"

#include <algorithm>

namespace server {

int64_t SignInLimiter::BlockedFor(const Table& table, const std::string& key, int64_t nowMs) {
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return 0;
    return std::max<int64_t>(0, it->second.blockedUntil - nowMs);
}

std::string SignInLimiter::Check(const std::string& account, const std::string& peer, int64_t nowMs) {
    std::lock_guard lock(mutex);
    const int64_t left = std::max(BlockedFor(accounts, account, nowMs), BlockedFor(peers, peer, nowMs));
    if (left <= 0) return {};
    const int64_t minutes = std::max<int64_t>(1, (left + 59999) / 60000);
    return "Too many failed sign-in attempts: try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

bool SignInLimiter::Count(Table& table, const std::string& key, int limit, int64_t nowMs) {
    auto it = table.entries.find(key);
    if (it == table.entries.end()) {
        if (table.entries.size() >= std::max<size_t>(1, limits.maxTracked)) {
            table.entries.erase(table.ages.back());
            table.ages.pop_back();
        }
        table.ages.push_front(key);
        it = table.entries.emplace(key, Entry{{}, 0, table.ages.begin()}).first;
    } else {
        table.ages.splice(table.ages.begin(), table.ages, it->second.age);
    }
    Entry& e = it->second;
    std::erase_if(e.failures, [&](int64_t t) { return t <= nowMs - limits.windowMs; });
    e.failures.push_back(nowMs);
    if (static_cast<int>(e.failures.size()) < std::max(1, limit)) return false;
    e.failures.clear();
    e.blockedUntil = nowMs + limits.cooldownMs;
    return true;
}

bool SignInLimiter::Failed(const std::string& account, const std::string& peer, int64_t nowMs) {
    std::lock_guard lock(mutex);
    const bool accountBlocked = Count(accounts, account, limits.perAccount, nowMs);
    const bool peerBlocked = Count(peers, peer, limits.perPeer, nowMs);
    return accountBlocked || peerBlocked;
}

void SignInLimiter::Succeeded(const std::string& account) {
    std::lock_guard lock(mutex);
    auto it = accounts.entries.find(account);
    if (it == accounts.entries.end()) return;
    accounts.ages.erase(it->second.age);
    accounts.entries.erase(it);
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
