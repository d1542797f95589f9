// The outbound queue on its own: one row per instance and archive, the states, back-off, the operator's
// retry and the deletion of committed local copies.
#include <gtest/gtest.h>

#include "outbound_queue.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::archive {
namespace {

// The DICOM SOP class for digital X-ray images meant for presentation. The queue tests use one
// class throughout, so rows differ only by instance UID and archive.
constexpr const char* kDx = "1.2.840.10008.5.1.4.1.1.1.1";

// Members are destroyed in reverse order, so queue_ goes before folder_ and lets go of its
// database file while the folder object still exists. Keep them declared in this order.
class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        queue_ = OutboundQueue::open(folder_.path() / "queue" / "outbound.sqlite", &error);
        ASSERT_TRUE(queue_) << error;
    }
    test::TempFolder folder_;
    std::unique_ptr<OutboundQueue> queue_;
};

TEST(BackOff, DoublesFromTheFirstWaitUpToTheLongest) {
    // The wait is 10 * 2^(attempts - 1), cut off at 600. Attempt 4 gives 10 * 8 = 80, and attempt
    // 7 would give 640, so it is held at 600. Attempt 60 is there for the size of the power: 10 *
    // 2^59 is far beyond 32 bits, and the answer must still be 600.
    const std::pair<int, std::int64_t> cases[] = {{1, 10}, {2, 20}, {3, 40}, {4, 80}, {7, 600}, {60, 600}};
    for (const auto& [attempts, seconds] : cases) {
        EXPECT_EQ(backOffSeconds(attempts, 10, 600), seconds) << attempts;
    }
}

TEST_F(Queue, AnInstanceQueuedTwiceIsOneRowPerArchiveAndSurvivesReopening) {
    const InstanceRef image{kDx, "1.2.3.4.1"};
    ASSERT_EQ(queue_->enqueue(image, "/a.dcm", {"A@127.0.0.1:1", "B@127.0.0.1:2"}, 100), "");
    // The same instance for the same archive again, with another path and a later time: this
    // succeeds but must neither add a row nor change the one there.
    ASSERT_EQ(queue_->enqueue(image, "/other.dcm", {"A@127.0.0.1:1"}, 200), "");
    ASSERT_TRUE(queue_->markSent(image.sopInstanceUid, "A@127.0.0.1:1"));
    // Dropping the object before opening the file again makes the checks below read what was
    // stored on disk, not what the first object remembered.
    queue_.reset();
    std::string error;
    queue_ = OutboundQueue::open(folder_.path() / "queue" / "outbound.sqlite", &error);
    ASSERT_TRUE(queue_) << error;
    const std::vector<OutboundItem> items = queue_->all();
    ASSERT_EQ(items.size(), 2u);
    // The first path stands; "/other.dcm" from the second call was not taken over.
    EXPECT_EQ(items[0].file, "/a.dcm");
    EXPECT_EQ(items[0].state, OutboundState::Sent);
    EXPECT_EQ(items[1].state, OutboundState::Stored);
    EXPECT_EQ(items[0].instance, image);
}

TEST_F(Queue, StatesMoveOnlyTheWaysTheyMay) {
    const std::string a = "A@127.0.0.1:1";
    ASSERT_EQ(queue_->enqueue({kDx, "1.1"}, "/1.dcm", {a}, 100), "");
    ASSERT_EQ(queue_->enqueue({kDx, "1.2"}, "/2.dcm", {a}, 100), "");
    // Down: waits, counted, with the reason.
    ASSERT_TRUE(queue_->markRetryLater("1.1", a, "refused the connection", 100, 10));
    // Put off at 100 with a wait of 10, image 1.1 is due from 110 on, so 109 is one second short.
    EXPECT_TRUE(queue_->dueToSend(a, 109, 10).size() == 1u);  // 1.2 only
    EXPECT_EQ(queue_->dueToSend(a, 110, 10).size(), 2u);
    // The earliest due time in the queue is that of 1.2, still waiting since it was queued at 100;
    // 1.1 follows at 110.
    EXPECT_EQ(queue_->nextDue(), 100);
    EXPECT_EQ(queue_->find("1.1", a)->attempts, 1);
    EXPECT_EQ(queue_->find("1.1", a)->reason, "refused the connection");
    // Refused: waits for the operator, never due by itself.
    ASSERT_TRUE(queue_->markFailed("1.2", a, "refused it"));
    // The one row due is 1.1. However late it gets, a failed row does not come back through time
    // alone.
    EXPECT_EQ(queue_->dueToSend(a, 1000000, 10).size(), 1u);
    EXPECT_FALSE(queue_->markCommitted("1.2", a, 100));  // a failed image is not committed behind our back
    EXPECT_FALSE(queue_->retry("1.1", a, 200));          // only failed rows are retried by hand
    ASSERT_TRUE(queue_->retry("1.2", a, 200));
    EXPECT_EQ(queue_->find("1.2", a)->state, OutboundState::Stored);
    // The retry at 200 makes 1.2 due at that same moment, next to 1.1, which has been due since
    // 110.
    EXPECT_EQ(queue_->dueToSend(a, 200, 10).size(), 2u);
    // Sent, then committed.
    ASSERT_TRUE(queue_->markSent("1.2", a));
    EXPECT_EQ(queue_->dueToCommit(a, 200, 10).size(), 1u);
    ASSERT_TRUE(queue_->markCommitted("1.2", a, 300));
    // Committed is an end state: a late "sent" is turned down, and the commit time below stays at
    // 300.
    EXPECT_FALSE(queue_->markSent("1.2", a));
    EXPECT_EQ(queue_->find("1.2", a)->committedAt, 300);
}

TEST_F(Queue, LocalCopiesGoOnlyWhenEveryArchiveCommittedThemLongEnoughAgo) {
    const std::string a = "A@127.0.0.1:1", b = "B@127.0.0.1:2";
    struct Case {
        const char* uid;
        std::vector<std::string> archives;
        std::vector<std::string> committedBy;
        std::int64_t committedAt;
        bool deleted;
    };
    const Case cases[] = {
        {"2.1", {a}, {a}, 100, true},        // committed, old enough
        {"2.2", {a}, {a}, 950, false},       // committed too recently
        {"2.3", {a, b}, {a}, 100, false},    // the second archive has not committed it
        {"2.4", {a, b}, {a, b}, 100, true},  // both have
        {"2.5", {a}, {}, 0, false},          // only sent
    };
    for (const Case& c : cases) {
        const auto file = folder_.path() / (std::string(c.uid) + ".dcm");
        test::writeText(file, "image");
        ASSERT_EQ(queue_->enqueue({kDx, c.uid}, file, c.archives, 50), "");
        for (const std::string& archive : c.archives) {
            queue_->markSent(c.uid, archive);
        }
        for (const std::string& archive : c.committedBy) {
            queue_->markCommitted(c.uid, archive, c.committedAt);
        }
    }
    // At time 1000 with 100 seconds to keep, copies committed at 900 or before may go: 100
    // qualifies, 950 does not. One call runs over the rows of all cases together, so it must tell
    // them apart by instance.
    queue_->deleteCommittedFiles(1000, 100);
    for (const Case& c : cases) {
        const bool exists = std::filesystem::exists(folder_.path() / (std::string(c.uid) + ".dcm"));
        EXPECT_EQ(exists, !c.deleted) << c.uid;
        // The row has to agree with the disk. Looking under archive a works for each case because
        // a is in all their archive lists.
        EXPECT_EQ(queue_->find(c.uid, a)->fileDeleted, c.deleted) << c.uid;
    }
}

TEST_F(Queue, TextsNeverChangeTheStatement) {
    // The quote would end an SQL string early if the text were pasted into a statement, and the
    // rest would then run as SQL. Bound as a value, it comes back letter for letter.
    const std::string hostile = "x'); DROP TABLE outbound; --";
    ASSERT_EQ(queue_->enqueue({kDx, hostile}, "/x'.dcm", {hostile}, 1), "");
    ASSERT_TRUE(queue_->markFailed(hostile, hostile, hostile));
    const std::vector<OutboundItem> items = queue_->all();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].reason, hostile);
    EXPECT_EQ(items[0].file, "/x'.dcm");
}

}  // namespace
}  // namespace ostrel::archive
