#pragma once
// Writes the acquired image again as TIFF and/or DICOM beside the raw file that the save stage wrote, with the same
// base name (saved_image_path.h). The raw file is the record: this stage runs after it, never changes it and never
// stops the chain. The copies are written on the ExtraFormatWriter's thread from a copy of the frame, so the
// picture does not wait for them. A copy that cannot be written is logged with its reason, and the operator gets
// one box per frame for all of them, both on the thread that owns the log (through the poster). A DICOM copy that
// the settings cannot make (no pixel pitch, say) is only logged, as the start-up log already said why.
#include <functional>
#include <string>
#include <vector>

#include "console_context.h"
#include "extra_format_writer.h"
#include "frame_stage.h"
#include "image_file.h"
#include "output_settings.h"

namespace ostrel::correction {

// Runs a report later on the thread that owns the log and the message boxes. The report refers to the context
// only, never to the stage.
using UiPoster = std::function<void(std::function<void()> report)>;

class ExtraFormatsStage final : public FrameStage {
public:
    ExtraFormatsStage(ConsoleContext& context, const platform::OutputSettings& settings, UiPoster post);

    std::string_view name() const override { return "extra formats"; }
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }

    // Returns once the copies of every frame so far are written and their failures posted.
    void waitIdle() { writer_.waitIdle(); }

    // Logs each line and tells them all in one box.
    static void report(ConsoleContext& context, const std::vector<std::string>& failures);
    // What every copy is written with: the site's [Output] values; the format and the time are the copy's own.
    static image_files::WriteOptions copyOptions(const platform::OutputSettings& settings);
    // Reports a writer's failures through `post`, on the thread that owns the log.
    static ExtraFormatWriter::FailureSink failureReporter(ConsoleContext& context, UiPoster post);

private:
    ConsoleContext& context_;
    bool tiff_;
    bool dicom_;
    std::string dicomMissing_;
    image_files::WriteOptions options_;
    // Last: it finishes the queued frames while everything above still exists.
    ExtraFormatWriter writer_;
};

}  // namespace ostrel::correction
