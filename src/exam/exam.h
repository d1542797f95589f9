#pragma once
// The exam under way: who is on the panel and which study the exposures
// belong to. Picked from the worklist or typed by the operator (an emergency
// never waits for the worklist). Without an exam the console works as it
// always has; with one, every exposure is kept in its study.
#include <optional>
#include <string>

#include "exam_record.h"
#include "worklist.h"

namespace ostrel::exam {

struct ExamPatient {
    std::string patientName;  // Family^Given
    std::string patientId;
    std::string birthDate;  // YYYYMMDD or empty
    std::string sex;        // M, F, O or empty
    std::string accessionNumber;
    std::string requestedProcedure;
    std::string referringPhysicianName;
    std::string studyInstanceUid;  // from the worklist; empty for an unscheduled patient
};

ExamPatient patientFromWorklist(const archive::WorklistEntry& entry);

class Exam {
public:
    // `uidRoot` for the UIDs we make (empty: the toolkit's default root).
    explicit Exam(std::string uidRoot = {}) : uidRoot_(std::move(uidRoot)) {}

    // Starts an exam; empty on success, otherwise what is wrong with the patient (then nothing changes). An
    // unscheduled patient without an ID gets one made from `now` ("EMERGENCY-YYYYMMDDHHMMSS").
    std::string begin(ExamPatient patient, bool scheduled, const std::string& now);
    void end();

    bool active() const { return patient_.has_value(); }
    bool scheduled() const { return scheduled_; }
    const ExamPatient& patient() const { return *patient_; }
    // The worklist's study UID when it is a valid UID, else one made at begin().
    const std::string& studyInstanceUid() const { return studyUid_; }
    const std::string& seriesInstanceUid() const { return seriesUid_; }
    // Instance numbers count up from 1 within the exam's series.
    int takeInstanceNumber() { return ++lastInstance_; }
    // One line for the main window: "Doe^Jane (PID001), ACC001".
    std::string summary() const;
    // What the console model holds and every arming takes; none without an exam.
    std::optional<ExamRecord> record() const;
    const std::string& uidRoot() const { return uidRoot_; }

private:
    std::string uidRoot_;
    std::optional<ExamPatient> patient_;
    bool scheduled_ = false;
    std::string studyUid_;
    std::string seriesUid_;
    int lastInstance_ = 0;
};

// One line for the main window: "Doe^Jane (PID001), ACC001", or "No exam".
std::string examSummary(const std::optional<ExamRecord>& exam);

// A fresh UID under `root` (empty: the default root), or empty when none could be made.
std::string freshUid(const std::string& root);

}  // namespace ostrel::exam
