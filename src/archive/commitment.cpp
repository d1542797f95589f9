/*
 * Asks an archive to commit to stored images and reads the reports it sends back.
 * requestCommitment() runs a whole exchange on an association of its own: open, send the N-ACTION,
 * then perhaps wait for the report before releasing. parseCommitmentReport() also serves the
 * listener, so a report gives the same structure by either route. The transaction UID ties a
 * report to its request, and the caller supplies it.
 */
#include "commitment.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <memory>

#include "association.h"

namespace ostrel::archive {
namespace {

// The action type ID sent with the N-ACTION.
constexpr Uint16 kRequestCommitment = 1;

// A missing attribute and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::string text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFString(tag, value).bad()) {
        return {};
    }
    return value.c_str();
}

}  // namespace

// The code is kept beside the words: 0x0112 gives "no such object instance (0112)", and a value
// outside the list, such as 0xC001, gives "failure (C001)".
std::string failureReasonText(std::uint16_t reason) {
    // Four hex digits hold every 16-bit value, so five bytes would do.
    char code[8];
    std::snprintf(code, sizeof code, "%04X", reason);
    std::string text;
    switch (reason) {
        case 0x0110:
            text = "processing failure";
            break;
        case 0x0112:
            text = "no such object instance";
            break;
        case 0x0213:
            text = "resource limitation";
            break;
        case 0x0122:
            text = "SOP class not supported";
            break;
        case 0x0119:
            text = "class-instance conflict";
            break;
        case 0x0131:
            text = "duplicate transaction UID";
            break;
        default:
            text = "failure";
            break;
    }
    return text + " (" + code + ")";
}

std::string freshTransactionUid(const std::string& root) {
    // A UID has at most 64 characters, so it fits with its terminating null.
    char uid[100];
    dcmGenerateUniqueIdentifier(uid, root.empty() ? SITE_INSTANCE_UID_ROOT : root.c_str());
    return uid;
}

// Entries are appended and the lists are not cleared first, so pass a fresh report. Only a missing
// or empty transaction UID makes the result false; a data set without either sequence gives true
// and empty lists.
bool parseCommitmentReport(DcmItem& dataset, CommitmentReport& report) {
    report.transactionUid = text(dataset, DCM_TransactionUID);
    if (report.transactionUid.empty()) {
        return false;
    }
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset.findAndGetSequence(DCM_ReferencedSOPSequence, sequence).good() && sequence) {
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmItem* item = sequence->getItem(i);
            report.committed.push_back(
                {text(*item, DCM_ReferencedSOPClassUID), text(*item, DCM_ReferencedSOPInstanceUID)});
        }
    }
    sequence = nullptr;
    if (dataset.findAndGetSequence(DCM_FailedSOPSequence, sequence).good() && sequence) {
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmItem* item = sequence->getItem(i);
            Uint16 reason = 0x0110;
            item->findAndGetUint16(DCM_FailureReason, reason);
            report.failed.push_back(
                {{text(*item, DCM_ReferencedSOPClassUID), text(*item, DCM_ReferencedSOPInstanceUID)}, reason});
        }
    }
    return true;
}

// `result` tells only whether the archive took the request. No report within the wait is not a
// failure: `result` stays good and `reported` stays false.
CommitmentRequestResult requestCommitment(const DicomPeer& peer, const std::string& transactionUid,
                                          const std::vector<InstanceRef>& instances, int waitSeconds) {
    CommitmentRequestResult out;
    Association association(peer);
    association.offer(UID_StorageCommitmentPushModelSOPClass, uncompressedTransferSyntaxes());
    if (std::string why = association.open(); !why.empty()) {
        out.result = {false, why};
        return out;
    }
    const T_ASC_PresentationContextID context = association.acceptedContext(UID_StorageCommitmentPushModelSOPClass);
    // The association is open here, and its destructor releases it on this return.
    if (context == 0) {
        out.result = {false, peer.server.text() + " does not offer storage commitment"};
        return out;
    }
    DcmDataset request;
    request.putAndInsertString(DCM_TransactionUID, transactionUid.c_str());
    for (const InstanceRef& instance : instances) {
        DcmItem* item = nullptr;
        // Item number -2 appends a new item on each pass. A fixed number would find the same item
        // again, and only the last instance would be left in the request.
        if (request.findOrCreateSequenceItem(DCM_ReferencedSOPSequence, item, -2).bad() || !item) {
            continue;
        }
        item->putAndInsertString(DCM_ReferencedSOPClassUID, instance.sopClassUid.c_str());
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, instance.sopInstanceUid.c_str());
    }
    Uint16 status = 0xFFFF;
    OFCondition condition = association.scu().sendACTIONRequest(context, UID_StorageCommitmentPushModelSOPInstance,
                                                                kRequestCommitment, &request, status);
    // A bad condition means the exchange itself broke down, so the association is aborted. A bad
    // status below is a proper answer from a peer that still responds, so that path releases in
    // the normal way.
    if (condition.bad()) {
        association.abort();
        out.result = {false, association.describe(condition, "storage commitment request")};
        return out;
    }
    if (status != STATUS_Success) {
        association.release();
        char code[8];
        std::snprintf(code, sizeof code, "%04X", status);
        out.result = {false, peer.server.text() + " refused the storage commitment request (status " + code + ")"};
        return out;
    }
    out.result = {true, {}};
    if (waitSeconds > 0) {
        DcmDataset* received = nullptr;
        Uint16 eventType = 0;
        condition = association.scu().handleEVENTREPORTRequest(received, eventType, waitSeconds);
        // The data set belongs to the caller. Taking it before any check frees it on each path,
        // and a null pointer is fine.
        std::unique_ptr<DcmDataset> owned(received);
        CommitmentReport report;
        // A report for some other transaction can arrive on this association; the UID check keeps
        // it from being taken as the answer to this request.
        if (condition.good() && received && parseCommitmentReport(*received, report) &&
            report.transactionUid == transactionUid) {
            // The parser leaves this field alone because the sender's title is not read from the
            // data set. The listener fills it from the calling AE title.
            report.archiveAeTitle = peer.server.aeTitle;
            out.reported = true;
            out.report = std::move(report);
        }
    }
    association.release();
    return out;
}

}  // namespace ostrel::archive
