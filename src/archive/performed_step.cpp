/*
 * Reports an exam step to a peer as two DIMSE messages, an N-CREATE when it starts and an N-SET
 * when it ends, each on an association of its own. The two public functions share one path:
 * Exchange opens the association in its constructor, ready() tells whether the peer took the SOP
 * class, and only then is the data set built and passed to run(). The step's SOP instance UID ties
 * the calls together, so the end must name the UID that the start sent. Each path leaves its
 * outcome in Exchange::out, which the public functions return.
 */
#include "performed_step.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "association.h"

namespace ostrel::archive {
namespace {

// Type 2 attributes go out empty rather than missing.
void put(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
    item.putAndInsertString(tag, value.c_str());
}

// The element's type follows from the tag, so a sequence tag gives a sequence with no items.
void emptySequence(DcmItem& item, const DcmTagKey& tag) {
    item.insertEmptyElement(tag);
}

// Taking the array by reference keeps sizeof at the size of the whole field; with a pointer it
// would be the pointer's size. A UID too long for the field is cut, and the result is always
// terminated.
void copyUid(DIC_UI& to, const std::string& from) {
    OFStandard::strlcpy(to, from.c_str(), sizeof to);
}

// Serves a single request: run() ends the association by release or abort on each path, so a
// second message needs a new Exchange.
struct Exchange {
    Association association;
    T_ASC_PresentationContextID context = 0;
    PerformedStepResult out;

    explicit Exchange(const DicomPeer& peer) : association(peer) {
        association.offer(UID_ModalityPerformedProcedureStepSOPClass, uncompressedTransferSyntaxes());
        // Verification too, so a peer without performed steps still agrees an association and says so by refusing
        // only their context.
        association.offer(UID_VerificationSOPClass, uncompressedTransferSyntaxes());
        // When the association fails, context stays 0 and ready() is false. `offered` stays true,
        // because the peer never said whether it takes the class.
        if (std::string why = association.open(); !why.empty()) {
            out.result = {false, why};
            return;
        }
        context = association.acceptedContext(UID_ModalityPerformedProcedureStepSOPClass);
        // Context 0 means the association stands but this class was refused. The result is ok,
        // with a text, so that the exam is not held up.
        if (context == 0) {
            out.offered = false;
            out.result = {true, peer.server.text() + " does not take performed procedure steps"};
        }
    }
    bool ready() const { return context != 0; }

    // Sends the request and reads its answer; `what` names it for the operator.
    void run(T_DIMSE_Message& request, DcmDataset& data, const char* what) {
        OFCondition condition = association.scu().sendDIMSEMessage(context, &request, &data);
        T_DIMSE_Message response{};
        DcmDataset* detail = nullptr;
        T_ASC_PresentationContextID answered = 0;
        // An answer is awaited only when the request went out; otherwise the send error is the one
        // reported.
        if (condition.good()) {
            condition = association.scu().receiveDIMSECommand(&answered, &response, &detail);
        }
        // The status detail belongs to the caller once received; the pointer frees it on each
        // return below.
        std::unique_ptr<DcmDataset> keepDetail(detail);
        if (condition.bad()) {
            // After a failed send or receive the two sides may disagree on where they are, so the
            // association is aborted rather than released in order.
            association.abort();
            out.result = {false, association.describe(condition, what)};
            return;
        }
        // The message bodies share a union, so the command field decides which member is read for
        // the data set type and the status.
        const bool create = response.CommandField == DIMSE_N_CREATE_RSP;
        const T_DIMSE_DataSetType dataSet =
            create ? response.msg.NCreateRSP.DataSetType : response.msg.NSetRSP.DataSetType;
        // A peer may send attributes back with its answer. They are read off the association
        // before the release and dropped; if that read fails, reply is still null and the status
        // already received decides.
        if (dataSet != DIMSE_DATASET_NULL) {
            DcmDataset* reply = nullptr;
            association.scu().receiveDIMSEDataset(&answered, &reply);
            delete reply;
        }
        const Uint16 status = create ? response.msg.NCreateRSP.DimseStatus : response.msg.NSetRSP.DimseStatus;
        // The status is already copied, so the association can end before the answer is judged.
        association.release();
        if (response.CommandField != DIMSE_N_CREATE_RSP && response.CommandField != DIMSE_N_SET_RSP) {
            out.result = {false, association.peer().server.text() + " answered the " + what + " with another message"};
            return;
        }
        // Warnings (Bxxx) mean the step was taken.
        if (status != STATUS_Success && (status & 0xF000) != 0xB000) {
            // A status of 0x0110 comes here because its top digit is 0, while 0xB305 masks to
            // 0xB000 and passes as taken. The buffer holds the four digits and the terminator.
            char code[8];
            std::snprintf(code, sizeof code, "%04X", status);
            out.result = {false, association.peer().server.text() + " refused the " + what + " (status " + code + ")"};
            return;
        }
        // A warning ends here as well, and its code is not passed on.
        out.result = {true, {}};
    }
};

}  // namespace

// Attributes that this code has no value for are sent empty, and those known only at the end are
// left for endPerformedStep to fill.
PerformedStepResult createPerformedStep(const DicomPeer& peer, const PerformedStep& step) {
    Exchange exchange(peer);
    if (!exchange.ready()) {
        return exchange.out;
    }
    DcmDataset data;
    // This declares the text as UTF-8, so the strings in `step` must already be UTF-8.
    put(data, DCM_SpecificCharacterSet, "ISO_IR 192");
    DcmItem* scheduled = nullptr;
    // Item number -2 appends a new item to the sequence, creating the sequence first when needed.
    data.findOrCreateSequenceItem(DCM_ScheduledStepAttributesSequence, scheduled, -2);
    if (scheduled != nullptr) {
        put(*scheduled, DCM_StudyInstanceUID, step.studyInstanceUid);
        emptySequence(*scheduled, DCM_ReferencedStudySequence);
        put(*scheduled, DCM_AccessionNumber, step.accessionNumber);
        put(*scheduled, DCM_RequestedProcedureID, "");
        put(*scheduled, DCM_RequestedProcedureDescription, step.requestedProcedureDescription);
        put(*scheduled, DCM_ScheduledProcedureStepID, "");
        put(*scheduled, DCM_ScheduledProcedureStepDescription, "");
        emptySequence(*scheduled, DCM_ScheduledProtocolCodeSequence);
    }
    put(data, DCM_PatientName, step.patientName);
    put(data, DCM_PatientID, step.patientId);
    put(data, DCM_PatientBirthDate, step.birthDate);
    put(data, DCM_PatientSex, step.sex);
    emptySequence(data, DCM_ReferencedPatientSequence);
    // The step's UID is unique; its last 16 characters are enough for the operator-facing ID.
    const std::string& uid = step.sopInstanceUid;
    // The ID is a short string of at most 16 characters: a UID of 40 gives substr(24), and one of
    // 16 or fewer is used whole.
    put(data, DCM_PerformedProcedureStepID, uid.size() > 16 ? uid.substr(uid.size() - 16) : uid);
    put(data, DCM_PerformedStationAETitle, step.stationAeTitle);
    put(data, DCM_PerformedStationName, "");
    put(data, DCM_PerformedLocation, "");
    put(data, DCM_PerformedProcedureStepStartDate, step.startDate);
    put(data, DCM_PerformedProcedureStepStartTime, step.startTime);
    put(data, DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    put(data, DCM_PerformedProcedureStepDescription, step.requestedProcedureDescription);
    put(data, DCM_PerformedProcedureTypeDescription, "");
    emptySequence(data, DCM_ProcedureCodeSequence);
    // The step is still running, so its end and its series go out empty.
    put(data, DCM_PerformedProcedureStepEndDate, "");
    put(data, DCM_PerformedProcedureStepEndTime, "");
    put(data, DCM_Modality, "DX");
    put(data, DCM_StudyID, "");
    emptySequence(data, DCM_PerformedProtocolCodeSequence);
    emptySequence(data, DCM_PerformedSeriesSequence);

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    // It is the only request on this association, so a fixed message ID cannot clash.
    request.msg.NCreateRQ.MessageID = 1;
    copyUid(request.msg.NCreateRQ.AffectedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass);
    copyUid(request.msg.NCreateRQ.AffectedSOPInstanceUID, step.sopInstanceUid);
    // The instance UID is optional in an N-CREATE, and this flag marks it as present. Without it
    // the peer would not get our UID, and the later N-SET would name a step it does not know.
    request.msg.NCreateRQ.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    request.msg.NCreateRQ.DataSetType = DIMSE_DATASET_PRESENT;
    exchange.run(request, data, "performed procedure step (in progress)");
    return exchange.out;
}

PerformedStepResult endPerformedStep(const DicomPeer& peer, const std::string& sopInstanceUid, StepEnd end,
                                     const std::string& endDate, const std::string& endTime,
                                     const std::string& seriesInstanceUid, const std::vector<InstanceRef>& images) {
    Exchange exchange(peer);
    if (!exchange.ready()) {
        return exchange.out;
    }
    DcmDataset data;
    put(data, DCM_PerformedProcedureStepStatus, end == StepEnd::Completed ? "COMPLETED" : "DISCONTINUED");
    put(data, DCM_PerformedProcedureStepEndDate, endDate);
    put(data, DCM_PerformedProcedureStepEndTime, endTime);
    // With no images the sequence goes out without items, whatever `end` says, and
    // seriesInstanceUid is not used.
    if (images.empty()) {
        emptySequence(data, DCM_PerformedSeriesSequence);
    } else {
        DcmItem* series = nullptr;
        data.findOrCreateSequenceItem(DCM_PerformedSeriesSequence, series, -2);
        if (series != nullptr) {
            put(*series, DCM_PerformingPhysicianName, "");
            put(*series, DCM_ProtocolName, "DX");
            put(*series, DCM_OperatorsName, "");
            put(*series, DCM_SeriesInstanceUID, seriesInstanceUid);
            put(*series, DCM_SeriesDescription, "");
            put(*series, DCM_RetrieveAETitle, "");
            for (const InstanceRef& image : images) {
                DcmItem* reference = nullptr;
                // Appending with -2 gives each image an item of its own; a fixed item number would
                // make each image overwrite the one before.
                series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, reference, -2);
                if (reference != nullptr) {
                    put(*reference, DCM_ReferencedSOPClassUID, image.sopClassUid);
                    put(*reference, DCM_ReferencedSOPInstanceUID, image.sopInstanceUid);
                }
            }
            emptySequence(*series, DCM_ReferencedNonImageCompositeSOPInstanceSequence);
        }
    }
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_SET_RQ;
    request.msg.NSetRQ.MessageID = 1;
    // An N-SET addresses an existing object, hence the Requested fields in place of the Affected
    // ones used to create it.
    copyUid(request.msg.NSetRQ.RequestedSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass);
    copyUid(request.msg.NSetRQ.RequestedSOPInstanceUID, sopInstanceUid);
    request.msg.NSetRQ.DataSetType = DIMSE_DATASET_PRESENT;
    exchange.run(
        request, data,
        end == StepEnd::Completed ? "performed procedure step (completed)" : "performed procedure step (discontinued)");
    return exchange.out;
}

}  // namespace ostrel::archive
