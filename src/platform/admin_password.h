#pragma once
// The administrator password is kept only as a salted slow hash (Argon2id in
// libsodium's self-describing "$argon2id$..." form); the clear text is never stored.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// A fresh hash with a random salt at the interactive limits; nullopt when
// libsodium cannot start or has not the memory for it.
std::optional<std::string> hashAdminPassword(std::string_view password);

// True when `password` matches `hash`, compared in constant time. An empty,
// truncated or foreign hash matches nothing.
bool verifyAdminPassword(const std::string& hash, std::string_view password);

// True when `value` has the form of a hash this module writes.
bool looksLikeAdminPasswordHash(std::string_view value);

}  // namespace ostrel::platform
