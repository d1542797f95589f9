/*
 * Checks where the console settings file is looked for, how it is created, read and repaired, and
 * how the administrator password in it is replaced. Loading is not read-only: it can create the
 * file, add a password hash, tighten permissions and make the drive folder, so the tests look at
 * the file and its mode as well as the returned values. The fixture gives each of its tests a
 * temporary folder and points the XDG variables into it, which keeps default paths away from the
 * user's own settings. The last test works on hashes alone and needs no fixture.
 */
#include "console_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>

#include "admin_password.h"
#include "profile.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

// Keeps just the permission bits, so comparisons are exact and one extra group bit fails them. For
// a missing path the status holds perms::unknown, which masks to every bit and so does not pass
// for a private mode.
fs::perms modeOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// Points the XDG folders into a temporary folder for the test's duration.
class ConsoleSettingsTest : public ::testing::Test {
protected:
    // The old values must be saved before the first setenv, or TearDown would restore the
    // temporary paths.
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) {
                // Stores a copy, because the pointer from getenv may no longer be valid once the
                // variable is set again. A variable that was not set gets no entry.
                saved_[name] = value;
            }
        }
        ::setenv("XDG_CONFIG_HOME", (temp_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
    }
    // No entry in saved_ means the variable did not exist, so it is removed rather than set to an
    // empty value. The environment belongs to the whole process, and later tests would see
    // whatever is left here.
    void TearDown() override {
        for (const char* name : kVariables) {
            if (const auto it = saved_.find(name); it != saved_.end()) {
                ::setenv(name, it->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    const fs::path& folder() const { return temp_.path(); }

private:
    // Holds more names than SetUp changes: tests may also set the state and home folders, and a
    // variable left out of this list would not be restored.
    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"};
    TempFolder temp_;
    std::map<std::string, std::string> saved_;
};

// The paths are worked out anew on each call, so changing the environment between the checks is
// enough to see both cases.
TEST_F(ConsoleSettingsTest, DefaultPathsFollowTheXdgFolders) {
    EXPECT_EQ(defaultConsoleSettingsPath(), folder() / "config" / "ostrel-master" / "console.ini");
    EXPECT_EQ(defaultDriveRoot(), folder() / "data" / "ostrel-master" / "drives" / "C");
    ::setenv("XDG_STATE_HOME", (folder() / "state").c_str(), 1);
    EXPECT_EQ(defaultConsoleLogPath(), folder() / "state" / "ostrel-master" / "console.log");
    // Relative values are not valid XDG folders and fall back to the home folder.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", folder().c_str(), 1);
    EXPECT_EQ(defaultConsoleSettingsPath(), folder() / ".config" / "ostrel-master" / "console.ini");
    EXPECT_EQ(defaultConsoleLogPath(), folder() / ".local" / "state" / "ostrel-master" / "console.log");
}

// Uses the default path, whose parent folders do not exist yet either. The new folder gets mode
// 0700 and the file 0600, since the link password stands in it as plain text.
TEST_F(ConsoleSettingsTest, MissingFileIsCreatedPrivateWithDefaults) {
    const fs::path file = defaultConsoleSettingsPath();
    const ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_TRUE(settings.ok()) << settings.error;
    EXPECT_EQ(settings.linkPassword, "9974");
    EXPECT_EQ(settings.driveRoot, folder() / "data" / "ostrel-master" / "drives" / "C");
    EXPECT_TRUE(fs::is_directory(settings.driveRoot));
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(file.parent_path()), fs::perms::owner_all);
    // The defaults are written out and not just returned, so the file states the values in use.
    EXPECT_EQ(profileString(file, "Console", "DriveRoot", ""), settings.driveRoot.string());
    EXPECT_EQ(profileString(file, "Console", "LinkPassword", ""), "9974");
}

TEST_F(ConsoleSettingsTest, ExistingValuesAreUsedAndLoosePermissionsTightened) {
    const fs::path file = folder() / "console.ini";
    writeText(file, "[Console]\nDriveRoot=" + (folder() / "drives" / "C").string() + "\nLinkPassword=s3cret\n");
    // Starts with a file that everyone can read; loading must bring it to 0600 and still use its
    // values.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_TRUE(settings.ok()) << settings.error;
    EXPECT_EQ(settings.linkPassword, "s3cret");
    EXPECT_EQ(settings.driveRoot, folder() / "drives" / "C");
    EXPECT_TRUE(fs::is_directory(folder() / "drives" / "C"));
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
}

// A missing key and a relative value are different cases: without DriveRoot the XDG default
// applies, while drives/C is taken from the folder of console.ini and not from the working
// directory.
TEST_F(ConsoleSettingsTest, MissingKeysGiveDefaultsAndRelativeRootFollowsTheFile) {
    const fs::path file = folder() / "console.ini";
    writeText(file, "[Console]\n");
    ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_EQ(settings.linkPassword, "9974");
    EXPECT_EQ(settings.driveRoot, defaultDriveRoot());

    writeText(file, "[Console]\nDriveRoot=drives/C\n");
    settings = loadConsoleSettings(file);
    EXPECT_EQ(settings.driveRoot, folder() / "drives" / "C");
}

TEST_F(ConsoleSettingsTest, UnusableDriveRootIsReportedWithoutThePassword) {
    const fs::path file = folder() / "console.ini";
    // A plain file in the middle of the path makes creating the folder fail for any user, root
    // included, which a permission bit would not.
    writeText(folder() / "blocker", "a file where a folder should be");
    writeText(file, "[Console]\nDriveRoot=" + (folder() / "blocker" / "C").string() + "\nLinkPassword=pw123\n");
    const ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_FALSE(settings.ok());
    EXPECT_NE(settings.error.find((folder() / "blocker" / "C").string()), std::string::npos) << settings.error;
    EXPECT_EQ(settings.error.find("pw123"), std::string::npos);
    // An error does not empty the result: values that were read are still returned, so callers
    // must ask ok() and not judge by the fields.
    EXPECT_EQ(settings.linkPassword, "pw123");
}

// A file that cannot be read as one gives an error together with the defaults.
TEST_F(ConsoleSettingsTest, SettingsFileThatIsAFolderIsReported) {
    fs::create_directories(folder() / "console.ini");
    const ConsoleSettings settings = loadConsoleSettings(folder() / "console.ini");
    EXPECT_FALSE(settings.ok());
    EXPECT_EQ(settings.linkPassword, "9974");
    EXPECT_EQ(settings.driveRoot, defaultDriveRoot());
}

// The shipped password may appear in the file only as an argon2id hash. The near misses differ in
// case, by a trailing blank or by being empty, so the comparison has to be exact.
TEST_F(ConsoleSettingsTest, FirstStartStoresTheShippedAdministratorPasswordOnlyAsAHash) {
    const fs::path file = defaultConsoleSettingsPath();
    const ConsoleSettings settings = loadConsoleSettings(file);
    ASSERT_TRUE(settings.ok()) << settings.error;
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);

    const std::string stored = profileString(file, "Console", "AdminPasswordHash", "", 4096);
    // rfind with position 0 can match only at the start, which makes it a test for a prefix.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(settings.adminPasswordHash, stored);
    EXPECT_EQ(readText(file).find("kobuez"), std::string::npos);
    EXPECT_TRUE(verifyAdminPassword(stored, "kobuez"));
    EXPECT_FALSE(verifyAdminPassword(stored, "Kobuez"));
    EXPECT_FALSE(verifyAdminPassword(stored, "kobuez "));
    EXPECT_FALSE(verifyAdminPassword(stored, ""));

    // Later starts keep the stored hash; a new salt would mean it was replaced.
    EXPECT_EQ(loadConsoleSettings(file).adminPasswordHash, stored);
}

// A settings file without a hash gets one on load. The comment line, the other keys and the
// foreign section must come through unchanged.
TEST_F(ConsoleSettingsTest, FileWithoutAdministratorPasswordGetsTheHashAndKeepsTheRest) {
    const fs::path file = folder() / "console.ini";
    const std::string before = "; site settings\n[Console]\nDriveRoot=drives/C\nLinkPassword=s3cret\n[Other]\nKey=1\n";
    writeText(file, before);
    const ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_TRUE(settings.ok()) << settings.error;
    EXPECT_EQ(settings.linkPassword, "s3cret");
    EXPECT_TRUE(verifyAdminPassword(settings.adminPasswordHash, "kobuez"));
    const std::string after = readText(file);
    // The new key has to follow the last key of [Console]. Added at the end of the file it would
    // fall under [Other] and not be found again.
    EXPECT_EQ(
        after.rfind("; site settings\n[Console]\nDriveRoot=drives/C\nLinkPassword=s3cret\nAdminPasswordHash=$argon2id$",
                    0),
        0u)
        << after;
    EXPECT_NE(after.find("[Other]\nKey=1\n"), std::string::npos) << after;
}

TEST_F(ConsoleSettingsTest, SetAdminPasswordReplacesTheHashAndNothingElse) {
    const fs::path file = folder() / "console.ini";
    writeText(file, "[Console]\nDriveRoot=drives/C\nLinkPassword=s3cret\n");
    // This first load stores the shipped password's hash, so the call below replaces a hash and
    // does not merely add one.
    ASSERT_TRUE(loadConsoleSettings(file).ok());

    // An empty return value means the password was stored; any other text is the reason it was
    // not.
    EXPECT_EQ(setAdminPassword(file, "N3w Secret"), "");
    const ConsoleSettings settings = loadConsoleSettings(file);
    EXPECT_TRUE(verifyAdminPassword(settings.adminPasswordHash, "N3w Secret"));
    EXPECT_FALSE(verifyAdminPassword(settings.adminPasswordHash, "kobuez"));
    EXPECT_EQ(settings.linkPassword, "s3cret");
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readText(file).find("N3w Secret"), std::string::npos);

    // An empty password is refused and the stored one stays.
    const std::string kept = readText(file);
    EXPECT_NE(setAdminPassword(file, ""), "");
    EXPECT_EQ(readText(file), kept);
}

// Setting a password works before the console has ever started, with the same private modes for
// folder and file. The load at the end must keep this hash and not put the shipped password's in
// its place.
TEST_F(ConsoleSettingsTest, SetAdminPasswordCreatesAMissingFilePrivately) {
    const fs::path file = folder() / "new" / "console.ini";
    EXPECT_EQ(setAdminPassword(file, "first-pw"), "");
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(file.parent_path()), fs::perms::owner_all);
    EXPECT_TRUE(verifyAdminPassword(loadConsoleSettings(file).adminPasswordHash, "first-pw"));
}

// At least eight characters, counted as characters, not bytes; a refused one leaves the stored password.
TEST_F(ConsoleSettingsTest, SetAdminPasswordNeedsEightCharacters) {
    // Sets a known password first, so that each refused case can be checked against it.
    const fs::path file = folder() / "console.ini";
    ASSERT_EQ(setAdminPassword(file, "kept-password"), "");
    struct Case {
        const char* password;
        bool accepted;
    };
    // The two umlauts take two bytes each, so 7 characters fill 9 bytes; a count of bytes would
    // let that row pass. Eight blanks are accepted, as only the length matters here.
    const Case cases[] = {
        {"", false},
        {"1234567", false},
        {"p\xc3\xa4ssw\xc3\xb6r", false},  // 7 characters in 9 bytes
        {"12345678", true},
        {"p\xc3\xa4ssw\xc3\xb6rd", true},  // 8 characters
        {"        ", true},
    };
    for (const Case& c : cases) {
        const std::string error = setAdminPassword(file, c.password);
        EXPECT_EQ(adminPasswordProblem(c.password).empty(), c.accepted) << c.password;
        if (c.accepted) {
            EXPECT_EQ(error, "") << c.password;
            EXPECT_TRUE(verifyAdminPassword(loadConsoleSettings(file).adminPasswordHash, c.password));
            // An accepted case has replaced the password. Putting the known one back lets the
            // check after the branches hold for both outcomes and starts the next case from the
            // same state.
            ASSERT_EQ(setAdminPassword(file, "kept-password"), "");
        } else {
            EXPECT_EQ(error, "The administrator password must have at least 8 characters.") << c.password;
        }
        EXPECT_TRUE(verifyAdminPassword(loadConsoleSettings(file).adminPasswordHash, "kept-password"));
    }
}

// Hashing the same password twice must give different texts that both verify, because the salt is
// random and stored in the hash. Stored hashes therefore cannot be compared as strings to check a
// password.
TEST(AdminPassword, HashesAreSaltedAndForeignHashesMatchNothing) {
    const auto first = hashAdminPassword("same");
    const auto second = hashAdminPassword("same");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(verifyAdminPassword(*first, "same"));
    EXPECT_TRUE(verifyAdminPassword(*second, "same"));
    // Covers an empty hash, the plain password itself, a hash cut short by four characters and one
    // of the argon2i variant. Each must simply not match, whatever the password.
    for (const std::string& hash : {std::string(), std::string("same"), first->substr(0, first->size() - 4),
                                    std::string("$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaA")}) {
        EXPECT_FALSE(verifyAdminPassword(hash, "same")) << hash;
    }
}

}  // namespace
}  // namespace ostrel::platform
