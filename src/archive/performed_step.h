#pragma once
// Modality Performed Procedure Step (N-CREATE, N-SET): tells the system that scheduled the exam that it is under
// way and, at its end, which images it made (completed) or that it made none (discontinued). Sent only where the
// peer accepts the SOP class; a peer that does not is no error, the exam goes on the same.
#include <string>
#include <vector>

#include "dicom_peer.h"
#include "storage.h"

namespace ostrel::archive {

struct PerformedStep {
    std::string sopInstanceUid;  // the step's own UID, made by us
    std::string patientName;
    std::string patientId;
    std::string birthDate;
    std::string sex;
    std::string accessionNumber;
    std::string studyInstanceUid;
    std::string requestedProcedureDescription;
    std::string stationAeTitle;
    std::string startDate;  // YYYYMMDD
    std::string startTime;  // HHMMSS
};

enum class StepEnd { Completed, Discontinued };

struct PerformedStepResult {
    PeerResult result;
    bool offered = true;  // false: the peer does not take performed procedure steps (result.ok is then true)
};

// N-CREATE with the status IN PROGRESS.
PerformedStepResult createPerformedStep(const DicomPeer& peer, const PerformedStep& step);

// N-SET with the status COMPLETED (the images of `seriesInstanceUid`) or DISCONTINUED.
PerformedStepResult endPerformedStep(const DicomPeer& peer, const std::string& sopInstanceUid, StepEnd end,
                                     const std::string& endDate, const std::string& endTime,
                                     const std::string& seriesInstanceUid, const std::vector<InstanceRef>& images);

}  // namespace ostrel::archive
