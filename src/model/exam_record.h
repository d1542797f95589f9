#pragma once
// The exam an exposure belongs to: the patient and the study, as picked from the worklist or typed. A frame keeps
// the one that was current at its press, so ending the exam before the frame arrives never moves the image to
// another patient.
#include <string>

namespace ostrel {

struct ExamRecord {
    std::string patientName;  // Family^Given
    std::string patientId;
    std::string birthDate;  // YYYYMMDD or empty
    std::string sex;        // M, F, O or empty
    std::string accessionNumber;
    std::string requestedProcedure;
    std::string referringPhysicianName;
    std::string studyInstanceUid;  // checked UIDs: they name the study's folder
    std::string seriesInstanceUid;
    bool scheduled = false;  // from the worklist
    bool operator==(const ExamRecord&) const = default;
};

}  // namespace ostrel
