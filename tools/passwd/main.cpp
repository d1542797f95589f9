// ostrel-master-passwd: sets the console's administrator password.
#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "console_settings.h"
#include "secret_input.h"

namespace {

using namespace ostrel::platform;

// The minimum length stands here as plain text, while the prompt in main builds its own from
// kMinAdminPasswordChars, so a new minimum has to be changed in both places.
constexpr const char* kUsage =
    "usage: ostrel-master-passwd [--stdin]\n"
    "       ostrel-master-passwd --help | --version\n"
    "Sets the administrator password of the Ostrel Master console. Only a salted\n"
    "hash is stored, in $XDG_CONFIG_HOME/ostrel-master/console.ini (mode 0600).\n"
    "The new password, at least 8 characters, is typed twice without echo, or\n"
    "with --stdin read from the first line of standard input. The console uses\n"
    "it from its next start.\n";

const char* describe(SecretReadError error) {
    switch (error) {
        case SecretReadError::NoTerminal:
            return "no terminal to read the password from (use --stdin)";
        case SecretReadError::EndOfInput:
            return "no password given";
        case SecretReadError::TooLong:
            return "the password is too long";
        case SecretReadError::ReadFailed:
        case SecretReadError::None:
            break;
    }
    return "cannot read the password";
}

// Returns 1 so that main can end with `return fail(...)`: 1 means the password was not set, 2 is
// kept for a bad command line.
int fail(const std::string& message) {
    std::cerr << "ostrel-master-passwd: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool fromStdin = false;
    // Arguments act in the order given: `--stdin --help` prints the usage and exits with 0, while
    // an unknown word ahead of --help ends with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--stdin") {
            fromStdin = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            // OSTREL_VERSION is joined to the text by the preprocessor, so it has to be defined as
            // a string literal.
            std::cout << "ostrel-master-passwd " OSTREL_VERSION "\n";
            return 0;
        } else {
            std::cerr << "ostrel-master-passwd: unknown argument " << arg << "\n" << kUsage;
            return 2;
        }
    }

    SecretRead password;
    if (fromStdin) {
        password = readSecretLine(STDIN_FILENO);
    } else {
        password = readSecretFromTerminal("New administrator password (at least " +
                                          std::to_string(kMinAdminPasswordChars) + " characters): ");
        if (password.ok()) {
            // Told before the retype, so a short password is not typed twice for nothing.
            if (const std::string problem = adminPasswordProblem(password.text); !problem.empty()) {
                wipeSecret(password.text);
                return fail(problem + " Nothing changed.");
            }
            SecretRead again = readSecretFromTerminal("Retype the new administrator password: ");
            // Compared before the wipe, which destroys the retyped text; a failed read counts as
            // different, whatever text it left.
            const bool same = again.ok() && again.text == password.text;
            wipeSecret(again.text);
            if (!same) {
                wipeSecret(password.text);
                return fail(again.ok() ? "the passwords do not match; nothing changed" : describe(again.error));
            }
        }
    }
    if (!password.ok()) {
        return fail(describe(password.error));
    }
    // For --stdin this is the only check; a typed password has passed the same one above. Nothing
    // is written to the settings file before this point.
    if (const std::string problem = adminPasswordProblem(password.text); !problem.empty()) {
        wipeSecret(password.text);
        return fail(problem + " Nothing changed.");
    }

    const std::filesystem::path file = defaultConsoleSettingsPath();
    const std::string error = setAdminPassword(file, password.text);
    // Wiped before the result is looked at, so the success and failure exits both leave with the
    // text gone.
    wipeSecret(password.text);
    if (!error.empty()) {
        return fail(error);
    }
    std::cout << "Administrator password changed in " << file.string() << ".\n";
    return 0;
}
