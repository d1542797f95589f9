#pragma once
// With an exam under way, keeps each acquired image in the exam's study as
// DICOM DX and queues it for the archives; after the save stage, so the raw
// file is already written and never depends on this. Without an exam it does
// nothing. A failure is logged and told; the chain goes on.
#include <functional>
#include <string>
#include <vector>

#include "console_context.h"
#include "exam.h"
#include "frame_stage.h"
#include "image_file.h"
#include "output_settings.h"
#include "study_store.h"

namespace ostrel::archive {
class OutboundQueue;
}

namespace ostrel::correction {

class ExamStage final : public FrameStage {
public:
    // `queued` is called after an image was queued (to wake the sender); `queue` may be null (no archives).
    ExamStage(ConsoleContext& context, exam::Exam& exam, exam::StudyStore& store, archive::OutboundQueue* queue,
              std::vector<std::string> archives, const platform::OutputSettings& settings,
              std::function<void()> queued = {});

    std::string_view name() const override { return "exam"; }
    // Runs on the UI thread: it takes instance numbers from the live exam, which the operator may end meanwhile.
    StageResult process(Frame& frame) override;

private:
    ConsoleContext& context_;
    exam::Exam& exam_;
    exam::StudyStore& store_;
    archive::OutboundQueue* queue_;
    std::vector<std::string> archives_;
    std::function<void()> queued_;
    std::string dicomMissing_;
    image_files::WriteOptions options_;
};

}  // namespace ostrel::correction
