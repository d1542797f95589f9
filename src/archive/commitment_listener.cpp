/*
 * Receives storage commitment reports on a thread of its own and hands them to callers waiting on
 * other threads. The nested Scp accepts associations from the listed archives, parses each
 * N-EVENT-REPORT and passes it to deliver(), which checks it against expected_ and stores it in
 * reports_; waitFor() sleeps on arrived_ until its report is there. mutex_ guards expected_,
 * reports_ and refusals_. Call expect() before sending the request, or a quick archive's report is
 * refused as unknown.
 */
#include "commitment_listener.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <algorithm>
#include <cstring>

#include "association.h"

namespace ostrel::archive {

class CommitmentListener::Scp : public DcmSCP {
public:
    Scp(CommitmentListener& owner, const std::atomic<bool>& stopping) : owner_(owner), stopping_(stopping) {}

protected:
    // Returning false makes the toolkit reject the association. The comparison is exact, so upper
    // and lower case matter.
    OFBool checkCallingAETitleAccepted(const OFString& callingAE) override {
        return owner_.isArchiveAeTitle(callingAE.c_str());
    }

    OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override {
        // Other commands, such as a C-ECHO on the verification context, go to the toolkit's own
        // handler.
        if (message->CommandField != DIMSE_N_EVENT_REPORT_RQ) {
            return DcmSCP::handleIncomingCommand(message, info);
        }
        const T_DIMSE_N_EventReportRQ& request = message->msg.NEventReportRQ;
        T_ASC_PresentationContextID context = info.presentationContextID;
        DcmDataset* received = nullptr;
        // The data set follows the command on the wire and has to be read before the response goes
        // out, even when the SOP class turns out to be wrong.
        OFCondition condition = receiveDIMSEDataset(&context, &received);
        std::unique_ptr<DcmDataset> owned(received);
        if (condition.bad()) {
            return condition;
        }
        // Stays in force for a report that cannot be parsed and for one that deliver() turns down,
        // so the archive is not told that we took it.
        Uint16 status = STATUS_N_ProcessingFailure;
        CommitmentReport report;
        if (std::strcmp(request.AffectedSOPClassUID, UID_StorageCommitmentPushModelSOPClass) != 0) {
            status = STATUS_N_NoSuchSOPClass;
        } else if (received && parseCommitmentReport(*received, report) &&
                   owner_.deliver(getPeerAETitle().c_str(), std::move(report))) {
            status = STATUS_Success;
        }
        T_DIMSE_Message response;
        // The structure is a plain C one, and zeroing it leaves no random bytes in fields not set
        // below.
        std::memset(&response, 0, sizeof response);
        response.CommandField = DIMSE_N_EVENT_REPORT_RSP;
        T_DIMSE_N_EventReportRSP& rsp = response.msg.NEventReportRSP;
        rsp.MessageIDBeingRespondedTo = request.MessageID;
        OFStandard::strlcpy(rsp.AffectedSOPClassUID, request.AffectedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
        OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, request.AffectedSOPInstanceUID,
                            sizeof rsp.AffectedSOPInstanceUID);
        rsp.DimseStatus = status;
        rsp.DataSetType = DIMSE_DATASET_NULL;
        rsp.EventTypeID = request.EventTypeID;
        // The toolkit sends these optional fields only when their flags are set; filling in the
        // values is not enough.
        rsp.opts =
            O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID | O_NEVENTREPORT_EVENTTYPEID;
        return sendDIMSEMessage(context, &response, nullptr);
    }

    // Asked after each wait without a caller, about once a second; the next one is asked when an
    // association ends. A stop request therefore waits for an association under way.
    OFBool stopAfterConnectionTimeout() override { return stopping_.load(); }
    OFBool stopAfterCurrentAssociation() override { return stopping_.load(); }

private:
    CommitmentListener& owner_;
    const std::atomic<bool>& stopping_;
};

CommitmentListener::CommitmentListener(std::string localAeTitle, std::uint16_t port,
                                       std::vector<std::string> archiveAeTitles)
    : localAeTitle_(std::move(localAeTitle)), port_(port), archiveAeTitles_(std::move(archiveAeTitles)) {}

CommitmentListener::~CommitmentListener() {
    stop();
}

// Calling it again while listening changes nothing and reports success. start() and stop() use
// scp_ and thread_ without the mutex, so call both from the same thread.
std::string CommitmentListener::start() {
    if (scp_) {
        return {};
    }
    scp_ = std::make_unique<Scp>(*this, stopping_);
    DcmSCPConfig& config = scp_->getConfig();
    config.setAETitle(localAeTitle_.c_str());
    config.setPort(port_);
    config.setRespondWithCalledAETitle(OFFalse);
    // Wake up every second to see whether we are asked to stop.
    config.setConnectionBlockingMode(DUL_NOBLOCK);
    config.setConnectionTimeout(1);
    config.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    // These limits also bound how long a silent peer can hold up stop(), which joins the thread
    // serving it.
    config.setDIMSETimeout(30);
    config.setACSETimeout(30);
    config.setHostLookupEnabled(OFFalse);
    // The archive proposes to act as the commitment SCP on its own association.
    config.setAlwaysAcceptDefaultRole(OFTrue);
    OFList<OFString> syntaxes;
    for (const std::string& syntax : uncompressedTransferSyntaxes()) {
        syntaxes.push_back(syntax.c_str());
    }
    config.addPresentationContext(UID_StorageCommitmentPushModelSOPClass, syntaxes, ASC_SC_ROLE_DEFAULT);
    config.addPresentationContext(UID_VerificationSOPClass, syntaxes, ASC_SC_ROLE_DEFAULT);
    // The port is opened on the caller's thread, so a port already in use is returned as an error
    // here. Dropping scp_ then lets a later start() try again.
    const OFCondition condition = scp_->openListenPort();
    if (condition.bad()) {
        scp_.reset();
        return "Cannot listen for storage commitment reports on port " + std::to_string(port_) + ": " +
               condition.text();
    }
    // An earlier stop() leaves the flag set. It must be cleared before the thread starts, or the
    // new listener would end at its first timeout.
    stopping_ = false;
    thread_ = std::thread([this] { scp_->acceptAssociations(); });
    return {};
}

void CommitmentListener::stop() {
    stopping_ = true;
    // False when no thread was started or it has been joined, so stop() may be called repeatedly,
    // as the destructor does.
    if (thread_.joinable()) {
        thread_.join();
    }
    // The thread runs inside this object, so it can go only after the join.
    scp_.reset();
}

void CommitmentListener::expect(const std::string& transactionUid, const std::string& archiveAeTitle) {
    std::lock_guard lock(mutex_);
    expected_[transactionUid] = archiveAeTitle;
}

// A report that comes in after this is refused, and one already stored is discarded.
void CommitmentListener::forget(const std::string& transactionUid) {
    std::lock_guard lock(mutex_);
    expected_.erase(transactionUid);
    reports_.erase(transactionUid);
}

std::optional<CommitmentReport> CommitmentListener::waitFor(const std::string& transactionUid,
                                                            std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The wait gives up the lock so that deliver() can get in. The condition is tested before
    // sleeping, so a report that came early returns at once, and a wake-up for another transaction
    // goes back to waiting.
    arrived_.wait_for(lock, limit, [&] { return reports_.count(transactionUid) > 0; });
    const auto found = reports_.find(transactionUid);
    if (found == reports_.end()) {
        // The transaction stays expected after a timeout: a late report is still accepted, and
        // another waitFor() can collect it, until forget() is called.
        return std::nullopt;
    }
    CommitmentReport report = std::move(found->second);
    reports_.erase(found);
    // Once collected, the transaction is closed, and a repeated report for it is refused.
    expected_.erase(transactionUid);
    return report;
}

std::vector<std::string> CommitmentListener::takeRefusals() {
    std::lock_guard lock(mutex_);
    // Empties the list in the same step, so each refusal is handed out once.
    return std::exchange(refusals_, {});
}

// Called on the listener's thread. Both the UID and the sender must match: a report for a known
// transaction is still refused when it comes from a different listed archive.
bool CommitmentListener::deliver(const std::string& callingAeTitle, CommitmentReport report) {
    std::lock_guard lock(mutex_);
    const auto found = expected_.find(report.transactionUid);
    if (found == expected_.end() || found->second != callingAeTitle) {
        refusals_.push_back("A storage commitment report from " + callingAeTitle + " for transaction " +
                            report.transactionUid + " was refused: no such request was sent to it");
        return false;
    }
    report.archiveAeTitle = callingAeTitle;
    // std::move is only a cast, so the key is read before the assignment empties the report. A
    // second report that arrives before the first is collected replaces it.
    reports_[report.transactionUid] = std::move(report);
    // Callers may be waiting for different transactions, and waking just one could pick the wrong
    // one.
    arrived_.notify_all();
    return true;
}

bool CommitmentListener::isArchiveAeTitle(const std::string& aeTitle) const {
    return std::find(archiveAeTitles_.begin(), archiveAeTitles_.end(), aeTitle) != archiveAeTitles_.end();
}

}  // namespace ostrel::archive
