/*
 * Works through the outbound queue on a thread of its own: for each archive it sends the images
 * that are due, then asks for commitment of those sent, and at the end of the pass it deletes old
 * local files. What came of each step is written to the queue, which also decides how long the
 * thread sleeps before the next pass. start() opens the queue before the thread exists, and stop()
 * joins the thread before it stops the listener the thread uses. The `log` and `changed` callbacks
 * are called from inside a pass, so on that thread once start() has run.
 */
#include "outbound_worker.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "commitment.h"
#include "commitment_listener.h"
#include "dicom_peer.h"
#include "outbound_queue.h"
#include "storage.h"

namespace ostrel::archive {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
// The longest the thread sleeps without looking (a clock change, a file deleted by hand).
constexpr std::int64_t kLongestSleepSeconds = 60;

std::int64_t systemNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

OutboundWorker::OutboundWorker(OutboundWorkerOptions options) : options_(std::move(options)) {
    if (!options_.now) {
        options_.now = systemNow;
    }
}

OutboundWorker::~OutboundWorker() {
    stop();
}

std::string OutboundWorker::start() {
    if (std::string why = open(); !why.empty()) {
        return why;
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return {};
}

// Called by both start() and runOnce(), so a single pass also works without the thread. An open
// queue makes it return at once; after a failure queue_ is still null and the next call tries
// again.
std::string OutboundWorker::open() {
    if (queue_) {
        return {};
    }
    quietToolkitLog();
    std::string error;
    queue_ = OutboundQueue::open(options_.queueFile, &error);
    if (!queue_) {
        return error;
    }
    if (options_.settings.commitmentPort != 0) {
        std::vector<std::string> titles;
        for (const platform::ServerAddress& archive : options_.settings.archives) {
            titles.push_back(archive.aeTitle);
        }
        listener_ = std::make_unique<CommitmentListener>(options_.settings.localAeTitle,
                                                         options_.settings.commitmentPort, titles);
        if (std::string why = listener_->start(); !why.empty()) {
            listener_.reset();
            // Reports can still come on the request's own association.
            tell(why + "; commitment reports are awaited on the request's association only");
        }
    }
    return {};
}

void OutboundWorker::stop() {
    {
        // Both flags change under the mutex, so the thread cannot check woken_, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        woken_ = true;
    }
    wakeUp_.notify_all();
    // Not joinable when the thread was never started or has already been joined, as when the
    // destructor follows an explicit stop().
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_) {
        listener_->stop();
    }
}

void OutboundWorker::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void OutboundWorker::run() {
    while (!stopping_) {
        runOnce();
        const std::int64_t now = options_.now();
        std::int64_t sleep = kLongestSleepSeconds;
        if (const std::optional<std::int64_t> due = queue_->nextDue()) {
            // Due in 45 seconds sleeps 45, due in ten minutes sleeps 60, and overdue sleeps 0.
            // Rows left over by the batch limit are still due, so the next pass follows at once.
            sleep = std::clamp<std::int64_t>(*due - now, 0, kLongestSleepSeconds);
        }
        std::unique_lock lock(mutex_);
        if (sleep > 0) {
            // A wake() during the pass has already set woken_, so the wait returns immediately and
            // newly queued images are not left until the next due time.
            wakeUp_.wait_for(lock, std::chrono::seconds(sleep), [this] { return woken_; });
        }
        woken_ = false;
    }
}

void OutboundWorker::runOnce() {
    if (std::string why = open(); !why.empty()) {
        tell(why);
        return;
    }
    for (const platform::ServerAddress& archive : options_.settings.archives) {
        if (stopping_) {
            return;
        }
        // Sending comes first because markSent() makes a row due for commitment at once, so
        // commit() can ask about it in the same pass.
        send(archive);
        if (stopping_) {
            return;
        }
        commit(archive);
    }
    tidy();
}

void OutboundWorker::send(const platform::ServerAddress& archive) {
    const std::string name = archive.text();
    const std::int64_t now = options_.now();
    const std::vector<OutboundItem> due = queue_->dueToSend(name, now, options_.batchSize);
    if (due.empty()) {
        return;
    }
    std::vector<std::filesystem::path> files;
    std::vector<const OutboundItem*> present;
    for (const OutboundItem& item : due) {
        std::error_code ec;
        // A missing file will not come back by waiting, so its row fails instead of being retried.
        if (!std::filesystem::is_regular_file(item.file, ec)) {
            queue_->markFailed(item.instance.sopInstanceUid, name, "the local copy " + item.file.string() + " is gone");
            continue;
        }
        files.push_back(item.file);
        // Pointers into `due`, which does not change below, so they stay valid. `present` and
        // `files` are filled together and keep the same order.
        present.push_back(&item);
    }
    if (files.empty()) {
        if (options_.changed) {
            options_.changed();
        }
        return;
    }
    // The count in the row was read before this failure, hence the added 1. With a first wait of
    // 60, a maximum of 3600 and two earlier attempts, the third failure waits 240 seconds.
    const auto delay = [&](int attempts) {
        return backOffSeconds(attempts + 1, options_.settings.retryFirstSeconds, options_.settings.retryMaxSeconds);
    };
    std::size_t index = 0;
    const StoreBatchResult batch =
        storeFiles(peerFromSettings(options_.settings, archive), files, [&](const StoreOutcome& outcome) {
            // Recorded before the next file goes, so a crash loses at most the answer under way.
            while (index < present.size() && present[index]->file != outcome.file) {
                ++index;
            }
            if (index == present.size()) {
                return;
            }
            const OutboundItem& item = *present[index];
            // The file is read again when it is sent, so its UID is compared with the row: an
            // image must not be marked sent because another one now lies at its path.
            if (outcome.stored && outcome.instance.sopInstanceUid == item.instance.sopInstanceUid) {
                queue_->markSent(item.instance.sopInstanceUid, name);
            } else if (outcome.stored) {
                queue_->markFailed(item.instance.sopInstanceUid, name,
                                   "the local copy now holds another image (" + outcome.instance.sopInstanceUid + ")");
            } else if (outcome.refusedByArchive) {
                queue_->markFailed(item.instance.sopInstanceUid, name, outcome.message);
                tell(outcome.message);
            }
            if (options_.changed) {
                options_.changed();
            }
        });
    // Files the archive never answered for (down, association lost): later, waiting longer each time.
    bool waiting = false;
    // Relies on `outcomes` holding one entry for each file, in the order of `files`, also for
    // files that were never sent.
    for (std::size_t i = 0; i < present.size(); ++i) {
        const StoreOutcome& outcome = batch.outcomes[i];
        const OutboundItem& item = *present[i];
        if (outcome.stored) {
            continue;
        }
        if (outcome.refusedByArchive) {
            // markFailed() is true only when the row had not failed yet, so a refusal the callback
            // has already recorded is not logged twice.
            if (!batch.association && queue_->markFailed(item.instance.sopInstanceUid, name, outcome.message)) {
                tell(outcome.message);
            }
            continue;
        }
        // No UID means the file could not be read as an image, so sending it again would not help.
        if (outcome.instance.sopInstanceUid.empty()) {
            queue_->markFailed(item.instance.sopInstanceUid, name, "the local copy cannot be read: " + outcome.message);
            continue;
        }
        queue_->markRetryLater(item.instance.sopInstanceUid, name, outcome.message, now, delay(item.attempts));
        waiting = true;
    }
    if (!batch.association && waiting) {
        tell(batch.association.message + "; the images wait and are sent again later");
    }
    if (options_.changed) {
        options_.changed();
    }
}

// Asks for all due images in one transaction. Without a report the rows stay sent and are asked
// about later; with one, each row becomes either committed or failed.
void OutboundWorker::commit(const platform::ServerAddress& archive) {
    const std::string name = archive.text();
    const std::int64_t now = options_.now();
    const std::vector<OutboundItem> due = queue_->dueToCommit(name, now, options_.batchSize);
    if (due.empty()) {
        return;
    }
    std::vector<InstanceRef> instances;
    for (const OutboundItem& item : due) {
        instances.push_back(item.instance);
    }
    const std::string transaction = freshTransactionUid();
    // Registered before the request goes out, because the archive may report on its own
    // association before requestCommitment() returns, and an unexpected report is refused.
    if (listener_) {
        listener_->expect(transaction, archive.aeTitle);
    }
    const int timeout = options_.settings.commitmentTimeoutSeconds;
    // With a listener the wait passed here is 0 and the waiting is done below; without one the
    // whole timeout is spent on the request's association.
    const CommitmentRequestResult request = requestCommitment(peerFromSettings(options_.settings, archive), transaction,
                                                              instances, listener_ ? 0 : timeout);
    std::optional<CommitmentReport> report;
    if (request.reported) {
        report = request.report;
    } else if (request.result && listener_) {
        // In slices, so stop() does not wait for the whole timeout.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        while (!report && !stopping_ && std::chrono::steady_clock::now() < limit) {
            report = listener_->waitFor(transaction, std::chrono::milliseconds(200));
        }
    }
    if (listener_) {
        // Done whether or not a report came, so that one arriving after the timeout is refused.
        // The retry uses a fresh transaction UID.
        listener_->forget(transaction);
        for (const std::string& refusal : listener_->takeRefusals()) {
            tell(refusal);
        }
    }
    if (!report) {
        const std::string why = request.result ? archive.text() + " sent no commitment report within " +
                                                     std::to_string(timeout) + " seconds"
                                               : request.result.message;
        for (const OutboundItem& item : due) {
            // The clock is read again because the wait may have been long: after 60 seconds of
            // waiting, a 30 second delay counted from the start would already be over.
            queue_->markRetryLater(item.instance.sopInstanceUid, name, why, options_.now(),
                                   backOffSeconds(item.attempts + 1, options_.settings.retryFirstSeconds,
                                                  options_.settings.retryMaxSeconds));
        }
        // A stop cuts the wait short; the rows are still put off, but no missing report is logged.
        if (!stopping_) {
            tell(why + "; commitment is asked again later");
        }
    } else {
        const std::int64_t at = options_.now();
        for (const OutboundItem& item : due) {
            // Committed entries must equal the whole instance reference, while failed ones are
            // matched by SOP instance UID alone. An image found in both lists counts as committed.
            const auto committed = std::find(report->committed.begin(), report->committed.end(), item.instance);
            if (committed != report->committed.end()) {
                queue_->markCommitted(item.instance.sopInstanceUid, name, at);
                continue;
            }
            const auto failed = std::find_if(
                report->failed.begin(), report->failed.end(),
                [&](const FailedInstance& f) { return f.instance.sopInstanceUid == item.instance.sopInstanceUid; });
            const std::string reason = failed != report->failed.end()
                                           ? archive.text() + " did not commit it: " + failureReasonText(failed->reason)
                                           : archive.text() + " left it out of its commitment report";
            // An image the report leaves out fails as well, so it waits for the operator and is
            // not asked about again by itself.
            queue_->markFailed(item.instance.sopInstanceUid, name, reason);
            tell(reason);
        }
    }
    if (options_.changed) {
        options_.changed();
    }
}

void OutboundWorker::tidy() {
    // Zero or a negative number of days keeps the local files for good. Otherwise 7 days, for
    // example, become an age of 604800 seconds.
    if (options_.settings.keepCommittedDays <= 0) {
        return;
    }
    const std::vector<std::filesystem::path> deleted =
        queue_->deleteCommittedFiles(options_.now(), options_.settings.keepCommittedDays * kSecondsPerDay);
    if (!deleted.empty() && options_.changed) {
        options_.changed();
    }
}

void OutboundWorker::tell(const std::string& line) {
    if (options_.log) {
        options_.log(line);
    }
}

}  // namespace ostrel::archive
