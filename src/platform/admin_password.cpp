/*
 * Turns an administrator password into an Argon2id string and checks a password against a stored
 * one. Both ways start libsodium first.
 */
#include "admin_password.h"

#include <sodium.h>

namespace ostrel::platform {

namespace {
constexpr std::string_view kHashPrefix = "$argon2id$";

bool sodiumReady() {
    // sodium_init is idempotent and thread-safe; 1 means it was already done.
    return sodium_init() >= 0;
}
}  // namespace

std::optional<std::string> hashAdminPassword(std::string_view password) {
    if (!sodiumReady()) {
        return std::nullopt;
    }
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    // crypto_pwhash_str_alg ends the text with a zero, so the string stops there and not at the
    // array's end.
    return std::string(hash);
}

bool verifyAdminPassword(const std::string& hash, std::string_view password) {
    // crypto_pwhash_STRBYTES counts the closing zero, so a hash of that length or more cannot be
    // one of libsodium's.
    if (!looksLikeAdminPasswordHash(hash) || hash.size() >= crypto_pwhash_STRBYTES || !sodiumReady()) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool looksLikeAdminPasswordHash(std::string_view value) {
    return value.substr(0, kHashPrefix.size()) == kHashPrefix;
}

}  // namespace ostrel::platform
