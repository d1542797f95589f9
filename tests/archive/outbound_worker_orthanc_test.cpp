// The outbound queue's worker against the real Orthanc on 127.0.0.1: the archive down for the first images
// then up, the archive refusing an image until the operator retries, and the sending process killed part way.
// Every image arrives, once, and counts as archived only when committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <set>
#include <thread>

#include "archive_dicom_files.h"
#include "loopback_ports.h"
#include "orthanc_server.h"
#include "outbound_queue.h"
#include "outbound_worker.h"
#include "storage.h"
#include "temp_folder.h"

namespace ostrel::archive {
namespace {

using test::OrthancServer;
using test::TempFolder;

// Both sides must use this name: the worker presents itself with it, and Orthanc is told to expect
// its console under it.
constexpr const char* kConsoleAe = "OSTREL";

// Drops each image of patient REFUSEONCE the first time it comes, though the storage is answered with success:
// only the commitment tells.
constexpr const char* kRefuseOnce = R"(
refused = {}
function ReceivedInstanceFilter(dicom, origin, info)
  if dicom.PatientID == 'REFUSEONCE' and not refused[dicom.SOPInstanceUID] then
    refused[dicom.SOPInstanceUID] = true
    return false
  end
  return true
end
)";

// SOP instance UIDs the archive holds, each as often as it holds it.
std::multiset<std::string> heldInstances(const OrthancServer& orthanc) {
    // A multiset, because a doubled image has to show. An instance held twice is in here twice and
    // no longer equals an expected set that names it once.
    std::multiset<std::string> uids;
    const test::HttpReply reply = orthanc.get("/instances?expand");
    // A reply that is not a JSON array gives an empty set, not an error.
    for (const QJsonValue& instance : QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).array()) {
        uids.insert(
            instance.toObject().value("MainDicomTags").toObject().value("SOPInstanceUID").toString().toStdString());
    }
    return uids;
}

std::vector<InstanceRef> refsOf(const std::vector<std::filesystem::path>& files) {
    std::vector<InstanceRef> refs;
    for (const auto& file : files) {
        refs.push_back(readInstanceRef(file, nullptr));
    }
    return refs;
}

// SetUp picks ports and fills in the options but starts no Orthanc. Each test starts the server at
// the moment its story needs it, so until then the archive's port has no listener.
class WorkerAgainstOrthanc : public ::testing::Test {
protected:
    void SetUp() override {
        // One port used from two ends: Orthanc sends its commitment reports to it, and the worker
        // listens on it. If the two settings differ, images are sent but their reports do not
        // arrive.
        commitPort_ = test::freeLoopbackPort();
        options_.folder = folder_.path() / "orthanc";
        options_.consoleAeTitle = kConsoleAe;
        options_.consoleCommitmentPort = commitPort_;
        options_.luaScript = kRefuseOnce;
        options_.dicomPort = test::freeLoopbackPort();
        settings_.localAeTitle = kConsoleAe;
        settings_.archives = {{"ARCHIVE", "127.0.0.1", options_.dicomPort}};
        settings_.commitmentPort = commitPort_;
        settings_.commitmentTimeoutSeconds = 60;
        settings_.connectTimeoutSeconds = 5;
        settings_.replyTimeoutSeconds = 20;
        // With these two values the waits run 30, 60, 120 and so on up to 600 seconds; the tests
        // move the clock by these amounts.
        settings_.retryFirstSeconds = 30;
        settings_.retryMaxSeconds = 600;
        settings_.keepCommittedDays = 0;
        queueFile_ = folder_.path() / "state" / "outbound.sqlite";
    }

    // The text that names the archive in the queue's rows. Queuing, finding and retrying must all
    // use the same text, or the row is not found.
    std::string archive() const { return settings_.archives[0].text(); }

    // The settings are taken as they are when this is called, so a test that changes settings_
    // must do so before. The clock and the log reach back into the fixture through this: moving
    // clock_ moves the worker's time, and the worker must not outlive the fixture.
    OutboundWorkerOptions workerOptions() {
        OutboundWorkerOptions options;
        options.queueFile = queueFile_;
        options.settings = settings_;
        options.now = [this] { return clock_.load(); };
        options.log = [this](const std::string& line) { logLines_.push_back(line); };
        return options;
    }

    // Returns void because the ASSERT macros need it. A failed ASSERT in here leaves this helper
    // only, and the test that called it carries on.
    void enqueue(const std::vector<std::filesystem::path>& files) {
        std::string error;
        auto queue = OutboundQueue::open(queueFile_, &error);
        ASSERT_TRUE(queue) << error;
        for (const auto& file : files) {
            ASSERT_EQ(queue->enqueue(readInstanceRef(file, nullptr), file, {archive()}, clock_), "");
        }
    }

    // Opens the file afresh on each call, so the tests see what is stored rather than what the
    // worker holds in memory. A queue that cannot be opened gives an empty list.
    std::vector<OutboundItem> items() {
        auto queue = OutboundQueue::open(queueFile_, nullptr);
        return queue ? queue->all() : std::vector<OutboundItem>{};
    }

    TempFolder folder_;
    std::uint16_t commitPort_ = 0;
    test::OrthancOptions options_;
    platform::ArchiveSettings settings_;
    std::filesystem::path queueFile_;
    // Seconds, moved by hand, so that waits of minutes take no real time. The starting value has
    // no meaning of its own; only the differences count.
    std::atomic<std::int64_t> clock_{1000000};
    std::vector<std::string> logLines_;
};

TEST_F(WorkerAgainstOrthanc, ArchiveDownForTheFirstImagesThenUpGetsEveryImageOnce) {
    const auto files = test::writeDxFiles(folder_.path(), {}, 3);
    ASSERT_EQ(files.size(), 3u);
    enqueue({files[0], files[1]});
    OutboundWorker worker(workerOptions());
    worker.runOnce();  // nobody listens yet
    for (const OutboundItem& item : items()) {
        EXPECT_EQ(item.state, OutboundState::Stored);
        EXPECT_EQ(item.attempts, 1);
        // The first failure costs the first wait, 30 seconds from the present clock.
        EXPECT_EQ(item.nextAttempt, clock_ + 30);
        EXPECT_NE(item.reason.find("refused the connection"), std::string::npos) << item.reason;
    }
    // Exactly the due moment: an image is tried again at its time, not only after it.
    clock_ += 30;
    worker.runOnce();  // still down: the wait doubles
    for (const OutboundItem& item : items()) {
        // The second failure in a row waits 2 * 30 = 60 seconds.
        EXPECT_EQ(item.nextAttempt, clock_ + 60);
    }

    OrthancServer orthanc;
    ASSERT_EQ(orthanc.start(options_), "");
    enqueue({files[2]});
    worker.runOnce();  // the third is due now, the first two are not yet
    // The first two images were put off by 60 seconds from the present clock, so this step makes
    // them just due.
    clock_ += 60;
    worker.runOnce();
    const std::vector<OutboundItem> done = items();
    ASSERT_EQ(done.size(), 3u);
    for (const OutboundItem& item : done) {
        // Sent would not be enough here: Committed means that the archive has confirmed that it
        // holds the image.
        EXPECT_EQ(item.state, OutboundState::Committed) << item.reason;
    }
    std::multiset<std::string> expected;
    for (const InstanceRef& ref : refsOf(files)) {
        expected.insert(ref.sopInstanceUid);
    }
    // Equality of the two multisets finds a lost image, a doubled one and one that does not
    // belong, all at once.
    EXPECT_EQ(heldInstances(orthanc), expected);
}

TEST_F(WorkerAgainstOrthanc, ARefusedImageIsKeptShownAndSentAgainWhenTheOperatorRetries) {
    OrthancServer orthanc;
    ASSERT_EQ(orthanc.start(options_), "");
    // The patient ID is what the Lua script looks for. Storage answers with success and the image
    // is dropped, so the loss comes to light at commitment.
    const auto dropped = test::writeDxFiles(folder_.path(), {"Refused^Once", "REFUSEONCE", "ACC9"}, 1, "dropped");
    // A SOP class the archive does not take: refused at storage already.
    const auto unknown = test::writeDxFiles(folder_.path(), {}, 1, "unknown");
    ASSERT_EQ(dropped.size() + unknown.size(), 2u);
    // Tag 0008,0016 is the SOP class UID. It is changed before the image is queued, because
    // enqueue reads the class from the file and the row must carry the changed one.
    const std::string modify =
        "dcmodify -nb -m '(0008,0016)=1.2.826.0.1.3680043.10.543.77' '" + unknown[0].string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(modify.c_str()), 0);
    enqueue({dropped[0], unknown[0]});
    OutboundWorker worker(workerOptions());
    worker.runOnce();
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    // The two ways to fail: the first image passes storage and fails at commitment, the second is
    // turned down for its class. The reasons must let the operator tell them apart.
    const Case cases[] = {{dropped[0], "did not commit it"}, {unknown[0], "does not accept SOP class"}};
    for (const Case& c : cases) {
        const std::string uid = readInstanceRef(c.file, nullptr).sopInstanceUid;
        const std::optional<OutboundItem> item = OutboundQueue::open(queueFile_, nullptr)->find(uid, archive());
        ASSERT_TRUE(item) << c.file;
        EXPECT_EQ(item->state, OutboundState::Failed) << c.file;
        EXPECT_NE(item->reason.find(c.reason), std::string::npos) << item->reason;
        // No next time is set, which is what keeps a failed image from being sent again by itself.
        EXPECT_FALSE(item->nextAttempt) << c.file;
        // The local file must stay, since a retry sends from it.
        EXPECT_TRUE(std::filesystem::exists(c.file));
    }
    // Two failed images, two lines for the log.
    EXPECT_EQ(logLines_.size(), 2u);
    // Far beyond the longest wait of 600 seconds, so time cannot be what holds the images back.
    clock_ += 100000;
    worker.runOnce();  // never again by itself
    EXPECT_TRUE(heldInstances(orthanc).empty());

    const std::string uid = readInstanceRef(dropped[0], nullptr).sopInstanceUid;
    // The script remembers the UIDs it has dropped, so the second sending passes. That memory
    // lives in the running Orthanc, so the server must not be restarted between the two sendings.
    ASSERT_TRUE(OutboundQueue::open(queueFile_, nullptr)->retry(uid, archive(), clock_));
    worker.runOnce();
    EXPECT_EQ(OutboundQueue::open(queueFile_, nullptr)->find(uid, archive())->state, OutboundState::Committed);
    EXPECT_EQ(heldInstances(orthanc), std::multiset<std::string>{uid});
}

TEST_F(WorkerAgainstOrthanc, KilledWhileSendingResumesAfterRestartWithNothingLostOrDoubled) {
    OrthancServer orthanc;
    ASSERT_EQ(orthanc.start(options_), "");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 8; ++i) {
        // The number in the prefix keeps the file names of the eight calls apart.
        const auto one = test::writeDxFiles(folder_.path(), {}, 1, "killed" + std::to_string(i) + "_");
        ASSERT_EQ(one.size(), 1u);
        files.push_back(one[0]);
    }
    enqueue(files);
    settings_.commitmentPort = 0;  // the child must not hold our listener's port when it dies
    // After the fork the child has its own copy of the fixture, clock and log included. What it
    // does reaches this process through the queue file and the archive alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutboundWorkerOptions options = workerOptions();
        // One image at a time, so that the kill is likely to fall while others are still waiting.
        options.batchSize = 1;
        OutboundWorker worker(options);
        worker.start();
        // The child must not fall out of this block, or it would run the rest of the test as a
        // second process. The loop is needed because pause returns after a handled signal.
        for (;;) {
            ::pause();
        }
    }
    // Killed as soon as the first image has gone.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Any state other than Stored shows that the child has got past sending an image. The time
    // limit ends the wait if that does not happen.
    bool sentOne = false;
    while (!sentOne && std::chrono::steady_clock::now() < limit) {
        for (const OutboundItem& item : items()) {
            sentOne = sentOne || item.state != OutboundState::Stored;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child is killed and waited for, so a failure here leaves no process
    // behind.
    ASSERT_TRUE(sentOne);
    std::size_t leftStored = 0;
    for (const OutboundItem& item : items()) {
        leftStored += item.state == OutboundState::Stored ? 1 : 0;
    }
    // Recorded, not checked: how many images were left depends on how fast the child ran before
    // the kill.
    RecordProperty("left_stored_at_kill", static_cast<int>(leftStored));

    // The child is gone, so the new worker can listen on the port Orthanc reports to.
    settings_.commitmentPort = commitPort_;
    OutboundWorker restarted(workerOptions());
    // Stored and Sent still need work. Failed ends the waiting as well as Committed does; the
    // state check below tells the two apart.
    const auto pending = [this] {
        const std::vector<OutboundItem> now = items();
        return std::any_of(now.begin(), now.end(), [](const OutboundItem& item) {
            return item.state == OutboundState::Stored || item.state == OutboundState::Sent;
        });
    };
    // The limit keeps a queue that makes no progress from hanging the test; the checks that follow
    // then say what is wrong.
    while (pending() && std::chrono::steady_clock::now() < limit + std::chrono::seconds(120)) {
        restarted.runOnce();
        clock_ += 600;  // past any back-off
    }
    const std::vector<OutboundItem> done = items();
    ASSERT_EQ(done.size(), files.size());
    for (const OutboundItem& item : done) {
        EXPECT_EQ(item.state, OutboundState::Committed) << item.reason;
    }
    std::multiset<std::string> expected;
    for (const InstanceRef& ref : refsOf(files)) {
        expected.insert(ref.sopInstanceUid);
    }
    // An image may have reached the archive just before the kill without being marked as sent, and
    // is then sent again. The archive must hold it once all the same.
    EXPECT_EQ(heldInstances(orthanc), expected);
}

}  // namespace
}  // namespace ostrel::archive
