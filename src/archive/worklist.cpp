/*
 * Asks a peer for its scheduled procedure steps with a C-FIND and returns them as plain strings.
 * queryWorklist opens an association, sends the keys built by queryKeys, and turns each pending
 * response into an entry through entryOf. Entries are returned only when the query ran to a final
 * success status; after a transport error or another final status the list is emptied, so a
 * partial list never passes for a full one.
 */
#include "worklist.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <memory>

#include "association.h"

namespace ostrel::archive {
namespace {

// Bounds the list kept in memory. Responses beyond it are still walked, so that they are freed and
// the final status is seen.
constexpr std::size_t kMaxEntries = 10000;

// A missing element gives an empty string; an element with several values gives them all, joined
// by backslashes.
std::string text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad()) {
        return {};
    }
    return value.c_str();
}

// In a C-FIND an empty key matches anything and asks for the attribute in return. An attribute
// that entryOf reads must therefore be listed here, or the server need not send it.
DcmDataset queryKeys(const WorklistQuery& query) {
    DcmDataset keys;
    for (const DcmTagKey& tag : {DCM_SpecificCharacterSet, DCM_AccessionNumber, DCM_ReferringPhysicianName,
                                 DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
                                 DCM_StudyInstanceUID, DCM_RequestedProcedureID, DCM_RequestedProcedureDescription}) {
        keys.insertEmptyElement(tag);
    }
    DcmItem* step = nullptr;
    // The scheduling attributes are nested in the step sequence, so the keys that narrow the query
    // go into its single item.
    if (keys.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step).good() && step) {
        step->putAndInsertString(DCM_ScheduledStationAETitle, query.stationAeTitle.c_str());
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, query.date.c_str());
        step->insertEmptyElement(DCM_ScheduledProcedureStepStartTime);
        step->putAndInsertString(DCM_Modality, query.modality.c_str());
        step->insertEmptyElement(DCM_ScheduledProcedureStepID);
        step->insertEmptyElement(DCM_ScheduledProcedureStepDescription);
    }
    return keys;
}

// Converts the data set in place, which has to come before the first value is read.
WorklistEntry entryOf(DcmDataset& dataset) {
    // Names arrive in the server's character set; the console works in UTF-8.
    dataset.convertToUTF8();
    WorklistEntry entry;
    entry.patientName = text(dataset, DCM_PatientName);
    entry.patientId = text(dataset, DCM_PatientID);
    entry.patientBirthDate = text(dataset, DCM_PatientBirthDate);
    entry.patientSex = text(dataset, DCM_PatientSex);
    entry.accessionNumber = text(dataset, DCM_AccessionNumber);
    entry.requestedProcedureId = text(dataset, DCM_RequestedProcedureID);
    entry.requestedProcedureDescription = text(dataset, DCM_RequestedProcedureDescription);
    entry.studyInstanceUid = text(dataset, DCM_StudyInstanceUID);
    entry.referringPhysicianName = text(dataset, DCM_ReferringPhysicianName);
    DcmItem* step = nullptr;
    // Only the first step of the sequence is read; without one the scheduling fields stay empty.
    if (dataset.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good() && step) {
        entry.scheduledStationAeTitle = text(*step, DCM_ScheduledStationAETitle);
        entry.scheduledDate = text(*step, DCM_ScheduledProcedureStepStartDate);
        entry.scheduledTime = text(*step, DCM_ScheduledProcedureStepStartTime);
        entry.modality = text(*step, DCM_Modality);
        entry.scheduledStepId = text(*step, DCM_ScheduledProcedureStepID);
        entry.scheduledStepDescription = text(*step, DCM_ScheduledProcedureStepDescription);
    }
    return entry;
}

}  // namespace

WorklistResult queryWorklist(const DicomPeer& peer, const WorklistQuery& query) {
    WorklistResult out;
    Association association(peer);
    association.offer(UID_FINDModalityWorklistInformationModel, uncompressedTransferSyntaxes());
    if (std::string why = association.open(); !why.empty()) {
        out.result = {false, why};
        return out;
    }
    const T_ASC_PresentationContextID context = association.acceptedContext(UID_FINDModalityWorklistInformationModel);
    if (context == 0) {
        out.result = {false, peer.server.text() + " does not offer the modality worklist"};
        return out;
    }
    DcmDataset keys = queryKeys(query);
    // The list receives raw pointers that the caller must free.
    OFList<QRResponse*> responses;
    const OFCondition condition = association.scu().sendFINDRequest(context, &keys, &responses);
    Uint16 finalStatus = 0xFFFF;
    // Runs before the condition is checked, so responses gathered ahead of a failure are freed
    // too.
    for (QRResponse* response : responses) {
        std::unique_ptr<QRResponse> owned(response);
        // Both 0xFF00 and 0xFF01 mean that a match is attached and more may follow; 0xFF01 adds
        // that some optional keys were not supported.
        if (response->m_dataset && (response->m_status == STATUS_Pending || response->m_status == 0xFF01) &&
            out.entries.size() < kMaxEntries) {
            out.entries.push_back(entryOf(*response->m_dataset));
        }
        // The closing response carries the outcome and no match. If none arrives, finalStatus
        // stays 0xFFFF and the query is reported as refused.
        if (response->m_status != STATUS_Pending && response->m_status != 0xFF01) {
            finalStatus = response->m_status;
        }
    }
    // A transport error is reported ahead of the status, which may never have arrived.
    if (condition.bad()) {
        association.abort();
        out.entries.clear();
        out.result = {false, association.describe(condition, "worklist query")};
        return out;
    }
    association.release();
    if (finalStatus != STATUS_Success) {
        out.entries.clear();
        char status[8];
        std::snprintf(status, sizeof status, "%04X", finalStatus);
        out.result = {false, peer.server.text() + " refused the worklist query (status " + status + ")"};
        return out;
    }
    out.result = {true, {}};
    return out;
}

}  // namespace ostrel::archive
