// The commitment listener takes a report only from the archive a transaction was sent to, and only for
// transactions we started.
#include <gtest/gtest.h>

#include "commitment_listener.h"

namespace ostrel::archive {
namespace {

TEST(CommitmentListener, AcceptsOnlyExpectedTransactionsFromTheirArchive) {
    CommitmentListener listener("OSTREL", 0, {"PACS", "PACS2"});
    EXPECT_TRUE(listener.isArchiveAeTitle("PACS"));
    EXPECT_FALSE(listener.isArchiveAeTitle("INTRUDER"));
    listener.expect("1.2.3.1", "PACS");
    struct Case {
        const char* from;
        const char* transaction;
        bool accepted;
    };
    const Case cases[] = {
        {"PACS2", "1.2.3.1", false},  // another configured archive
        {"PACS", "1.2.3.9", false},   // a transaction we never started
        {"PACS", "1.2.3.1", true},
        {"PACS", "1.2.3.1", false},  // the same report again: already taken below
    };
    for (const Case& c : cases) {
        CommitmentReport report;
        report.transactionUid = c.transaction;
        report.committed.push_back({"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.4"});
        EXPECT_EQ(listener.deliver(c.from, report), c.accepted) << c.from << " " << c.transaction;
        if (c.accepted) {
            const std::optional<CommitmentReport> taken = listener.waitFor(c.transaction, std::chrono::seconds(0));
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->archiveAeTitle, "PACS");
            EXPECT_EQ(taken->committed.size(), 1u);
        }
    }
    EXPECT_EQ(listener.takeRefusals().size(), 3u);
}

}  // namespace
}  // namespace ostrel::archive
