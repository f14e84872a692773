/*
 * Turns raw e-mail addresses and passwords into what the account table holds: folded keys,
 * argon2id hashes and random ids. EmailKey does not check its input, so EmailError belongs before
 * it.
 */
#include "platform/services/account_records.h"

#include <sodium.h>
#include <unicode/unistr.h>

#include "platform/services/embedded_auth_service.h"

namespace platform::accounts {

void Wipe(std::string& secret) {
    // Zeroing must come first: clear() only sets the length and leaves the bytes in memory.
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

std::string EmailKey(std::string_view email) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(email.data(), static_cast<int32_t>(email.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

std::string PasswordError(std::string_view password) {
    if (password.size() > kMaxPasswordBytes) return kLongPassword;
    size_t characters = 0;
    // Counts the bytes that start a UTF-8 character: six two-byte letters are 12 bytes but 6
    // characters, so they pass.
    for (unsigned char c : password) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    if (characters < kMinPasswordCharacters) return kWeakPassword;
    return {};
}

std::string NewAccountId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id(28, '\0');
    // The bound of 62 leaves out the terminating zero of the array.
    for (char& c : id) c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return id;
}

bool HashPassword(const std::string& password, unsigned long long opsLimit, size_t memLimit, std::string& hash) {
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(text, password.data(), password.size(), opsLimit, memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    hash = text;
    return true;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace platform::accounts
