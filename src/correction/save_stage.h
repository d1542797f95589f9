#pragma once
// Saves the corrected frame to ImageFolder + the file name field, joined as they are, whole or not at all.
#include "console_context.h"
#include "correction_inputs.h"
#include "file_flusher.h"
#include "frame_stage.h"
#include "recovery_folder.h"

namespace ostrel::correction {

class SaveStage final : public FrameStage {
public:
    SaveStage(ConsoleContext& context, CorrectionInputs& inputs, FileFlusher& flusher, RecoveryFolder& recovery);

    std::string_view name() const override { return "save"; }
    // Never stops the chain: a frame that cannot be saved is still shown, and the frame as received is kept in the
    // recovery folder.
    StageResult process(std::span<std::uint8_t> rawFrame) override;

private:
    ConsoleContext& context_;
    CorrectionInputs& inputs_;
    FileFlusher& flusher_;
    RecoveryFolder& recovery_;
};

}  // namespace ostrel::correction
