#pragma once
// The Modality Worklist (C-FIND): the patients scheduled on this station.
#include <string>
#include <vector>

#include "dicom_peer.h"

namespace ostrel::archive {

struct WorklistQuery {
    std::string stationAeTitle;   // empty: any station
    std::string date;             // YYYYMMDD or a range YYYYMMDD-YYYYMMDD; empty: any day
    std::string modality = "DX";  // empty: any modality
};

// One scheduled procedure step; texts as the server sent them, in UTF-8.
struct WorklistEntry {
    std::string patientName;
    std::string patientId;
    std::string patientBirthDate;
    std::string patientSex;
    std::string accessionNumber;
    std::string requestedProcedureId;
    std::string requestedProcedureDescription;
    std::string studyInstanceUid;
    std::string referringPhysicianName;
    std::string scheduledStationAeTitle;
    std::string scheduledDate;
    std::string scheduledTime;
    std::string modality;
    std::string scheduledStepId;
    std::string scheduledStepDescription;
};

struct WorklistResult {
    PeerResult result;
    std::vector<WorklistEntry> entries;
};

WorklistResult queryWorklist(const DicomPeer& peer, const WorklistQuery& query);

}  // namespace ostrel::archive
