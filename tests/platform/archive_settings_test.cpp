// Server addresses and the [Archive] section: what is taken, what is refused and said.
#include <gtest/gtest.h>

#include "archive_settings.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

// An accepted address must also give back its exact input through text(), so parsing and printing
// stay inverse. A refused one must quote the input in its reason.
TEST(ServerAddress, IsTakenOnlyWhenEveryPartIsSound) {
    struct Case {
        const char* text;
        bool ok;
        const char* ae;
        const char* host;
        std::uint16_t port;
    };
    // The rows sit on the limits: port 65535 passes while 0 and 65536 fail, and a title of 17
    // characters is refused. A blank inside a title is fine, but a title of blanks alone is not.
    const Case cases[] = {
        {"ARCHIVE@127.0.0.1:4242", true, "ARCHIVE", "127.0.0.1", 4242},
        {"PACS MAIN@pacs-1.example_site:104", true, "PACS MAIN", "pacs-1.example_site", 104},
        {"A@h:65535", true, "A", "h", 65535},
        {"@127.0.0.1:104", false, "", "", 0},
        {"SEVENTEENCHARSAET@127.0.0.1:104", false, "", "", 0},
        {"BACK\\SLASH@127.0.0.1:104", false, "", "", 0},
        {"    @127.0.0.1:104", false, "", "", 0},
        {"ARCHIVE@:104", false, "", "", 0},
        {"ARCHIVE@127.0.0.1", false, "", "", 0},
        {"ARCHIVE@127.0.0.1:0", false, "", "", 0},
        {"ARCHIVE@127.0.0.1:65536", false, "", "", 0},
        {"ARCHIVE@127.0.0.1:10x", false, "", "", 0},
        {"ARCHIVE@host;rm -rf:104", false, "", "", 0},
        {"ARCHIVE@-oProxy:104", false, "", "", 0},
        {"127.0.0.1:104", false, "", "", 0},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<ServerAddress> address = parseServerAddress(c.text, &why);
        // This has to be an ASSERT: the lines below dereference the optional, which would be empty
        // if an expected address were refused.
        ASSERT_EQ(address.has_value(), c.ok) << c.text << ": " << why;
        if (c.ok) {
            EXPECT_EQ(address->aeTitle, c.ae);
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
            EXPECT_EQ(address->text(), c.text);
        } else {
            EXPECT_NE(why.find(c.text), std::string::npos) << why;
        }
    }
}

TEST(ArchiveSettings, ReadsTheSectionAndNamesWhatItCannotUse) {
    test::TempFolder folder;
    const auto file = folder.path() / "console.ini";
    // One file mixes usable and unusable values, to show that a bad one costs only itself and not
    // the section.
    test::writeText(file,
                    "[Archive]\n"
                    "LocalAeTitle=ROOM2\n"
                    "Worklist=RIS@127.0.0.1:1104\n"
                    "Archives=PACS@127.0.0.1:2104, bad address ,PACS2@127.0.0.1:3104,PACS@127.0.0.1:2104\n"
                    "CommitmentPort=4104\n"
                    "ReplyTimeoutSeconds=0\n"
                    "RetryFirstSeconds=30\n"
                    "RetryMaxSeconds=5\n"
                    "KeepCommittedDays=abc\n");
    const ArchiveSettings settings = readArchiveSettings(file);
    EXPECT_EQ(settings.localAeTitle, "ROOM2");
    // The file names no station of its own, and the local title is what comes back.
    EXPECT_EQ(settings.scheduledStation(), "ROOM2");
    ASSERT_TRUE(settings.worklist);
    EXPECT_EQ(settings.worklist->text(), "RIS@127.0.0.1:1104");
    // Four entries give two archives: the malformed one is dropped with a problem, and the
    // repeated first one is dropped silently. The order of the file is kept.
    ASSERT_EQ(settings.archives.size(), 2u);
    EXPECT_EQ(settings.archives[0].text(), "PACS@127.0.0.1:2104");
    EXPECT_EQ(settings.archives[1].text(), "PACS2@127.0.0.1:3104");
    EXPECT_EQ(settings.commitmentPort, 4104);
    // Zero is refused, so the value falls back to 30 and a problem is recorded.
    EXPECT_EQ(settings.replyTimeoutSeconds, 30);
    EXPECT_EQ(settings.retryFirstSeconds, 30);
    // The file's maximum of 5 lies below the first wait of 30, so it is raised to 30. That
    // adjustment is not among the problems counted below.
    EXPECT_EQ(settings.retryMaxSeconds, 30);
    EXPECT_EQ(settings.keepCommittedDays, 7);
    // The problems come in a fixed order, here archives, reply timeout, then days kept. The size
    // is asserted first because the lines below index into the list.
    ASSERT_EQ(settings.problems.size(), 3u);
    EXPECT_NE(settings.problems[0].find("bad address"), std::string::npos) << settings.problems[0];
    EXPECT_NE(settings.problems[1].find("ReplyTimeoutSeconds"), std::string::npos) << settings.problems[1];
    EXPECT_NE(settings.problems[2].find("KeepCommittedDays"), std::string::npos) << settings.problems[2];

    // A missing file is no problem in itself: defaults apply and nothing is reported.
    const ArchiveSettings missing = readArchiveSettings(folder.path() / "none.ini");
    EXPECT_EQ(missing.localAeTitle, kDefaultLocalAeTitle);
    EXPECT_FALSE(missing.worklist);
    EXPECT_TRUE(missing.archives.empty());
    EXPECT_TRUE(missing.problems.empty());
}

}  // namespace
}  // namespace ostrel::platform
