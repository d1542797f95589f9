#pragma once
// Every exposure of an exam kept as DICOM DX in the study's own folder under
// the data folder: <root>/<study instance UID>/IMG<instance>.dcm, never
// overwritten, and queued for the archives.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "exam.h"
#include "image_file.h"
#include "storage.h"

namespace ostrel::archive {
class OutboundQueue;
}

namespace ostrel::exam {

struct StoredExposure {
    bool ok = false;
    std::string message;  // why not, for the operator
    std::filesystem::path file;
    archive::InstanceRef instance;
    int instanceNumber = 0;
};

class StudyStore {
public:
    explicit StudyStore(std::filesystem::path root) : root_(std::move(root)) {}

    // Writes `frame` for the exam with `options` (pitch, orientation, laterality, site texts); the exam's patient,
    // study and a fresh instance fill in the rest.
    StoredExposure store(Exam& exam, std::span<const std::uint16_t> frame, image_files::WriteOptions options);
    // The same for an exam as a frame took it at its press; `nextInstance` hands out the instance numbers of its
    // series and `uidRoot` roots the SOP instance UID (empty: the default root).
    StoredExposure store(const ExamRecord& exam, const std::function<int()>& nextInstance, const std::string& uidRoot,
                         std::span<const std::uint16_t> frame, image_files::WriteOptions options);
    std::filesystem::path studyFolder(const Exam& exam) const;
    // The images kept for the exam's series, in the order of their file names.
    std::vector<archive::InstanceRef> seriesImages(const ExamRecord& exam) const;

private:
    std::filesystem::path root_;
};

// Stores the exposure and queues it for every archive; the message tells what failed.
StoredExposure keepExposure(Exam& exam, StudyStore& store, archive::OutboundQueue* queue,
                            const std::vector<std::string>& archives, std::span<const std::uint16_t> frame,
                            const image_files::WriteOptions& options, std::int64_t now);
StoredExposure keepExposure(const ExamRecord& exam, const std::function<int()>& nextInstance,
                            const std::string& uidRoot, StudyStore& store, archive::OutboundQueue* queue,
                            const std::vector<std::string>& archives, std::span<const std::uint16_t> frame,
                            const image_files::WriteOptions& options, std::int64_t now);

}  // namespace ostrel::exam
