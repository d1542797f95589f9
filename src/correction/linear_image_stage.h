#pragma once
// Writes the linear image of each acquired frame (linear_image.h: gain, offset and bad pixels done, nothing of the
// post-processing, turned as the saved image) beside the saved image as <name>_linear.raw, .tif and .dcm (a DX
// image "For Processing"), in the formats [Output] Linear asks for. Like the TIFF and DICOM copies it is written on
// a thread of its own from a copy, never stops the chain, and what could not be written is logged and told in one
// box per frame.
#include <string>
#include <string_view>

#include "console_context.h"
#include "correction_stage.h"
#include "extra_format_writer.h"
#include "extra_formats_stage.h"
#include "frame_stage.h"
#include "output_settings.h"

namespace ostrel::correction {

// The linear image's path for rawPath: "C:\scan.raw" -> "C:\scan_linear.tif" for ".tif".
std::string linearImagePath(std::string_view rawPath, std::string_view extension);

class LinearImageStage final : public FrameStage {
public:
    // `correction` is the stage before this one in the same list, keeping the linear image of its frames.
    LinearImageStage(ConsoleContext& context, CorrectionStage& correction, const platform::OutputSettings& settings,
                     UiPoster post);

    std::string_view name() const override { return "linear image"; }
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }

    // Returns once the linear images of every frame so far are written and their failures posted.
    void waitIdle() { writer_.waitIdle(); }

private:
    ConsoleContext& context_;
    CorrectionStage& correction_;
    bool raw_;
    bool tiff_;
    bool dicom_;
    std::string dicomMissing_;
    image_files::WriteOptions options_;
    // Last: it finishes the queued frames while everything above still exists.
    ExtraFormatWriter writer_;
};

}  // namespace ostrel::correction
