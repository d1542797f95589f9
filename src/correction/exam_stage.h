#pragma once
// Keeps each acquired image of an exam in the exam's study as DICOM DX and queues it for the archives. The exam
// is the one the frame took at its press (its settings), so ending the exam meanwhile never moves the image.
// After the save stage, so the raw file is already written and never depends on this. Without an exam it does
// nothing. A failure is logged and told; the chain goes on.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console_context.h"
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
    ExamStage(ConsoleContext& context, exam::StudyStore& store, archive::OutboundQueue* queue,
              std::vector<std::string> archives, const platform::OutputSettings& settings,
              std::function<void()> queued = {});

    std::string_view name() const override { return "exam"; }
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }

private:
    ConsoleContext& context_;
    exam::StudyStore& store_;
    archive::OutboundQueue* queue_;
    std::vector<std::string> archives_;
    std::function<void()> queued_;
    std::string dicomMissing_;
    image_files::WriteOptions options_;
    // The last instance number given in each series; frames are handled one at a time, so only one thread
    // touches it.
    std::map<std::string, int> lastInstance_;
};

}  // namespace ostrel::correction
