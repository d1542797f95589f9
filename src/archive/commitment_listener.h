#pragma once
// Where archives send their storage commitment reports on an association of
// their own: a small SCP on the configured port. It accepts associations only
// from the configured archives' AE titles and reports only for transactions we
// started with that archive; anything else is answered with a failure and dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commitment.h"

namespace ostrel::archive {

class CommitmentListener {
public:
    CommitmentListener(std::string localAeTitle, std::uint16_t port, std::vector<std::string> archiveAeTitles);
    ~CommitmentListener();
    CommitmentListener(const CommitmentListener&) = delete;
    CommitmentListener& operator=(const CommitmentListener&) = delete;

    // Opens the port and starts accepting; empty on success, otherwise why not.
    std::string start();
    void stop();

    // Makes a report for `transactionUid` from `archiveAeTitle` welcome.
    void expect(const std::string& transactionUid, const std::string& archiveAeTitle);
    // Forgets an expected transaction (given up on).
    void forget(const std::string& transactionUid);
    // The report when it has come; waits up to `limit` for it.
    std::optional<CommitmentReport> waitFor(const std::string& transactionUid, std::chrono::milliseconds limit);
    // Reports received for transactions nobody expected, or from the wrong archive (for the log).
    std::vector<std::string> takeRefusals();

    // Called by the SCP for each report; true when accepted.
    bool deliver(const std::string& callingAeTitle, CommitmentReport report);
    bool isArchiveAeTitle(const std::string& aeTitle) const;

private:
    class Scp;
    std::string localAeTitle_;
    std::uint16_t port_;
    std::vector<std::string> archiveAeTitles_;
    std::unique_ptr<Scp> scp_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, std::string> expected_;  // transaction -> archive AE title
    std::map<std::string, CommitmentReport> reports_;
    std::vector<std::string> refusals_;
};

}  // namespace ostrel::archive
