/*
 * Takes the linear image that the correction stage kept for the frame and queues it for writing in
 * each format asked for. The constructor switches that keeping on, so the two stages work as a
 * pair on the same frame. Options and failure reporting are borrowed from ExtraFormatsStage, while
 * the writer and its queue are this stage's own.
 */
#include "linear_image_stage.h"

#include <utility>
#include <vector>

#include "drive_paths.h"
#include "saved_image_path.h"

namespace ostrel::correction {
namespace {

constexpr std::string_view kNotWrittenText = " not written: ";

}  // namespace

std::string linearImagePath(std::string_view rawPath, std::string_view extension) {
    // The suffix travels as part of the extension: ".tif" is passed on as "_linear.tif".
    return extraFormatPath(rawPath, "_linear" + std::string(extension));
}

LinearImageStage::LinearImageStage(ConsoleContext& context, CorrectionStage& correction,
                                   const platform::OutputSettings& settings, UiPoster post)
    : context_(context),
      correction_(correction),
      raw_(settings.linearRaw),
      tiff_(settings.linearTiff),
      dicom_(settings.linearDicom),
      dicomMissing_(settings.dicomMissing),
      options_(ExtraFormatsStage::copyOptions(settings)),
      writer_(ExtraFormatsStage::failureReporter(context, std::move(post))) {
    // The correction stage is asked to keep the image only if at least one format will use it.
    correction_.setKeepLinearImage(raw_ || tiff_ || dicom_);
    // The shared copyOptions does not set this, so it is added here and marks every copy this
    // stage writes.
    options_.forProcessing = true;
}

StageResult LinearImageStage::process(Frame& frame) {
    // The same test as in the constructor: with no format on, no image was asked for, so its
    // absence is not logged.
    if (!raw_ && !tiff_ && !dicom_) {
        return StageResult::Continue;
    }
    const std::string rawPath = savedImagePath(frame.settings());
    const std::vector<std::uint16_t> linear = correction_.takeLinearImage();
    if (linear.empty()) {
        // The capture memory test's pattern is not an image of the signal.
        context_.log.addLog(linearImagePath(rawPath, ".raw") + std::string(kNotWrittenText) +
                            "a pattern frame has no linear image");
        return StageResult::Continue;
    }
    // A copy for this frame alone; add changes its format, and each list entry stores its own
    // version.
    image_files::WriteOptions options = options_;
    options.acquired = context_.messages.localTime();

    std::vector<ExtraCopy> copies;
    const auto add = [&](image_files::ImageFormat format, std::string_view extension) {
        const std::string path = linearImagePath(rawPath, extension);
        options.format = format;
        copies.push_back({path, context_.drives.toHost(path), options});
    };
    if (raw_) {
        add(image_files::ImageFormat::Raw, ".raw");
    }
    if (tiff_) {
        add(image_files::ImageFormat::Tiff, ".tif");
    }
    if (dicom_) {
        if (dicomMissing_.empty()) {
            add(image_files::ImageFormat::Dicom, ".dcm");
        } else {
            context_.log.addLog(linearImagePath(rawPath, ".dcm") + std::string(kNotWrittenText) +
                                "console.ini [Output] needs " + dicomMissing_);
        }
    }
    // The list can be empty here, when DICOM is the only format asked for and its settings are
    // incomplete.
    if (!copies.empty()) {
        // The local vector ends with this call, which is fine because submit copies the pixels
        // into its job.
        writer_.submit(linear, std::move(copies));
    }
    return StageResult::Continue;
}

}  // namespace ostrel::correction
