/*
 * Holds the patient and UIDs of the exam in progress and turns them into a record and a summary
 * line. begin checks the patient, obtains the UIDs and only then replaces the held state, so a
 * refusal leaves the previous exam as it was. It returns the refusal as text, and an empty string
 * means success. After end, record gives nothing and summary says "No exam".
 */
#include "exam.h"

#include <algorithm>

#include "dicom_uid.h"
#include "image_file.h"

namespace ostrel::exam {
namespace {

// Counts bytes, so a two-byte UTF-8 letter uses two of the allowance. Backslash separates values
// in DICOM text and would split one value into several.
bool fits(const std::string& text, std::size_t most) {
    return text.size() <= most && text.find('\\') == std::string::npos &&
           std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
}

// Checks the form only, eight digits or nothing; it does not look at the month or day.
bool isDate(const std::string& text) {
    return text.empty() ||
           (text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

std::string freshUid(const std::string& root) {
    const std::optional<image_files::DicomUidSet> set =
        image_files::freshUidSet(root.empty() ? image_files::kDefaultUidRoot : root);
    // Only the instance UID of the set is used here. An empty result means that no set could be
    // made under the root.
    return set ? set->instance : std::string();
}

// Copies without checking: begin applies the length and form rules, and replaces a study UID that
// is not valid.
ExamPatient patientFromWorklist(const archive::WorklistEntry& entry) {
    ExamPatient patient;
    patient.patientName = entry.patientName;
    patient.patientId = entry.patientId;
    patient.birthDate = entry.patientBirthDate;
    patient.sex = entry.patientSex;
    patient.accessionNumber = entry.accessionNumber;
    patient.requestedProcedure = entry.requestedProcedureDescription;
    patient.referringPhysicianName = entry.referringPhysicianName;
    patient.studyInstanceUid = entry.studyInstanceUid;
    return patient;
}

std::string Exam::begin(ExamPatient patient, bool scheduled, const std::string& now) {
    // A scheduled exam passes even with both fields empty; an unscheduled one needs at least one
    // of them.
    if (patient.patientName.empty() && patient.patientId.empty() && !scheduled) {
        return "Type at least the patient's name or ID";
    }
    if (patient.patientId.empty() && !scheduled) {
        // The made-up ID goes through the checks below like a typed one. The prefix takes 10 of
        // the 64 bytes, which leaves 54 for now.
        patient.patientId = "EMERGENCY-" + now;
    }
    if (!fits(patient.patientName, 64 * 5)) {
        return "The patient's name is too long or holds a backslash";
    }
    if (!fits(patient.patientId, 64)) {
        return "The patient ID is longer than 64 characters or holds a backslash";
    }
    if (!fits(patient.accessionNumber, 16)) {
        return "The accession number is longer than 16 characters or holds a backslash";
    }
    if (!fits(patient.requestedProcedure, 64)) {
        return "The requested procedure is longer than 64 characters or holds a backslash";
    }
    if (!isDate(patient.birthDate)) {
        return "The birth date must be YYYYMMDD";
    }
    if (patient.sex != "" && patient.sex != "M" && patient.sex != "F" && patient.sex != "O") {
        return "The patient's sex must be M, F, O or empty";
    }
    // A study UID from outside is used only when it is one; it also names the study's folder.
    const std::optional<image_files::DicomUidSet> fresh =
        image_files::freshUidSet(uidRoot_.empty() ? image_files::kDefaultUidRoot : uidRoot_);
    // Needed even when the patient brings a valid study UID, because the series UID always comes
    // from the fresh set.
    if (!fresh) {
        return "No DICOM UIDs could be made under the UID root " + uidRoot_;
    }
    // Copied out before patient is moved from below.
    std::string study = image_files::isValidUid(patient.studyInstanceUid) ? patient.studyInstanceUid : fresh->study;
    std::string series = fresh->series;
    if (!image_files::isValidUid(patient.studyInstanceUid)) {
        // An unusable UID is not kept with the patient; studyUid_ holds the one in use.
        patient.studyInstanceUid.clear();
    }
    // Nothing from here on can refuse, so patient, UIDs and counter change together.
    patient_ = std::move(patient);
    scheduled_ = scheduled;
    studyUid_ = std::move(study);
    seriesUid_ = std::move(series);
    lastInstance_ = 0;
    return {};
}

void Exam::end() {
    patient_.reset();
    scheduled_ = false;
    studyUid_.clear();
    seriesUid_.clear();
    lastInstance_ = 0;
}

std::optional<ExamRecord> Exam::record() const {
    if (!patient_) {
        return std::nullopt;
    }
    // The study UID comes from studyUid_, not from the patient, whose own field is empty when the
    // UID was made here.
    return ExamRecord{.patientName = patient_->patientName,
                      .patientId = patient_->patientId,
                      .birthDate = patient_->birthDate,
                      .sex = patient_->sex,
                      .accessionNumber = patient_->accessionNumber,
                      .requestedProcedure = patient_->requestedProcedure,
                      .referringPhysicianName = patient_->referringPhysicianName,
                      .studyInstanceUid = studyUid_,
                      .seriesInstanceUid = seriesUid_,
                      .scheduled = scheduled_};
}

std::string Exam::summary() const {
    return examSummary(record());
}

std::string examSummary(const std::optional<ExamRecord>& exam) {
    if (!exam) {
        return "No exam";
    }
    // With no name, ID 42, accession number A7 and not scheduled, the text is "(no name) (42), A7,
    // unscheduled".
    std::string text = exam->patientName.empty() ? "(no name)" : exam->patientName;
    text += " (" + exam->patientId + ")";
    if (!exam->accessionNumber.empty()) {
        text += ", " + exam->accessionNumber;
    }
    if (!exam->scheduled) {
        text += ", unscheduled";
    }
    return text;
}

}  // namespace ostrel::exam
