/*
 * Builds the list of copies a frame needs and hands it, with the pixels, to a background writer.
 * Each path is derived from the raw file's path, and each entry carries the site's options plus
 * its own format and time. The sink given to the writer at construction brings its failures back
 * through the poster, where they are logged and shown together.
 */
#include "extra_formats_stage.h"

#include <utility>

#include "drive_paths.h"
#include "frame_geometry.h"
#include "saved_image_path.h"

namespace ostrel::correction {
namespace {

constexpr std::string_view kNotWrittenText = " not written: ";

// Either slash at the end means the path stops at a folder: "C:\scans\" has no file name,
// "C:\scans\a.raw" has one.
bool hasFileName(const std::string& path) {
    return !path.empty() && path.back() != '\\' && path.back() != '/';
}

}  // namespace

ExtraFormatsStage::ExtraFormatsStage(ConsoleContext& context, const platform::OutputSettings& settings, UiPoster post)
    : context_(context),
      tiff_(settings.tiff),
      dicom_(settings.dicom),
      dicomMissing_(settings.dicomMissing),
      options_(copyOptions(settings)),
      writer_(failureReporter(context, std::move(post))) {}

StageResult ExtraFormatsStage::process(Frame& frame) {
    if (!tiff_ && !dicom_) {
        return StageResult::Continue;
    }
    const std::string rawPath = savedImagePath(frame.settings());
    // Work on a local copy, so one frame's time and format never end up in options_, which serves
    // every later frame.
    image_files::WriteOptions options = options_;
    options.acquired = context_.messages.localTime();  // the frame's time, as its picture is labelled

    std::vector<std::string> refused;
    std::vector<ExtraCopy> copies;
    // The path is formed before the check because a refusal line begins with it too.
    const auto add = [&](image_files::ImageFormat format, std::string_view extension) {
        const std::string path = extraFormatPath(rawPath, extension);
        if (!hasFileName(rawPath)) {
            refused.push_back(path + std::string(kNotWrittenText) + "the file name field is empty");
            return;
        }
        // The captured options are changed in place, but push_back stores a copy of them, so the
        // TIFF entry keeps its format when the DICOM one is added after it.
        options.format = format;
        copies.push_back({path, context_.drives.toHost(path), options});
    };
    if (tiff_) {
        add(image_files::ImageFormat::Tiff, ".tif");
    }
    if (dicom_) {
        if (dicomMissing_.empty()) {
            add(image_files::ImageFormat::Dicom, ".dcm");
        } else {
            context_.log.addLog(extraFormatPath(rawPath, ".dcm") + std::string(kNotWrittenText) +
                                "console.ini [Output] needs " + dicomMissing_);
        }
    }
    if (!refused.empty()) {
        report(context_, refused);
    }
    // With nothing to write, no job is queued, so the frame is not copied and cannot wait for room
    // in the queue.
    if (!copies.empty()) {
        writer_.submit(std::as_const(frame).pixels(), std::move(copies));
    }
    return StageResult::Continue;
}

image_files::WriteOptions ExtraFormatsStage::copyOptions(const platform::OutputSettings& settings) {
    image_files::WriteOptions options;
    options.pixelPitchMm = settings.pixelPitchMm;
    options.tiffCompression =
        settings.tiffDeflate ? image_files::TiffCompression::Deflate : image_files::TiffCompression::None;
    options.uidRoot = settings.uidRoot;
    image_files::DicomDetails details;
    details.patientOrientation = settings.patientOrientation;
    details.imageLaterality = settings.imageLaterality;
    details.institutionName = settings.institutionName;
    options.dicom = details;
    return options;
}

// The context is held by reference and must outlive the writer and every report still waiting in
// the poster; the poster itself is owned by the sink.
ExtraFormatWriter::FailureSink ExtraFormatsStage::failureReporter(ConsoleContext& context, UiPoster post) {
    return [&context, post = std::move(post)](std::vector<std::string> failures) {
        // The report may run after the sink has returned, so the lines move into it instead of
        // being referred to.
        post([&context, failures = std::move(failures)] { report(context, failures); });
    };
}

void ExtraFormatsStage::report(ConsoleContext& context, const std::vector<std::string>& failures) {
    std::string text;
    for (const std::string& line : failures) {
        context.log.addLog(line);
        // The separator goes before each line except the first: "a" and "b" become "a\nb".
        text += (text.empty() ? "" : "\n") + line;
    }
    context.messages.messageBox({text});
}

}  // namespace ostrel::correction
