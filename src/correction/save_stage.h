#pragma once
// Saves the corrected frame to ImageFolder + the file name field as they stood when the panel was armed, joined as
// they are, whole or not at all.
#include "console_context.h"
#include "file_flusher.h"
#include "frame_stage.h"
#include "recovery_folder.h"

namespace ostrel::correction {

class SaveStage final : public FrameStage {
public:
    SaveStage(ConsoleContext& context, FileFlusher& flusher, RecoveryFolder& recovery);

    std::string_view name() const override { return "save"; }
    // Never stops the chain: a frame that cannot be saved is still shown, and the frame as received is kept in the
    // recovery folder.
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }

private:
    ConsoleContext& context_;
    FileFlusher& flusher_;
    RecoveryFolder& recovery_;
};

}  // namespace ostrel::correction
