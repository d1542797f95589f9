#pragma once
// Storage Commitment (push model): we ask the archive to take responsibility
// for stored images (N-ACTION) and it reports which it holds (N-EVENT-REPORT),
// either on the same association or on a new one it opens to our listener.
#include <cstdint>
#include <string>
#include <vector>

#include "dicom_peer.h"
#include "storage.h"

class DcmItem;

namespace ostrel::archive {

struct FailedInstance {
    InstanceRef instance;
    std::uint16_t reason = 0;  // the archive's failure reason
};

struct CommitmentReport {
    std::string transactionUid;
    std::string archiveAeTitle;  // who sent it
    std::vector<InstanceRef> committed;
    std::vector<FailedInstance> failed;
};

// "no such object instance", "resource limitation", ... with the code.
std::string failureReasonText(std::uint16_t reason);

// A fresh transaction UID under `root` (empty: the toolkit's root).
std::string freshTransactionUid(const std::string& root = {});

struct CommitmentRequestResult {
    PeerResult result;      // the N-ACTION was accepted
    bool reported = false;  // the report came on the same association
    CommitmentReport report;
};

// Sends the request, then waits up to `waitSeconds` on the same association for the report (0: does not wait,
// the report is expected at the listener).
CommitmentRequestResult requestCommitment(const DicomPeer& peer, const std::string& transactionUid,
                                          const std::vector<InstanceRef>& instances, int waitSeconds);

// Reads a report's data set; false when it is not one.
bool parseCommitmentReport(DcmItem& dataset, CommitmentReport& report);

}  // namespace ostrel::archive
