/*
 * Summarizes each input frame and prints the result as text or as one JSON array. runInfo reads a
 * file, hands its pixels to summarize and prints what comes back before it goes on to the next, so
 * one frame's pixels are held at a time. An input that fails gets an error line and the rest still
 * run; the exit code tells at the end whether any failed.
 */
#include "info_command.h"

#include <cstdio>

#include "bright_level.h"
#include "frame_geometry.h"
#include "frame_reading.h"
#include "image_correction.h"

namespace ostrel::cli {

namespace {

std::string fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

void printText(std::ostream& out, const std::string& file, const FrameSummary& s) {
    out << "file: " << file << '\n'
        << "size: " << s.width << " x " << s.height << '\n'
        << "minimum: " << s.minimum << '\n'
        << "maximum: " << s.maximum << '\n'
        << "mean: " << fixed2(s.mean) << '\n'
        << "median: " << s.median << '\n'
        << "dose level: " << s.doseLevel << '\n'
        << "bright level: " << s.brightLevel << '\n';
}

void printJson(std::ostream& out, const std::string& file, const FrameSummary& s) {
    out << "{\"file\": " << jsonString(file) << ", \"width\": " << s.width << ", \"height\": " << s.height
        << ", \"minimum\": " << s.minimum << ", \"maximum\": " << s.maximum << ", \"mean\": " << fixed2(s.mean)
        << ", \"median\": " << s.median << ", \"dose_level\": " << s.doseLevel
        << ", \"bright_level\": " << s.brightLevel << "}";
}

}  // namespace

// Works from a histogram: one walk up the values yields minimum, maximum, sum and median without
// sorting the pixels.
std::optional<FrameSummary> summarize(std::span<const std::uint16_t> frame) {
    if (frame.size() < kFramePixels) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> counts = image_correction::countAllValues(frame);
    if (counts.empty()) {
        return std::nullopt;
    }
    FrameSummary s;
    s.width = kFrameWidth;
    s.height = kFrameHeight;
    std::uint64_t sum = 0;
    std::uint64_t running = 0;
    bool seen = false;
    bool medianFound = false;
    for (std::size_t value = 0; value < counts.size(); ++value) {
        if (counts[value] == 0) {
            continue;
        }
        if (!seen) {
            s.minimum = static_cast<std::uint16_t>(value);
            seen = true;
        }
        s.maximum = static_cast<std::uint16_t>(value);
        sum += std::uint64_t{counts[value]} * value;
        running += counts[value];
        // The first value whose running count reaches half the pixels is the median. If a frame
        // had four pixels, 5, 7, 9 and 12, the count would reach 2 at 7.
        if (!medianFound && running >= kFramePixels / 2) {
            s.median = static_cast<std::uint16_t>(value);
            medianFound = true;
        }
    }
    s.mean = static_cast<double>(sum) / static_cast<double>(kFramePixels);
    // A frame for which no dose level is found reports 0.
    s.doseLevel = image_correction::DoseLevel(frame).value_or(0);
    s.brightLevel = calibration::BrightLevel(frame);
    return s;
}

int runInfo(const InfoOptions& options, const ToolOutput& output) {
    int failures = 0;
    bool first = true;
    BatchProgress progress(output, "info", options.inputs.size());
    if (options.json) {
        output.out << "[";
    }
    std::size_t done = 0;
    for (const std::filesystem::path& input : options.inputs) {
        const FrameRead frame = readFrame(input);
        const std::optional<FrameSummary> summary =
            frame.ok() ? summarize(frame.pixels) : std::optional<FrameSummary>();
        if (!summary) {
            output.error(input.string(), frame.ok() ? "the frame cannot be measured" : frame.error);
            ++failures;
        } else if (options.json) {
            // The separator goes before an entry and depends on whether one was printed, not on
            // the input's position, so a failed input leaves no stray comma.
            output.out << (first ? "\n  " : ",\n  ");
            printJson(output.out, input.string(), *summary);
            first = false;
        } else {
            output.out << (first ? "" : "\n");
            printText(output.out, input.string(), *summary);
            first = false;
        }
        // Failed inputs count as finished too, so the progress reaches the total.
        progress.finished(++done, input.filename().string());
    }
    if (options.json) {
        // When nothing was printed the bracket closes on the same line, giving an empty array that
        // is still valid JSON.
        output.out << (first ? "]\n" : "\n]\n");
    }
    output.out.flush();
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace ostrel::cli
