// The account records that the embedded account service and the cloud server
// both keep (in one table of one store file, so the two read each other's
// accounts): the table, its statements, the refusal texts and the rules for
// e-mail keys, passwords, hashes and ids.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::accounts {

inline constexpr char kBadEmail[] = "The e-mail address is malformed.";
inline constexpr char kEmailTaken[] = "The e-mail address is already used by another account.";
inline constexpr char kWeakPassword[] = "The password is too weak: it needs at least 6 characters.";
inline constexpr char kLongPassword[] = "The password is too long: it may have at most 1024 bytes.";
inline constexpr char kWrongCredentials[] = "The e-mail address or the password is wrong.";

inline constexpr char kTableSchema[] =
    "CREATE TABLE IF NOT EXISTS auth_accounts("
    " id TEXT PRIMARY KEY, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL, created_ms INTEGER NOT NULL);";
inline constexpr char kFindByEmail[] = "SELECT id, email, password_hash FROM auth_accounts WHERE email_key = ?1";
inline constexpr char kInsertAccount[] =
    "INSERT INTO auth_accounts(id, email, email_key, password_hash, created_ms) VALUES(?1, ?2, ?3, ?4, ?5)";
inline constexpr char kSetEmail[] = "UPDATE auth_accounts SET email = ?2, email_key = ?3 WHERE id = ?1";
inline constexpr char kSetHash[] = "UPDATE auth_accounts SET password_hash = ?2 WHERE id = ?1";
inline constexpr char kDeleteAccount[] = "DELETE FROM auth_accounts WHERE id = ?1";

void Wipe(std::string& secret);                 // zeroes, then empties
std::string EmailKey(std::string_view email);   // case-folded identity of an address
std::string PasswordError(std::string_view password);  // empty when acceptable
std::string NewAccountId();                     // 28 letters and digits from the secure generator
// argon2id at the given cost; false when the library cannot (out of memory).
bool HashPassword(const std::string& password, unsigned long long opsLimit, size_t memLimit, std::string& hash);
bool VerifyPassword(const std::string& hash, const std::string& password);

}  // namespace platform::accounts
