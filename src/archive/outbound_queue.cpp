/*
 * Keeps one SQLite row per image and archive and moves it through its states with guarded UPDATE
 * statements. A row starts as stored, and the mark and retry calls name the states they may leave,
 * so a call that comes in the wrong state changes nothing and returns false. The next_attempt
 * column drives the work: the due queries pick rows whose time has come, and NULL keeps a row out
 * of them. The private helpers prepare, bind and run the SQL and leave SQLite's message in
 * lastError_ when it fails.
 */
#include "outbound_queue.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace ostrel::archive {
namespace {

// The two-part primary key is what lets enqueue() skip an image already queued for an archive. The
// state words must stay the same here, in stateFrom(), in stateName() and in the SQL below. IF NOT
// EXISTS leaves a table already in the file as it is, so an edit here does not reach existing
// queues.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outbound ("
    " sop_instance_uid TEXT NOT NULL,"
    " archive TEXT NOT NULL,"
    " sop_class_uid TEXT NOT NULL,"
    " file TEXT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('stored', 'sent', 'committed', 'failed')),"
    " reason TEXT NOT NULL DEFAULT '',"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " next_attempt INTEGER,"
    " queued_at INTEGER NOT NULL,"
    " committed_at INTEGER,"
    " file_deleted INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (sop_instance_uid, archive))";

// select() reads these by position, so a column added or moved here needs the same change in its
// column indexes.
constexpr const char* kColumns =
    "sop_instance_uid, archive, sop_class_uid, file, state, reason, attempts, next_attempt, queued_at, "
    "committed_at, file_deleted";

// Any other text reads as Stored; the CHECK on the column keeps other words out of the table.
OutboundState stateFrom(std::string_view text) {
    if (text == "sent") {
        return OutboundState::Sent;
    }
    if (text == "committed") {
        return OutboundState::Committed;
    }
    if (text == "failed") {
        return OutboundState::Failed;
    }
    return OutboundState::Stored;
}

// Copies the text at once, because SQLite's pointer does not outlive the next step or the
// finalising of the statement. NULL becomes an empty string.
std::string column(sqlite3_stmt* statement, int index) {
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The type is checked first because sqlite3_column_int64 gives 0 for NULL, which would make a row
// without a next attempt look due since 1970.
std::optional<std::int64_t> optionalColumn(sqlite3_stmt* statement, int index) {
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement, index);
}

// A prepared statement, finalised on every way out.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    // Finalising a null handle does nothing, so this also holds when the prepare failed.
    ~Statement() { sqlite3_finalize(handle); }
};

// Texts are bound first (?1, ?2, ...), then numbers: no value ever becomes part of the SQL.
bool bindAll(sqlite3_stmt* statement, const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers) {
    // SQLite counts parameters from 1. With three texts and one number, as in markRetryLater(),
    // the texts take ?1 to ?3 and the number ?4.
    int index = 1;
    for (const std::string& text : texts) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on how
        // long the caller's strings live.
        if (sqlite3_bind_text(statement, index++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            return false;
        }
    }
    for (std::int64_t number : numbers) {
        if (sqlite3_bind_int64(statement, index++, number) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view stateName(OutboundState state) {
    switch (state) {
        case OutboundState::Stored:
            return "stored";
        case OutboundState::Sent:
            return "sent";
        case OutboundState::Committed:
            return "committed";
        case OutboundState::Failed:
            return "failed";
    }
    return "stored";
}

// Doubles once for each attempt after the first and stops once the limit is reached, so a large
// attempt count cannot overflow. With first 30 and max 600, attempts 1, 2 and 3 give 30, 60 and
// 120; attempt 6 reaches 960 and is cut to 600. A max below first counts as first.
std::int64_t backOffSeconds(int attempts, int firstSeconds, int maxSeconds) {
    std::int64_t delay = std::max(1, firstSeconds);
    for (int i = 1; i < attempts && delay < maxSeconds; ++i) {
        delay *= 2;
    }
    return std::min<std::int64_t>(delay, std::max(firstSeconds, maxSeconds));
}

std::unique_ptr<OutboundQueue> OutboundQueue::open(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    // The error code is not looked at: if the folder is still missing, opening the file fails next
    // and reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) {
            *error = "Cannot open the outbound queue " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "no memory");
        }
        // SQLite can hand back a handle even when opening fails, and it must still be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    ::chmod(file.c_str(), 0600);  // patient data
    // The queue owns the handle from here on, so the failing return below closes it through the
    // destructor.
    std::unique_ptr<OutboundQueue> queue(new OutboundQueue(db));
    sqlite3_busy_timeout(db, 10000);
    // The -wal and -shm files take their permissions from the main file, so the mode is set before
    // write-ahead logging starts. FULL syncs the log at each commit, so a queued image also
    // survives a power cut.
    if (!queue->execute("PRAGMA journal_mode=WAL") || !queue->execute("PRAGMA synchronous=FULL") ||
        !queue->execute(kSchema)) {
        if (error) {
            *error = "Cannot prepare the outbound queue " + file.string() + ": " + queue->lastError();
        }
        return nullptr;
    }
    return queue;
}

OutboundQueue::~OutboundQueue() {
    // sqlite3_close refuses while a statement is still open; the methods finalise theirs before
    // they return, so none is left here.
    sqlite3_close(db_);
}

bool OutboundQueue::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        return true;
    }
    // The message is copied before sqlite3_free releases it, with the connection's own message as
    // the fallback.
    lastError_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

// True only when a row matched. False means either an SQL error, which sets lastError_, or that no
// row had the key and state asked for, which leaves lastError_ as it was.
bool OutboundQueue::update(const char* sql, const std::vector<std::string>& texts,
                           const std::vector<std::int64_t>& numbers) {
    Statement statement;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement.handle, nullptr) != SQLITE_OK ||
        !bindAll(statement.handle, texts, numbers) || sqlite3_step(statement.handle) != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
        return false;
    }
    return sqlite3_changes(db_) > 0;
}

// `where` is pasted into the SQL straight after the table name, so it must be fixed text from this
// class, with values passed through `texts` and `numbers`. That position also lets a caller begin
// with an alias, as deleteCommittedFiles() does.
std::vector<OutboundItem> OutboundQueue::select(const std::string& where, const std::vector<std::string>& texts,
                                                const std::vector<std::int64_t>& numbers) {
    std::vector<OutboundItem> items;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM outbound " + where;
    Statement statement;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK ||
        !bindAll(statement.handle, texts, numbers)) {
        lastError_ = sqlite3_errmsg(db_);
        return items;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        OutboundItem item;
        item.instance.sopInstanceUid = column(statement.handle, 0);
        item.archive = column(statement.handle, 1);
        item.instance.sopClassUid = column(statement.handle, 2);
        item.file = column(statement.handle, 3);
        item.state = stateFrom(column(statement.handle, 4));
        item.reason = column(statement.handle, 5);
        item.attempts = sqlite3_column_int(statement.handle, 6);
        item.nextAttempt = optionalColumn(statement.handle, 7);
        item.queuedAt = sqlite3_column_int64(statement.handle, 8);
        item.committedAt = optionalColumn(statement.handle, 9);
        item.fileDeleted = sqlite3_column_int(statement.handle, 10) != 0;
        items.push_back(std::move(item));
    }
    // The loop also ends on an error. The rows read so far are still returned, so an empty or
    // short list alone does not prove that there was nothing more.
    if (step != SQLITE_DONE) {
        lastError_ = sqlite3_errmsg(db_);
    }
    return items;
}

// All archives are queued in one transaction: either each has its row or none was added. With no
// archives it commits nothing and still succeeds.
std::string OutboundQueue::enqueue(const InstanceRef& instance, const std::filesystem::path& file,
                                   const std::vector<std::string>& archives, std::int64_t now) {
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through the inserts.
    if (!execute("BEGIN IMMEDIATE")) {
        return "Cannot queue " + instance.sopInstanceUid + ": " + lastError_;
    }
    for (const std::string& archive : archives) {
        Statement statement;
        // OR IGNORE leaves a row with the same key untouched, whatever its state, so queuing a
        // committed image again does not send it again. next_attempt and queued_at both get `now`,
        // which makes a new row due at once.
        const char* sql =
            "INSERT OR IGNORE INTO outbound (sop_instance_uid, archive, sop_class_uid, file, state, next_attempt, "
            "queued_at) VALUES (?1, ?2, ?3, ?4, 'stored', ?5, ?6)";
        if (sqlite3_prepare_v2(db_, sql, -1, &statement.handle, nullptr) != SQLITE_OK ||
            !bindAll(statement.handle, {instance.sopInstanceUid, archive, instance.sopClassUid, file.string()},
                     {now, now}) ||
            sqlite3_step(statement.handle) != SQLITE_DONE) {
            lastError_ = sqlite3_errmsg(db_);
            execute("ROLLBACK");
            return "Cannot queue " + instance.sopInstanceUid + ": " + lastError_;
        }
    }
    if (!execute("COMMIT")) {
        execute("ROLLBACK");
        return "Cannot queue " + instance.sopInstanceUid + ": " + lastError_;
    }
    return {};
}

std::vector<OutboundItem> OutboundQueue::all() {
    return select("ORDER BY queued_at, sop_instance_uid, archive", {}, {});
}

std::optional<OutboundItem> OutboundQueue::find(const std::string& uid, const std::string& archive) {
    std::vector<OutboundItem> found = select("WHERE sop_instance_uid = ?1 AND archive = ?2", {uid, archive}, {});
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

// Reading does not claim the rows: they stay due until a mark call changes them, so calling again
// before that returns the same ones.
std::vector<OutboundItem> OutboundQueue::dueToSend(const std::string& archive, std::int64_t now, int limit) {
    return select(
        "WHERE archive = ?1 AND state = 'stored' AND next_attempt IS NOT NULL AND next_attempt <= ?2 "
        "ORDER BY queued_at, sop_instance_uid LIMIT ?3",
        {archive}, {now, limit});
}

std::vector<OutboundItem> OutboundQueue::dueToCommit(const std::string& archive, std::int64_t now, int limit) {
    return select(
        "WHERE archive = ?1 AND state = 'sent' AND next_attempt IS NOT NULL AND next_attempt <= ?2 "
        "ORDER BY queued_at, sop_instance_uid LIMIT ?3",
        {archive}, {now, limit});
}

// MIN over no rows still yields one row holding NULL, which becomes nullopt. The result may lie in
// the past when work is overdue.
std::optional<std::int64_t> OutboundQueue::nextDue() {
    Statement statement;
    if (sqlite3_prepare_v2(db_,
                           "SELECT MIN(next_attempt) FROM outbound WHERE state IN ('stored', 'sent') AND "
                           "next_attempt IS NOT NULL",
                           -1, &statement.handle, nullptr) != SQLITE_OK ||
        sqlite3_step(statement.handle) != SQLITE_ROW) {
        return std::nullopt;
    }
    return optionalColumn(statement.handle, 0);
}

// Sending and commitment count their attempts separately, so the count restarts at 0. Setting
// next_attempt to queued_at, normally already past, makes the row due for its commitment request
// at once.
bool OutboundQueue::markSent(const std::string& uid, const std::string& archive) {
    return update(
        "UPDATE outbound SET state = 'sent', reason = '', attempts = 0, next_attempt = queued_at "
        "WHERE sop_instance_uid = ?1 AND archive = ?2 AND state = 'stored'",
        {uid, archive}, {});
}

// Only a sent row can be committed, and next_attempt is cleared so that no due query picks it up
// again. committed_at starts the time its file is still kept.
bool OutboundQueue::markCommitted(const std::string& uid, const std::string& archive, std::int64_t now) {
    return update(
        "UPDATE outbound SET state = 'committed', reason = '', next_attempt = NULL, committed_at = ?3 "
        "WHERE sop_instance_uid = ?1 AND archive = ?2 AND state = 'sent'",
        {uid, archive}, {now});
}

// Clearing next_attempt takes the row out of the due queries until retry() is called.
bool OutboundQueue::markFailed(const std::string& uid, const std::string& archive, const std::string& reason) {
    return update(
        "UPDATE outbound SET state = 'failed', reason = ?3, attempts = attempts + 1, next_attempt = NULL "
        "WHERE sop_instance_uid = ?1 AND archive = ?2 AND state IN ('stored', 'sent')",
        {uid, archive, reason}, {});
}

// The state decides what is tried again: a stored row is sent again, while a sent row only has its
// commitment asked for again.
bool OutboundQueue::markRetryLater(const std::string& uid, const std::string& archive, const std::string& reason,
                                   std::int64_t now, std::int64_t delaySeconds) {
    return update(
        "UPDATE outbound SET reason = ?3, attempts = attempts + 1, next_attempt = ?4 "
        "WHERE sop_instance_uid = ?1 AND archive = ?2 AND state IN ('stored', 'sent')",
        {uid, archive, reason}, {now + delaySeconds});
}

// Goes back to stored even when it was the commitment that failed, so the image is sent again
// first. The attempt count is kept, so a further failure waits longer than a first one would.
bool OutboundQueue::retry(const std::string& uid, const std::string& archive, std::int64_t now) {
    return update(
        "UPDATE outbound SET state = 'stored', next_attempt = ?3 "
        "WHERE sop_instance_uid = ?1 AND archive = ?2 AND state = 'failed'",
        {uid, archive}, {now});
}

// With now 1000000 and an age of 604800 the cutoff is 395200. An image committed by one archive at
// 300000 and by another at 500000 stays, because the second row is newer than the cutoff.
std::vector<std::filesystem::path> OutboundQueue::deleteCommittedFiles(std::int64_t now, std::int64_t ageSeconds) {
    std::vector<std::filesystem::path> deleted;
    // An image goes only when no archive still needs it.
    const std::vector<OutboundItem> candidates = select(
        "AS o WHERE state = 'committed' AND file_deleted = 0 AND committed_at <= ?1 AND NOT EXISTS "
        "(SELECT 1 FROM outbound AS p WHERE p.sop_instance_uid = o.sop_instance_uid AND "
        "(p.state != 'committed' OR p.committed_at > ?1))",
        {}, {now - ageSeconds});
    for (const OutboundItem& item : candidates) {
        std::error_code ec;
        std::filesystem::remove(item.file, ec);
        // The row keeps file_deleted at 0, so the next call tries again. A file that is already
        // gone is no error and counts as deleted.
        if (ec) {
            continue;
        }
        // An image sent to two archives comes up twice among the candidates. The first update
        // marks both rows, and the search keeps the path from being listed twice.
        if (update("UPDATE outbound SET file_deleted = 1 WHERE sop_instance_uid = ?1", {item.instance.sopInstanceUid},
                   {}) &&
            std::find(deleted.begin(), deleted.end(), item.file) == deleted.end()) {
            deleted.push_back(item.file);
        }
    }
    return deleted;
}

}  // namespace ostrel::archive
