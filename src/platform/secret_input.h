#pragma once
// Reading a password typed by the operator: from the terminal without echo,
// or one line from a descriptor for scripts. Callers wipe the text after use.
#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::platform {

inline constexpr std::size_t kMaxSecretBytes = 1024;

enum class SecretReadError { None, NoTerminal, EndOfInput, TooLong, ReadFailed };

struct SecretRead {
    std::string text;  // without the line end
    SecretReadError error = SecretReadError::None;
    bool ok() const { return error == SecretReadError::None; }
};

// Shows `prompt` on the controlling terminal and reads one line with echo
// off; echo is back on when this returns, also after Ctrl-C (which is then
// raised again).
SecretRead readSecretFromTerminal(const std::string& prompt);

// One line from `fd` (a last line without line end counts); a "\r\n" end is
// removed as a whole.
SecretRead readSecretLine(int fd);

// Overwrites the text's bytes before it is released.
void wipeSecret(std::string& text);

}  // namespace ostrel::platform
