/*
 * Stores an acquired exam image through exam::keepExposure, which gets the study store, the queue
 * and the archive names from here. process() passes over frames without an exam or from another
 * capture mode, and returns Continue in every case, so a failure never holds up the stages after
 * it.
 */
#include "exam_stage.h"

#include <ctime>

#include "drive_paths.h"
#include "extra_formats_stage.h"

namespace ostrel::correction {

ExamStage::ExamStage(ConsoleContext& context, exam::StudyStore& store, archive::OutboundQueue* queue,
                     std::vector<std::string> archives, const platform::OutputSettings& settings,
                     std::function<void()> queued)
    : context_(context),
      store_(store),
      queue_(queue),
      archives_(std::move(archives)),
      queued_(std::move(queued)),
      dicomMissing_(settings.pixelPitchMm && !settings.patientOrientation.empty() && !settings.imageLaterality.empty()
                        ? std::string()
                        : std::string("PixelPitchMm, PatientOrientation and ImageLaterality")),
      options_(ExtraFormatsStage::copyOptions(settings)) {}

StageResult ExamStage::process(Frame& frame) {
    const std::optional<ExamRecord>& exam = frame.settings().exam;
    if (!exam || frame.mode() != CaptureMode::Acquisition) {
        return StageResult::Continue;
    }
    std::string problem;
    if (!dicomMissing_.empty()) {
        problem = "The image was not kept in the exam's study: console.ini [Output] needs " + dicomMissing_;
    } else {
        image_files::WriteOptions options = options_;
        options.acquired = context_.messages.localTime();
        // A series not seen before enters the map with 0, so its first image gets 1 and the next
        // 2. The reference stays valid while keepExposure calls the lambda.
        int& last = lastInstance_[exam->seriesInstanceUid];
        const exam::StoredExposure stored = exam::keepExposure(
            *exam, [&last] { return ++last; }, options_.uidRoot, store_, queue_, archives_, frame.pixels(), options,
            static_cast<std::int64_t>(std::time(nullptr)));
        if (stored.ok) {
            // In the drive form the operator knows, like every other file the log names.
            context_.log.addLog("Kept in the study as " + context_.drives.driveForm(stored.file));
            // An image can be stored and still come with a message; that is shown below, and the
            // sender is not woken.
            if (queued_ && stored.message.empty()) {
                queued_();
            }
        }
        problem = stored.message;
    }
    if (!problem.empty()) {
        context_.log.addLog(problem);
        context_.messages.messageBox({problem});
    }
    return StageResult::Continue;
}

}  // namespace ostrel::correction
