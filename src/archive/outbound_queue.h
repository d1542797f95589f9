#pragma once
// The images waiting for the archives, kept in SQLite (write-ahead log) so
// they survive a restart or a crash: one row per SOP instance and archive,
// keyed by the SOP instance UID, so an image queued twice is still one image
// and an image resent after a crash is the same instance to the archive.
//
//   stored     written locally, waiting to be sent (again after `nextAttempt` when an archive was down)
//   sent       the archive took it; waiting for its commitment
//   committed  the archive has taken responsibility for it
//   failed     the archive refused it or would not commit it; `reason` says why; waits for the operator
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage.h"

struct sqlite3;

namespace ostrel::archive {

enum class OutboundState { Stored, Sent, Committed, Failed };

std::string_view stateName(OutboundState state);

struct OutboundItem {
    InstanceRef instance;
    std::string archive;  // AE@HOST:PORT
    std::filesystem::path file;
    OutboundState state = OutboundState::Stored;
    std::string reason;
    int attempts = 0;
    std::optional<std::int64_t> nextAttempt;  // seconds since the epoch; none: waits for the operator
    std::int64_t queuedAt = 0;
    std::optional<std::int64_t> committedAt;
    bool fileDeleted = false;
};

class OutboundQueue {
public:
    // Opens (creating when missing, folders included) the queue file; nullptr with *error when it cannot.
    static std::unique_ptr<OutboundQueue> open(const std::filesystem::path& file, std::string* error);
    ~OutboundQueue();
    OutboundQueue(const OutboundQueue&) = delete;
    OutboundQueue& operator=(const OutboundQueue&) = delete;

    // Queues the image for every archive; an instance already queued for an archive stays as it is. Empty on
    // success, otherwise why not.
    std::string enqueue(const InstanceRef& instance, const std::filesystem::path& file,
                        const std::vector<std::string>& archives, std::int64_t now);

    std::vector<OutboundItem> all();
    std::optional<OutboundItem> find(const std::string& sopInstanceUid, const std::string& archive);
    // Stored rows of `archive` whose time has come, oldest first.
    std::vector<OutboundItem> dueToSend(const std::string& archive, std::int64_t now, int limit);
    // Sent rows of `archive` whose time to ask for commitment has come.
    std::vector<OutboundItem> dueToCommit(const std::string& archive, std::int64_t now, int limit);
    // The earliest time any row waits for, if any.
    std::optional<std::int64_t> nextDue();

    bool markSent(const std::string& uid, const std::string& archive);
    bool markCommitted(const std::string& uid, const std::string& archive, std::int64_t now);
    // Waits for the operator.
    bool markFailed(const std::string& uid, const std::string& archive, const std::string& reason);
    // Keeps the state, counts the attempt and waits `delaySeconds` before the next.
    bool markRetryLater(const std::string& uid, const std::string& archive, const std::string& reason, std::int64_t now,
                        std::int64_t delaySeconds);
    // The operator's retry: a failed row goes back to stored, due now. False when it was not failed.
    bool retry(const std::string& uid, const std::string& archive, std::int64_t now);
    // Deletes the local files of images every archive committed at least `ageSeconds` ago; the paths deleted.
    std::vector<std::filesystem::path> deleteCommittedFiles(std::int64_t now, std::int64_t ageSeconds);

    // Why the last call failed (SQLite's words).
    const std::string& lastError() const { return lastError_; }

private:
    explicit OutboundQueue(sqlite3* db) : db_(db) {}
    bool execute(const char* sql);
    std::vector<OutboundItem> select(const std::string& where, const std::vector<std::string>& texts,
                                     const std::vector<std::int64_t>& numbers);
    bool update(const char* sql, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers);

    sqlite3* db_;
    std::string lastError_;
};

// The wait before attempt `attempts + 1` after a failed one: first, doubled each time, at most max.
std::int64_t backOffSeconds(int attempts, int firstSeconds, int maxSeconds);

}  // namespace ostrel::archive
